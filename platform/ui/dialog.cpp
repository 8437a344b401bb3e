/*
 * Implements the dialog base. Buttons made with IDOK and IDCANCEL are wired to OnOK and OnCancel,
 * and every handler runs through Guard, which reports a failure with the dialog as owner.
 * PrepareModal is reached from showEvent and, as a ModalWindow override, through the modal run.
 * initialized_ keeps the set-up to a single run either way.
 */
#include "platform/ui/dialog.h"

#include "platform/ui/failure_reporter.h"
#include "platform/ui/input_signals.h"

#include <stdexcept>
#include <string>

namespace platform {

Dialog::Dialog(QWidget* parent, int resourceId) : QDialog(parent), resourceId_(resourceId) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

int Dialog::DoModal(QWidget* owner) { return ModalRunner::Run(*this, owner); }

void Dialog::PrepareModal() {
    if (initialized_) return;
    // The flag is set before the set-up runs, so a set-up that fails is not retried on the next
    // show.
    initialized_ = true;
    Guard([this] {
        OnInitDialog();
        UpdateOkButtonStatus();
    });
}

void Dialog::reject() {
    // Esc and the close box go through OnCancel instead of closing directly, so an override can
    // keep the dialog open.
    Guard([this] { OnCancel(); });
}

QPushButton* Dialog::MakeButton(int id, const QString& text) {
    auto* button = WithId(id, new QPushButton(text, this));
    if (id == IDOK) {
        // As the default button, OK is the one triggered by Enter, so Enter in the dialog reaches
        // OnOK.
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this] { Guard([this] { OnOK(); }); });
    } else if (id == IDCANCEL) {
        connect(button, &QPushButton::clicked, this, [this] { Guard([this] { OnCancel(); }); });
    }
    return button;
}

QHBoxLayout* Dialog::MakeButtonRow(std::initializer_list<std::pair<int, QString>> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const auto& [id, text] : buttons) row->addWidget(MakeButton(id, text));
    return row;
}

void Dialog::OnClicked(int id, std::function<void()> handler) {
    auto* button = Control<QAbstractButton>(id);
    // A missing button throws at once instead of leaving the handler silently unconnected.
    if (!button) throw std::logic_error("no button with id " + std::to_string(id));
    connect(button, &QAbstractButton::clicked, this, [this, handler = std::move(handler)] { Guard(handler); });
}

void Dialog::UpdateOnChange(QWidget* input) {
    OnInputChanged(input, this, [this] { Guard([this] { UpdateOkButtonStatus(); }); });
}

bool Dialog::Guard(const std::function<void()>& action) { return Guarded(this, action); }

void Dialog::showEvent(QShowEvent* event) {
    // The set-up runs before the base show handling, so the controls already hold the loaded state
    // when the dialog appears.
    PrepareModal();
    QDialog::showEvent(event);
}

} // namespace platform
