/*
 * Builds the pieces of the repository wizard pages on a page's vertical layout. Each Add function
 * parents its widgets to the layout's parent widget and appends them, so the order of the calls is
 * the order on the page. RefuseInput and BrowseInto support input checks and browse buttons.
 * IsLocalComputer asks the platform whether the model's server name is this computer.
 */
#include "manager/repository/repository_wizard_parts.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "platform/accounts/accounts.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>

namespace repository_wizard {

namespace {
constexpr int kDescriptionIndent = 20;
constexpr int kPageMarginX = 20;
constexpr int kPageMarginTop = 12;
constexpr int kPageMarginBottom = 8;
} // namespace

QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    // A page without a vertical layout gets a new one. The margins below are set in either case,
    // so a reused layout also gets the wizard's margins.
    if (!layout) layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMarginX, kPageMarginTop, kPageMarginX, kPageMarginBottom);
    return layout;
}

QLabel* AddText(QVBoxLayout* layout, const QString& text) {
    auto* label = new QLabel(text, layout->parentWidget());
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

QRadioButton* AddRadio(QVBoxLayout* layout, int id, const QString& text, const QString& description) {
    auto* radio = platform::WithId(id, new QRadioButton(text, layout->parentWidget()));
    layout->addWidget(radio);
    if (!description.isEmpty()) {
        QLabel* label = AddText(layout, description);
        // The left margin of 20 indents the description under the radio's text, and the bottom
        // margin of 4 keeps it apart from the next radio.
        label->setContentsMargins(kDescriptionIndent, 0, 0, 4);
    }
    return radio;
}

platform::HelpLink* AddHelpLink(QVBoxLayout* layout, const std::string& linkText, const std::string& address) {
    auto* link = platform::WithId(kHelpLinkId, new platform::HelpLink(linkText, address, layout->parentWidget()));
    // The stretch takes the page's free space, which pushes the link to the bottom; anything added
    // after the link would land under it.
    layout->addStretch(1);
    layout->addWidget(link);
    return link;
}

LabelledEdit AddLabelledEdit(QVBoxLayout* layout, int editId, const QString& label, bool browse) {
    QWidget* page = layout->parentWidget();
    auto* caption = new QLabel(label, page);
    LabelledEdit parts;
    parts.edit = platform::WithId(editId, new QLineEdit(page));
    // The buddy makes the caption's access key move the focus into the edit.
    caption->setBuddy(parts.edit);
    layout->addWidget(caption);
    auto* row = new QHBoxLayout;
    // Stretch factor 1 gives the edit the row's spare width, while the Browse button keeps its
    // natural size.
    row->addWidget(parts.edit, 1);
    if (browse) {
        parts.browse = platform::WithId(kBrowseButtonId, new QPushButton(QStringLiteral("B&rowse..."), page));
        row->addWidget(parts.browse);
    }
    layout->addLayout(row);
    return parts;
}

void RefuseInput(platform::CBasePropertyPageImpl& page, QWidget* control, std::uint32_t textId,
                 const std::vector<platform::InsertArg>& inserts) {
    ShowMessageWithInserts(platform::AsHandle(&page), platform::MB_OK | platform::MB_ICONERROR, textId, inserts);
    // The focus moves only after the message box call returns, which puts the user back on the
    // refused control.
    page.FocusControl(control);
}

void BrowseInto(QWidget* owner, platform::CBrowseDialogBase& picker, QLineEdit* edit) {
    // The picker is seeded with the edit's current text, so it opens at the path already typed.
    picker.SetPath(platform::FromQString(edit->text()));
    const HRESULT hr = picker.Show(owner);
    if (FAILED(hr)) throw ComException(hr);
    // Only S_OK writes the chosen path back. Any other success code leaves the edit's text as it
    // was, and failures have already thrown above.
    if (hr == S_OK) edit->setText(platform::ToQString(picker.GetPath()));
}

bool IsLocalComputer(const CModel& model) { return platform::IsLocalComputerName(model.GetServerName()); }

} // namespace repository_wizard
