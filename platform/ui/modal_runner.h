#pragma once

// Every modal dialog, sheet, wizard, picker, message box and pop-up menu runs through the
// ModalRunner. Tests install an interceptor that receives the window instead of the user: it may
// drive the window (set fields, press buttons by id) and answers the run without showing it.

#include <QDialog>
#include <QMenu>
#include <QPoint>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform {

/// Implemented by windows that prepare themselves before a modal run (the one-time set-up that
/// would otherwise happen when they are first shown). Called for real and intercepted runs alike.
class ModalWindow {
public:
    virtual void PrepareModal() = 0;

protected:
    ~ModalWindow() = default;
};

/// Answers a run in place of the user: gets the window (a QDialog, or a QMenu for menus) and
/// returns the run's result (for a menu, the id of the chosen action, 0 for none).
using ModalHandler = std::function<int(QWidget& window)>;

class ModalRunner {
public:
    /// Runs `window` modally in its own event loop and returns its result code. A window without
    /// a parent becomes a dialog window of `owner` (when given).
    static int Run(QDialog& window, QWidget* owner = nullptr);
    /// Pops `menu` up at `globalPos` and returns the id (ControlId) of the chosen action, 0 when
    /// the menu was dismissed.
    static int RunMenu(QMenu& menu, const QPoint& globalPos);
    /// Installs the interceptor (an empty function removes it) and returns the previous one.
    static ModalHandler SetInterceptor(ModalHandler handler);
};

/// For tests: answers modal runs with queued handlers, one per run, in order. Installed for its
/// lifetime (the previous interceptor comes back afterwards). A run with no handler left is
/// counted as unexpected and answered with IDCANCEL (0 for a menu).
class ModalInterceptor {
public:
    ModalInterceptor();
    ~ModalInterceptor();
    ModalInterceptor(const ModalInterceptor&) = delete;
    ModalInterceptor& operator=(const ModalInterceptor&) = delete;

    ModalInterceptor& Then(ModalHandler handler);
    /// Queues: press the button with id `id` and answer with the window's result.
    ModalInterceptor& ThenPress(int id);
    /// Queues: answer `result` without touching the window.
    ModalInterceptor& ThenAnswer(int result);

    /// Window titles (menus: their action texts joined by "|") of every run seen, in order.
    const std::vector<std::string>& seen() const { return seen_; }
    std::size_t unexpected() const { return unexpected_; }
    std::size_t pending() const { return handlers_.size(); }

private:
    int Handle(QWidget& window);
    ModalHandler previous_;
    std::deque<ModalHandler> handlers_;
    std::vector<std::string> seen_;
    std::size_t unexpected_ = 0;
};

} // namespace platform
