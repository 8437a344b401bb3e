#pragma once

#include "updater/ULiveUpdate2/ULiveUpdate2.h"

#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;

/// Outcome of one run of the update procedure. Only UpToDate, NeedsCheckout and NeedsUpdate
/// are good.
enum class TUpdateState {
    NotReachable,
    FolderMissing,
    FolderCreated,
    ApplicationMissing,
    ApplicationTooOld,
    FolderNotWritable,
    UpToDate,
    NeedsCheckout,
    NeedsUpdate,
    RevisionsDiffer,
};

bool IsGoodState(TUpdateState state);

/// The updater's window: a compact progress strip that expands (Shift + right click on the
/// strip) into a log view with developer buttons. Showing it for the first time runs the
/// command-line options (FormShow); the update procedure, self-update and relocation are run
/// from there or from the buttons, on the window's thread.
///
/// Everything that leaves the program (opening a file with the desktop's viewer, starting a
/// program, ending the application, waiting) goes through Hooks, so tests can record it.
class TFKorinLiveUpdate : public QWidget {
public:
    /// The release repository used unless the environment variable KORIN_RELEASE_URL names
    /// another one.
    static constexpr const char* BuiltInRepositoryURL = "http://release.korin-updates.example/korin5/";
    /// Host name of the former release server; working copies still pointing there are relocated.
    static constexpr const char* BuiltInFormerHost = "svn.korin-updates.example";

    struct THooks {
        /// Opens a file with the desktop's default viewer. Default: the program named by the
        /// environment variable KORIN_LU_VIEWER when set, else the desktop's handler.
        std::function<void(const QString& path)> OpenDocument;
        /// Starts a program detached in the current folder; answers whether it started.
        std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;
        /// Requests the application to end. Default: quits the event loop, or ends the process
        /// at once when no event loop runs.
        std::function<void()> RequestEnd;
        /// Waits while keeping the window responsive.
        std::function<void(int milliseconds)> Wait;
    };

    explicit TFKorinLiveUpdate(QWidget* parent = nullptr);
    ~TFKorinLiveUpdate() override;

    /// Command line, program name first. Default: the application's arguments.
    QStringList Arguments;
    /// Full path of this program. Default: the application's file path.
    QString ProgramPath;
    /// Host name whose presence in the working copy's root address triggers relocation.
    QString FormerHost = QString::fromLatin1(BuiltInFormerHost);
    /// Time allowed for the reachability probe.
    int ProbeTimeoutMs = 30000;
    /// When set (the default), the first show runs FormShow from the event loop.
    bool RunOnFirstShow = true;
    THooks Hooks;

    QWidget* PanelMain = nullptr;
    QWidget* PanelLeft = nullptr;
    QToolButton* Button7 = nullptr;
    QCheckBox* CheckBoxDebug = nullptr;
    QWidget* PanelDebug = nullptr;
    QWidget* PanelRight = nullptr;
    QWidget* PanelLog = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    QWidget* PanelProgressBar = nullptr;
    QProgressBar* ProgressBarMain = nullptr;
    QLabel* LabelProgessBar = nullptr;

    QAction* ActionLiveUpdate2 = nullptr;
    QAction* ActionCheckout = nullptr;
    QAction* ActionStatus = nullptr;
    QAction* ActionUpdate = nullptr;
    QAction* ActionLog = nullptr;
    QAction* ActionCleanup = nullptr;
    QAction* ActionReset = nullptr;
    QAction* ActionSaveLog = nullptr;
    QAction* ActionGetWorkingCopyRevision = nullptr;
    QAction* ActionGetRepositoryRevision = nullptr;

    TLiveUpdate KorinLiveUpdate;

    /// Runs the command-line options: self-update, relocation or the automatic update.
    void FormShow();
    /// The update procedure. Returns whether it ended good; engine failures are raised.
    bool RunLiveUpdate(bool setup);
    /// State reached by the last RunLiveUpdate.
    std::optional<TUpdateState> LastState() const { return lastState_; }

    /// Appends "hh:mm:ss.zzz, <text>" to the log and, when asked, shows text in the strip.
    void AddLog(const QString& text, bool showInLabel = false);
    /// Logs "Error <class> raised, with message : <message>".
    void AddError(const std::exception& error);
    /// Switches between the expanded and the compact view; does nothing when already there.
    void ShowDetails(bool expanded);
    bool IsExpanded() const { return view_.value_or(false); }

    /// Whether an HTTP GET of address (credentials may be part of it) answers 200 or 302.
    bool IsOnline(const QString& address);
    /// The probe address: the built-in credentials inserted before the host of RepositoryURL.
    QString ProbeAddress() const;
    /// Whether a new file can be created in folder.
    static bool IsFolderWritable(const QString& folder);
    /// The file's version as "major.minor.release.build"; "0.0.0.0" when it carries none.
    static QString GetFileVersion(const QString& path);
    /// path with its extension (the last ".xxx" of the file name, if any) replaced by extension.
    static QString ChangeFileExt(const QString& path, const QString& extension);
    /// Installs backupPath as this program when their versions differ and starts it with the same
    /// options. Returns whether a new copy was started (this one is then ending).
    bool SelfUpdate(const QString& backupPath);

    /// Advances the progress strip from the client's output lines.
    void KorinLiveUpdateShellEvent(TLiveUpdate* Sender, const QString& aLine);

    void ActionLiveUpdate2Execute();
    void ActionCheckoutExecute();
    void ActionStatusExecute();
    void ActionUpdateExecute();
    void ActionLogExecute();
    void ActionCleanupExecute();
    void ActionResetExecute();
    void ActionSaveLogExecute();
    void CheckBoxDebugChange(bool checked);
    void LabelProgessBarMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TBusy;
    friend class TBusy;

    void CreateControls();
    void SetBusy(bool busy);
    bool IsBusy() const { return busyDepth_ > 0; }
    void LogStatus(const TRevisionStatus& status);
    bool SaveLog(const QString& path);
    void GoodEnd(const QString& applicationPath);
    void BadEnd();
    QString RelativeOutputPath(const QString& path) const;
    void AdvanceProgress(const QString& label);

    std::optional<bool> view_;
    std::optional<TUpdateState> lastState_;
    bool autoStart_ = false;
    bool firstShowDone_ = false;
    int busyDepth_ = 0;
};
