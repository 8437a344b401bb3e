/*
 * A shared modal search dialog for picking accounts or computers. The constructor builds one check
 * box per offered kind, a prefix edit with Find Now, a two-column result list and a status line,
 * then hands the frame to LayOutResizable. FindNow asks the subclass's Search through CallServer
 * and keeps the found objects in shown_, row for row with the list. OnOK copies the selected rows
 * from shown_ into chosen_ and chosenObjects_. Show clears both before each run, so a cancelled
 * run leaves nothing chosen.
 */
#include "manager/accounts/object_picker_dlg.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/account_images.h"
#include "manager/accounts/resizable_layout.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QHeaderView>

namespace {

// Dialog size in dialog units; the list and the status line span kWidth less a 7-unit margin on
// each side.
constexpr int kWidth = 260;
constexpr int kHeight = 210;

} // namespace

CObjectPickerDlg::CObjectPickerDlg(const QString& caption, std::vector<PickerKind> kinds, bool multiple)
    : Dialog(nullptr), kinds_(std::move(kinds)) {
    setWindowTitle(caption);
    auto* look = new QLabel(QStringLiteral("Look for:"), this);
    platform::PlaceInDialogUnits(look, 7, 9, 45, 8);
    // The first kind box starts right of the "Look for:" label, which ends at 7 + 45 units.
    int left = 52;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        auto* box = platform::WithId(kKindBoxFirst + static_cast<int>(i), new QCheckBox(kinds_[i].label, this));
        box->setChecked(true);
        // Rough width of a kind box: 14 units for the box plus 4 per label character. For example,
        // a 5-character label gives 34 units, and the next box starts 38 units further right.
        const int width = 14 + 4 * static_cast<int>(kinds_[i].label.size());
        platform::PlaceInDialogUnits(box, left, 7, width, 12);
        left += width + 4;
        UpdateOnChange(box);
    }
    auto* prefixLabel = new QLabel(QStringLiteral("&Name starts with:"), this);
    prefix_ = platform::WithId(kPrefixEdit, new QLineEdit(this));
    prefixLabel->setBuddy(prefix_);
    platform::PlaceInDialogUnits(prefixLabel, 7, 27, 65, 8);
    platform::PlaceInDialogUnits(prefix_, 72, 25, 124, 14);
    MakeButton(kFindNow, QStringLiteral("&Find Now"));
    platform::PlaceInDialogUnits(Control(kFindNow), 203, 25, 50, 14);
    OnClicked(kFindNow, [this] { FindNow(); });
    // Return in the prefix edit also searches, run under Guard.
    connect(prefix_, &QLineEdit::returnPressed, this, [this] { Guard([this] { FindNow(); }); });

    list_ = platform::WithId(kResultList, new QTreeWidget(this));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("In Folder")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setIconSize(QSize(16, 16));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    platform::PlaceInDialogUnits(list_, 7, 45, kWidth - 14, 122);
    UpdateOnChange(list_);
    // A double-click adds the row to the selection and presses OK, so OnOK collects it together
    // with any other selected rows.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        item->setSelected(true);
        PressButton(platform::IDOK);
    });
    status_ = platform::WithId(kStatusText, new QLabel(this));
    platform::PlaceInDialogUnits(status_, 7, 171, kWidth - 14, 8);

    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    // Only these four controls follow the frame; the kind boxes and the labels keep their place at
    // the upper left.
    LayOutResizable(*this, kWidth, kHeight,
                    {{kPrefixEdit, platform::kStretchX},
                     {kFindNow, platform::kMoveX},
                     {kResultList, platform::kStretchX | platform::kStretchY},
                     {kStatusText, platform::kMoveY | platform::kStretchX}});
}

bool CObjectPickerDlg::Show(QWidget* owner) {
    // Cleared before every run, so a cancel after an earlier successful run still reports nothing
    // chosen.
    chosen_.clear();
    chosenObjects_.clear();
    return DoModal(owner) == platform::IDOK;
}

// Searching at once fills the list with the matches for every kind, since all boxes start checked,
// and for whatever prefix the edit holds.
void CObjectPickerDlg::OnInitDialog() { FindNow(); }

std::uint32_t CObjectPickerDlg::CheckedKinds() const {
    // Box i has id kKindBoxFirst + i and matches kinds_[i], so the flags of the checked boxes are
    // ORed. For example, flags 1 and 2 both checked give 3.
    std::uint32_t kinds = 0;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        if (Control<QCheckBox>(kKindBoxFirst + static_cast<int>(i))->isChecked()) kinds |= kinds_[i].flag;
    }
    return kinds;
}

void CObjectPickerDlg::FindNow() {
    // The list and shown_ are cleared together, which keeps list row i matching shown_[i]; OnOK
    // relies on this.
    list_->clear();
    shown_.clear();
    status_->clear();
    const std::uint32_t kinds = CheckedKinds();
    // With no kind checked the server is not asked at all.
    if (kinds == 0) {
        status_->setText(QStringLiteral("Choose at least one kind of object to look for."));
        return;
    }
    Found found;
    // If the call fails, the method returns with the list and shown_ already empty and no status
    // text.
    if (!CallServer(this, [&] { found = Search(platform::FromQString(prefix_->text().trimmed()), kinds); })) return;
    shown_ = std::move(found.objects);
    for (const PickedObject& object : shown_) {
        // Rows are appended in shown_ order with no sorting, so indices stay aligned.
        auto* row = new QTreeWidgetItem(list_, {platform::ToQString(object.name), platform::ToQString(object.detail)});
        row->setIcon(0, AccountImage(object.image));
    }
    // For example, a search that returns 200 objects with more set reads "More than 200 found;
    // ...".
    status_->setText(found.more ? QStringLiteral("More than %1 found; type more of the name to narrow the search.")
                                      .arg(shown_.size())
                                : QStringLiteral("%1 found.").arg(shown_.size()));
    // The refilled list has no selection, so this disables OK.
    UpdateOkButtonStatus();
}

void CObjectPickerDlg::UpdateOkButtonStatus() {
    Control<QPushButton>(platform::IDOK)->setEnabled(!list_->selectedItems().isEmpty());
    Control<QPushButton>(kFindNow)->setEnabled(CheckedKinds() != 0);
}

void CObjectPickerDlg::OnOK() {
    chosen_.clear();
    chosenObjects_.clear();
    // Walking rows by index, not selectedItems, yields the chosen values in list order.
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        if (!list_->topLevelItem(row)->isSelected()) continue;
        chosenObjects_.push_back(shown_[static_cast<std::size_t>(row)]);
        chosen_.push_back(shown_[static_cast<std::size_t>(row)].value);
    }
    EndDialog(platform::IDOK);
}
