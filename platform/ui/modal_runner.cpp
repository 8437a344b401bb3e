/*
 * Routes every modal run through one process-wide handler slot. When a handler is installed, Run
 * and RunMenu hand it the window instead of entering an event loop; otherwise they call exec.
 * ModalInterceptor puts itself into that slot when constructed and keeps the handler it replaced,
 * which it restores when destroyed, so nested interceptors unwind in reverse order. Each
 * intercepted run records the window's title, or its menu texts, in seen_ and consumes the front
 * queued handler.
 */
#include "platform/ui/modal_runner.h"

#include "platform/base/presenter.h"
#include "platform/ui/control_id.h"

#include <QAction>

namespace platform {

namespace {

// A function-local static, so the slot exists on first use whatever order other files initialise
// in.
ModalHandler& Interceptor() {
    static ModalHandler handler;
    return handler;
}

} // namespace

int ModalRunner::Run(QDialog& window, QWidget* owner) {
    // setParent replaces the window flags, so the current flags are passed back with Qt::Dialog
    // added to keep the window a top-level dialog instead of an embedded child.
    if (owner && !window.parentWidget()) window.setParent(owner, window.windowFlags() | Qt::Dialog);
    // Preparation comes before the interception check, so a handler sees the same prepared
    // controls a real run would show.
    if (auto* prepared = dynamic_cast<ModalWindow*>(&window)) prepared->PrepareModal();
    // The handler is copied out of the slot, so a handler that calls SetInterceptor during the run
    // does not destroy the function that is executing.
    if (const ModalHandler handler = Interceptor()) {
        const int result = handler(window);
        // Storing the answer lets callers that read result() afterwards see it as they would after
        // exec.
        window.setResult(result);
        return result;
    }
    return window.exec();
}

int ModalRunner::RunMenu(QMenu& menu, const QPoint& globalPos) {
    if (const ModalHandler handler = Interceptor()) return handler(menu);
    return ControlId(menu.exec(globalPos));
}

ModalHandler ModalRunner::SetInterceptor(ModalHandler handler) {
    // The old handler is moved out before the slot is reassigned, so the caller gets it back
    // intact.
    ModalHandler previous = std::move(Interceptor());
    Interceptor() = std::move(handler);
    return previous;
}

ModalInterceptor::ModalInterceptor()
    : previous_(ModalRunner::SetInterceptor([this](QWidget& window) { return Handle(window); })) {}

ModalInterceptor::~ModalInterceptor() { ModalRunner::SetInterceptor(std::move(previous_)); }

ModalInterceptor& ModalInterceptor::Then(ModalHandler handler) {
    handlers_.push_back(std::move(handler));
    return *this;
}

ModalInterceptor& ModalInterceptor::ThenPress(int id) {
    return Then([id](QWidget& window) {
        PressButton(&window, id);
        auto* dialog = qobject_cast<QDialog*>(&window);
        // Menus have no dialog result, so pressing inside one answers 0.
        return dialog ? dialog->result() : 0;
    });
}

ModalInterceptor& ModalInterceptor::ThenAnswer(int result) {
    return Then([result](QWidget&) { return result; });
}

int ModalInterceptor::Handle(QWidget& window) {
    if (auto* menu = qobject_cast<QMenu*>(&window)) {
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << action->text();
        seen_.push_back(texts.join('|').toStdString());
    } else {
        seen_.push_back(window.windowTitle().toStdString());
    }
    if (handlers_.empty()) {
        ++unexpected_;
        // An empty queue answers the way a dismissal would: 0 (nothing chosen) for a menu,
        // IDCANCEL for a dialog.
        return qobject_cast<QMenu*>(&window) ? 0 : IDCANCEL;
    }
    // The handler is popped before it runs, so a handler that opens a nested modal run gets the
    // next queued handler rather than itself.
    const ModalHandler handler = std::move(handlers_.front());
    handlers_.pop_front();
    return handler(window);
}

} // namespace platform
