#pragma once

// The "General" tab of a job's property sheet: the job's name and type (read only) and its
// description, which the page's apply sends.

#include "manager/jobs/job_property_page.h"

class QLineEdit;
class QPlainTextEdit;

namespace platform {
class HelpLink;
}

class CJobGeneralPage final : public CJobPropertyPage {
public:
    static constexpr int kPageId = 307;
    static constexpr int kNameEdit = 1231;
    static constexpr int kTypeEdit = 1253;
    static constexpr int kDescriptionEdit = 1254;

    explicit CJobGeneralPage(IcJobPropertySheet& sheet);

protected:
    void Load() override;
    int ApplyChanges() override;

private:
    QLineEdit* name_;
    QLineEdit* type_;
    QPlainTextEdit* description_;
    platform::HelpLink* help_;
};
