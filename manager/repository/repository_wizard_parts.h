#pragma once

// Pieces the pages of the repository wizards are built from: explanation texts, radio buttons
// with their descriptions, help links, a labelled path or name edit with an optional "B&rowse..."
// button, and the refusal of an input (an error message box and the focus on the control).

#include "platform/ui/base_property_page.h"
#include "platform/ui/browse_dialog.h"
#include "platform/ui/link_control.h"
#include "platform/ui/window_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdint>
#include <string>
#include <vector>

class CModel;

namespace repository_wizard {

inline constexpr int kHelpLinkId = 1128;
inline constexpr int kNameEditId = 1003;
inline constexpr int kBrowseButtonId = 1030;

/// The layout of a wizard page's interior, with the margins of the wizard's pages: the page's own
/// vertical layout when it has one (a summary page), else a new one.
QVBoxLayout* PageLayout(QWidget* page);

/// A word-wrapped text added to `layout`.
QLabel* AddText(QVBoxLayout* layout, const QString& text);
/// A radio button with id `id` and, under it and indented, its description (when not empty).
QRadioButton* AddRadio(QVBoxLayout* layout, int id, const QString& text, const QString& description = {});
/// The page's help link (id 1128) at the bottom of `layout`; `linkText` is link markup, the link
/// opens `address`.
platform::HelpLink* AddHelpLink(QVBoxLayout* layout, const std::string& linkText, const std::string& address);

/// A label over a line edit with id `editId` (the label's access key focuses the edit) and, when
/// `browse` is set, a "B&rowse..." button (id 1030) beside the edit.
struct LabelledEdit {
    QLineEdit* edit = nullptr;
    QPushButton* browse = nullptr;
};
LabelledEdit AddLabelledEdit(QVBoxLayout* layout, int editId, const QString& label, bool browse);

/// Shows string `textId` (inserts expanded) as an error message box owned by `page` and moves the
/// focus to `control`.
void RefuseInput(platform::CBasePropertyPageImpl& page, QWidget* control, std::uint32_t textId,
                 const std::vector<platform::InsertArg>& inserts = {});

/// Runs `picker` over `owner` seeded with the text of `edit`; a chosen path replaces the text.
/// A picker that cannot be shown raises ComException.
void BrowseInto(QWidget* owner, platform::CBrowseDialogBase& picker, QLineEdit* edit);

/// Whether the model is connected to this computer, whose file system the pickers browse.
bool IsLocalComputer(const CModel& model);

} // namespace repository_wizard
