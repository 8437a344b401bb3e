/*
 * Edits the console's top-level nodes in two lists. The left list offers the catalog's standalone
 * snap-ins plus two kinds of parent node. The right list starts with the console's current
 * top-level items. Add and Remove change only the dialog's own lists; nothing reaches the console
 * until Apply, which removes the dropped existing items and then adds each new entry in list
 * order.
 */
#include "console/snapin_manager_dialog.h"

#include "platform/base/presenter.h"
#include "platform/mmc/headless/console_document.h"
#include "platform/mmc/mmc.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

namespace console {

namespace {

// Gives a null icon when the bytes do not decode as an image.
QIcon IconFrom(const std::vector<std::uint8_t>& bytes) {
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

SnapinManagerDialog::SnapinManagerDialog(platform::HeadlessConsole& console, QWidget* parent)
    : QDialog(parent), console_(console) {
    setWindowTitle(tr("Add or Remove Snap-ins"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("A&vailable snap-ins:"), this), 0, 0);
    layout->addWidget(new QLabel(tr("&Selected snap-ins:"), this), 0, 2);
    available_ = new QListWidget(this);
    selected_ = new QListWidget(this);
    add_ = new QPushButton(tr("&Add >"), this);
    remove_ = new QPushButton(tr("&Remove"), this);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    layout->addWidget(available_, 1, 0);
    layout->addLayout(buttons, 1, 1);
    layout->addWidget(selected_, 1, 2);
    auto* computerLabel = new QLabel(tr("&Computer for parent nodes (empty: local):"), this);
    computer_ = new QLineEdit(QString::fromStdString(console.DefaultComputer()), this);
    computer_->setMaxLength(static_cast<int>(platform::kMaxComputerNameLength));
    computerLabel->setBuddy(computer_);
    layout->addWidget(computerLabel, 2, 0);
    layout->addWidget(computer_, 3, 0);
    about_ = new QLabel(this);
    about_->setWordWrap(true);
    about_->setTextFormat(Qt::PlainText);
    layout->addWidget(about_, 2, 2, 2, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box, 4, 0, 1, 3);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, [this] { AddChosen(); });
    connect(remove_, &QPushButton::clicked, this, [this] { RemoveChosen(); });
    connect(available_, &QListWidget::currentRowChanged, this, [this] { ShowAbout(); });
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { AddChosen(); });

    // Without a catalog, only the two parent-node choices are offered.
    if (const auto* catalog = console.Catalog()) {
        for (const auto& registration : catalog->Snapins()) {
            if (!registration.standalone) continue;
            Choice choice;
            choice.clsid = registration.clsid;
            choice.name = QString::fromStdString(registration.name);
            choices_.push_back(choice);
        }
    }
    // Parent-node choices carry a node type and no class ID, and always come after the snap-ins.
    for (auto [type, name] : {std::pair{platform::kComputerManagementNodeType, "Computer Management"},
                              std::pair{platform::kServerManagerNodeType, "Server Manager"}}) {
        Choice choice;
        choice.parentNode = true;
        choice.nodeType = type;
        choice.name = tr("%1 (parent node for extensions)").arg(QLatin1String(name));
        choices_.push_back(choice);
    }
    // Row i of the left list is choices_[i]; ShowAbout and AddChosen index choices_ by the current
    // row.
    for (auto& choice : choices_) available_->addItem(choice.name);
    if (!choices_.empty()) available_->setCurrentRow(0);

