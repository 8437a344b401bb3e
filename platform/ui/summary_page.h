#pragma once

// The last page of a wizard: the summary box (id 1158) filling the page. Each time the page
// becomes active it shows SummaryText(), sets the Finish text "&Finish" (Back and Next disappear)
// and turns Cancel into Close; Enter in the box presses Finish. Pages add their own controls
// below the box (layout()->addWidget, for instance a help link).

#include "platform/ui/base_property_page.h"
#include "platform/ui/summary_text_box.h"

#include <string>

namespace platform {

class SummaryPage : public CBasePropertyPageImpl {
public:
    static constexpr int kSummaryBoxId = 1158;

    SummaryPage(int id, const QString& headerTitle, const QString& headerSubtitle, QWidget* parent = nullptr);

    SummaryTextBox* Box() const { return box_; }

protected:
    /// The text to show; asked each time the page becomes active.
    virtual std::string SummaryText() const = 0;
    /// Subclasses that react to activation call this first.
    void OnSetActive() override;

private:
    SummaryTextBox* box_;
};

} // namespace platform
