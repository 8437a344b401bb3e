#pragma once

// The presentation seam: every message box and task dialog goes through the installed
// Presenter. The Qt layer installs a presenter that shows real windows; tests install a
// RecordingPresenter that records each request and answers with scripted buttons.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

/// The owner of a modal window (a QWidget* in the Qt host); null for none.
using WindowHandle = void*;

// Message-box flags: one button set, one icon, one default button.
inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr std::uint32_t MB_TYPEMASK = 0xF;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_ICONMASK = 0xF0;
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr std::uint32_t MB_DEFMASK = 0xF00;

// Button identifiers answered by message boxes and task dialogs.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;

// Common task-dialog buttons.
inline constexpr std::uint32_t TDCBF_OK_BUTTON = 0x1;
inline constexpr std::uint32_t TDCBF_YES_BUTTON = 0x2;
inline constexpr std::uint32_t TDCBF_NO_BUTTON = 0x4;
inline constexpr std::uint32_t TDCBF_CANCEL_BUTTON = 0x8;
inline constexpr std::uint32_t TDCBF_RETRY_BUTTON = 0x10;
inline constexpr std::uint32_t TDCBF_CLOSE_BUTTON = 0x20;

enum class DialogIcon { None, Error, Warning, Information, Question, Shield };

struct TaskDialogButton {
    int id = 0;
    std::string text;
};

/// What a task dialog shows. Texts are UTF-8; `content` and `expandedInformation` may carry
/// <a href="...">links</a> when `enableHyperlinks` is set.
struct TaskDialogSpec {
    std::string windowTitle;
    std::string mainInstruction;
    std::string content;
    std::string expandedInformation;
    std::string footer;
    std::string verificationText;
    DialogIcon mainIcon = DialogIcon::None;
    std::uint32_t commonButtons = 0;
    std::vector<TaskDialogButton> buttons;
    int defaultButton = 0;
    bool enableHyperlinks = false;
    bool allowCancel = false;
    bool positionRelativeToWindow = false;
    bool sizeToContent = false;
    bool expandedInFooter = false;
    bool expandedByDefault = false;
};

struct TaskDialogResult {
    int button = IDOK;
    bool verificationChecked = false;
};

/// Called with the target of a clicked hyperlink.
using HyperlinkHandler = std::function<void(const std::string& target)>;

class Presenter {
public:
    virtual ~Presenter() = default;
    /// Shows a modal message box and returns the pressed button (IDOK, IDYES, ...).
    virtual int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                           std::uint32_t flags) = 0;
    /// Shows a modal task dialog; `onHyperlink` is called for each clicked link.
    virtual TaskDialogResult TaskDialog(WindowHandle owner, const TaskDialogSpec& taskDialog,
                                        const HyperlinkHandler& onHyperlink) = 0;
};

/// Installs the process's presenter (not owned; null restores the default, which writes the
/// texts to standard error and answers the first button).
void SetPresenter(Presenter* presenter);
Presenter& CurrentPresenter();

/// Records every request and answers from a script. Unscripted requests answer the default:
/// IDOK for OK-only boxes, the first button of the set otherwise.
class RecordingPresenter final : public Presenter {
public:
    struct Entry {
        enum class Kind { MessageBox, TaskDialog } kind = Kind::MessageBox;
        WindowHandle owner = nullptr;
        std::string text;    // message-box text
        std::string caption; // message-box caption
        std::uint32_t flags = 0;
        TaskDialogSpec taskDialog; // task dialog
        HyperlinkHandler onHyperlink;
    };

    /// Installs itself for its lifetime and restores the previous presenter afterwards.
    RecordingPresenter();
    ~RecordingPresenter() override;

    /// Queues the answer for the next request.
    void Answer(int button);
    std::vector<Entry> entries() const;
    Entry last() const;
    std::size_t count() const;
    void clear();

    int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   std::uint32_t flags) override;
    TaskDialogResult TaskDialog(WindowHandle owner, const TaskDialogSpec& taskDialog,
                                const HyperlinkHandler& onHyperlink) override;

private:
    int NextAnswer(int fallback);
    Presenter* previous_;
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<Entry> entries_;
};

} // namespace platform
