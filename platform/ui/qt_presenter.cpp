/*
 * Maps Win32-style MB_* flags onto a QMessageBox and back. ButtonsOf pairs each Qt standard button
 * with the result id it answers, and IconOf and DefaultIndexOf choose the icon and the default
 * button. MessageBox runs the box through ModalRunner so an interceptor can answer it, then
 * translates the clicked button into an id. TaskDialog runs a TaskDialogWindow the same way.
 */
#include "platform/ui/qt_presenter.h"

#include "platform/ui/modal_runner.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/task_dialog_window.h"
#include "platform/ui/url_opener.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace platform {

namespace {

using Button = std::pair<QMessageBox::StandardButton, int>;

std::vector<Button> ButtonsOf(std::uint32_t flags) {
    // Any button-type value not listed falls back to OK alone.
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(std::uint32_t flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The result indexes the list ButtonsOf returns for the same flags.
std::size_t DefaultIndexOf(std::uint32_t flags) {
    switch (flags & MB_DEFMASK) {
    case MB_DEFBUTTON2: return 1;
    case MB_DEFBUTTON3: return 2;
    default: return 0;
    }
}

} // namespace

int QtPresenter::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                            std::uint32_t flags) {
    QMessageBox box(AsWidget(owner));
    box.setWindowTitle(ToQString(caption));
    QString plain = ToQString(text);
    // CRLF becomes LF and the text format is plain, so Windows line breaks show as single breaks
    // and markup-like text is shown literally.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setTextFormat(Qt::PlainText);
    box.setText(plain);
    box.setIcon(IconOf(flags));
    const auto buttons = ButtonsOf(flags);
    QMessageBox::StandardButtons set;
    for (const auto& [button, id] : buttons) set |= button;
    box.setStandardButtons(set);
    const std::size_t defaultIndex = DefaultIndexOf(flags);
    // A default past the end of the set falls back to the first button: MB_YESNO | MB_DEFBUTTON3
    // gives index 2 of two buttons, so Yes is the default.
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].first);

    // The run's return value is not used; the answer comes from clickedButton, which stays null
    // when the box closes without a button press.
    ModalRunner::Run(box);
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, id] : buttons) {
        if (clicked && box.standardButton(clicked) == button) return id;
    }
    // With no matching click (Esc, the close box, or an answer given without pressing), Cancel
    // wins whenever the set has it.
    for (const auto& [button, id] : buttons) {
        if (button == QMessageBox::Cancel) return IDCANCEL;
    }
    // Examples: OK alone answers IDOK; Yes/No answers IDNO; Abort/Retry/Ignore answers IDCANCEL.
    return buttons.size() == 1 ? buttons.front().second : (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
}

TaskDialogResult QtPresenter::TaskDialog(WindowHandle owner, const TaskDialogSpec& taskDialog,
                                         const HyperlinkHandler& onHyperlink) {
    HyperlinkHandler handler = onHyperlink ? onHyperlink : [](const std::string& target) { OpenUrl(target); };
    TaskDialogWindow window(taskDialog, std::move(handler), AsWidget(owner));
    int button = ModalRunner::Run(window);
    // Results of zero or below, such as the 0 a rejected run gives, are reported as IDCANCEL.
    if (button <= 0) button = IDCANCEL;
    return {button, window.IsVerificationChecked()};
}

} // namespace platform