    // Existing items keep their handle so that removing one can wait until Apply; the name stays
    // empty when the console returns no info for the item.
    for (HSCOPEITEM item : console.Children(console.RootItem())) {
        Entry entry;
        entry.existing = true;
        entry.item = item;
        if (auto info = console.ScopeItem(item)) entry.choice.name = QString::fromStdString(info->name);
        entries_.push_back(entry);
    }
    Refill();
    resize(680, 400);
}

void SnapinManagerDialog::ShowAbout() {
    const int row = available_->currentRow();
    // The computer field applies only to parent nodes, so it is disabled for snap-ins and when no
    // row is chosen.
    computer_->setEnabled(row >= 0 && choices_[row].parentNode);
    if (row < 0) {
        about_->clear();
        return;
    }
    const Choice& choice = choices_[row];
    if (choice.parentNode) {
        about_->setText(tr("A node of the console under which the snap-ins that extend it appear."));
        return;
    }
    QString text = choice.name;
    // The snap-in's about object is created afresh on each row change; if it cannot be created,
    // only the name is shown.
    auto registration = console_.Catalog() ? console_.Catalog()->Find(choice.clsid) : std::nullopt;
    if (registration && registration->about) {
        platform::ComPtr<ISnapinAbout> about;
        std::string error;
        if (SUCCEEDED(console_.CreateObject(*registration->about, ISnapinAbout::iid, about.put_void(), error))) {
            std::string description, provider, version;
            std::vector<std::uint8_t> icon;
            about->GetSnapinDescription(description);
            about->GetProvider(provider);
            about->GetSnapinVersion(version);
            // The row's icon changes only when the snap-in supplies an image.
            if (SUCCEEDED(about->GetSnapinImage(icon))) available_->item(row)->setIcon(IconFrom(icon));
            text = tr("%1\n\nVersion: %2\nProvider: %3")
                       .arg(QString::fromStdString(description), QString::fromStdString(version),
                            QString::fromStdString(provider));
        }
    }
    about_->setText(text);
}

void SnapinManagerDialog::Refill() {
    selected_->clear();
    // Row i of the right list is entries_[i], which RemoveChosen relies on.
    for (auto& entry : entries_) selected_->addItem(entry.choice.name);
    // Enabled whenever any entry exists, even with no row chosen; RemoveChosen checks the row
    // itself.
    remove_->setEnabled(!entries_.empty());
}

void SnapinManagerDialog::AddChosen() {
    const int row = available_->currentRow();
    if (row < 0) return;
    Entry entry;
    entry.choice = choices_[row];
    if (entry.choice.parentNode) {
        // An empty name stands for this computer and is shown as "Local".
        entry.computer = computer_->text().trimmed().toStdString();
        if (!platform::IsAcceptableComputerName(entry.computer)) {
            // A rejected name adds nothing and returns focus to the field for correction.
            platform::CurrentPresenter().MessageBox(static_cast<QWidget*>(this), "The computer name is not acceptable.",
                                                    "Tessaro Console", platform::MB_OK | platform::MB_ICONERROR);
            computer_->setFocus();
            return;
        }
        const QString base = entry.choice.nodeType == platform::kServerManagerNodeType ? QStringLiteral("Server Manager")
                                                                                      : QStringLiteral("Computer Management");
        entry.choice.name = tr("%1 (%2)").arg(base, entry.computer.empty() ? tr("Local") : QString::fromStdString(entry.computer));
    }
    // The same choice may be added more than once; each addition becomes its own entry.
    entries_.push_back(entry);
    Refill();
    selected_->setCurrentRow(selected_->count() - 1);
}

void SnapinManagerDialog::RemoveChosen() {
    const int row = selected_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
    // Only existing items need removing from the console; new entries are simply dropped.
    if (entries_[row].existing) removed_.push_back(entries_[row].item);
    entries_.erase(entries_.begin() + row);
    Refill();
}

bool SnapinManagerDialog::Apply() {
    bool ok = true;
    // All removals run before any addition.
    for (HSCOPEITEM item : removed_) console_.RemoveItem(item);
    removed_.clear();
    for (auto& entry : entries_) {
        if (entry.existing) continue;
        if (entry.choice.parentNode) {
            console_.AddParentNode(entry.choice.nodeType, entry.computer);
            continue;
        }
        std::string error;
        // A snap-in that fails to load is reported and the rest are still added; the result then
        // becomes false.
        if (FAILED(console_.AddSnapin(entry.choice.clsid, nullptr, &error))) {
            ok = false;
            platform::CurrentPresenter().MessageBox(parentWidget(), error, "Tessaro Console",
                                                    platform::MB_OK | platform::MB_ICONERROR);
        }
    }
    // Clearing the entries makes a second Apply add nothing again.
    entries_.clear();
    return ok;
}

} // namespace console
