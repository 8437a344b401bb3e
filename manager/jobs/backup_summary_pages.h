#pragma once

// The last pages of the one-off backup and restore wizards: the summary their work step prepared.
// The restore summary holds the repository's URL as a link.

#include "platform/ui/summary_page.h"

#include <functional>
#include <string>

/// A summary page whose text is asked of `summary` each time it becomes active.
class CTextSummaryPage : public platform::SummaryPage {
public:
    CTextSummaryPage(int id, const QString& caption, const QString& headerTitle, const QString& headerSubtitle,
                     std::function<std::string()> summary);

protected:
    std::string SummaryText() const override { return summary_(); }

private:
    std::function<std::string()> summary_;
};

class CBackupSummaryPage final : public CTextSummaryPage {
public:
    explicit CBackupSummaryPage(std::function<std::string()> summary);
};

class CRestoreSummaryPage final : public CTextSummaryPage {
public:
    explicit CRestoreSummaryPage(std::function<std::string()> summary);
};
