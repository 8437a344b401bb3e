/*
 * The updater's main window reads its command-line options and may first replace its own
 * executable with a delivered copy. It then drives the working-copy engine through a fixed chain
 * of checks: repository reachability, installation folder, application file and version, folder
 * writability and working-copy state. After that it runs checkout and/or update and compares
 * revisions one last time. The window starts compact and frameless, with only the progress bar and
 * label; a shift+right-click on the label or a failed run expands it to show the log and debug
 * buttons. Engine output reaches KorinLiveUpdateShellEvent through OnShellEvent and advances the
 * bar once per added, updated or restored file. Everything that acts outside the window (opening a
 * document, starting a program, ending, waiting) goes through the replaceable Hooks.
 */
#include "updater/UMain.h"

#include "updater/Utils/FileVersion.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The compact size fits only the progress-bar panel with its label; the expanded size also shows
// the left button column and the log panel.
constexpr int CompactWidth = 417;
constexpr int CompactHeight = 28;
constexpr int ExpandedWidth = 627;
constexpr int ExpandedHeight = 204; // client area; the frame comes from the window manager
// A file of this name in the installation folder is taken as a delivered updater and triggers
// SelfUpdate before anything else runs.
constexpr const char* BackupFileName = "KorinLiveUpdate.backup";
constexpr const char* ApplicationFileName = "korinapp";

// Options parsed from the command line; every flag starts off, and AppFolder starts from the
// program path until an option overrides it.
struct TOptions {
    bool AutoUpdate = false;
    bool Setup = false;
    bool AutoStartKorin = false;
    bool AutoRelocate = false;
    QString AppFolder;
};

// Each argument after the program name is split at its first '='. Names are compared without
// regard to case, but a flag becomes true only for the exact value "Yes". Unknown names are
// ignored and later duplicates win. Example: "-autoupdate=Yes" sets AutoUpdate, while
// "-AutoUpdate=yes" and a bare "-AutoUpdate" (empty value) leave it false.
TOptions ReadOptions(const QStringList& arguments, const QString& programPath)
{
    TOptions options;
    options.AppFolder = programPath;
    // When the updater lives at "<folder>/lu/KorinLiveUpdate", removing that sub-path leaves the
    // installation folder; any other program path is kept unchanged.
    options.AppFolder.remove(QStringLiteral("/lu/KorinLiveUpdate"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        const QString value = equals < 0 ? QString() : argument.mid(equals + 1);
        const auto is = [&name](const char* option) {
            return name.compare(QLatin1String(option), Qt::CaseInsensitive) == 0;
        };
        if (is("-AutoUpdate")) {
            options.AutoUpdate = value == QLatin1String("Yes");
        } else if (is("-AppFolder")) {
            options.AppFolder = value;
        } else if (is("-Setup")) {
            options.Setup = value == QLatin1String("Yes");
        } else if (is("-AutoStartKorin")) {
            options.AutoStartKorin = value == QLatin1String("Yes");
        } else if (is("-AutoRelocate")) {
            options.AutoRelocate = value == QLatin1String("Yes");
        }
    }
    return options;
}

// Engine errors report their own class name; other exceptions get their demangled runtime type
// name, or the raw mangled name when demangling fails.
QString ClassNameOf(const std::exception& error)
{
    if (const auto* engineError = dynamic_cast<const ELiveUpdateError*>(&error)) {
        return engineError->ClassName();
    }
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so the owning pointer releases it with free.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : typeid(error).name());
}

// The memo shows line breaks only; texts carry CR LF, LF CR or LF.
QString ForDisplay(QString text)
{
    // CR LF is replaced first so that it becomes one break rather than two; then LF CR, then any
    // lone CR. Example: "a\r\nb" gives "a\nb", and "a\n\rb" also gives "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Major number of a "major.minor.release.build" text; 0 when it does not start with digits.
int MajorVersion(const QString& version)
{
    qsizetype digits = 0;
    while (digits < version.size() && digits < 5 && version[digits].isDigit()) {
        ++digits;
    }
    return digits == 0 ? 0 : version.left(digits).toInt();
}

QString QuoteIfNeeded(const QString& argument)
{
    // Used only to display the parameter list in the log; empty arguments are quoted so they stay
    // visible there.
    return argument.contains(u' ') || argument.isEmpty() ? u'"' + argument + u'"' : argument;
}

void DefaultOpenDocument(const QString& path)
{
    // A viewer named in the environment takes precedence over the desktop's default handler for
    // the file.
    const QString viewer = qEnvironmentVariable("KORIN_LU_VIEWER");
    if (!viewer.isEmpty()) {
        QProcess::startDetached(viewer, {path});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DefaultStartProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

void DefaultRequestEnd()
{
    // When an event loop is running, it is asked to quit so that it unwinds normally; before any
    // loop runs, the process exits at once.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::quit();
    } else {
        std::exit(0);
    }
}

void DefaultWait(int milliseconds)
{
    // Events are processed in 10 ms slices so the window stays responsive; the wait lasts at least
    // the requested time.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

} // namespace

bool IsGoodState(TUpdateState state)
{
    // These are the only states in which the run proceeds; every other state stops the later steps
    // and leads to BadEnd.
    return state == TUpdateState::UpToDate || state == TUpdateState::NeedsCheckout ||
           state == TUpdateState::NeedsUpdate;
}

// Scope guard around an operation. A shared depth counter ensures that only the outermost guard
// disables the actions and re-enables them, so nested guards do not re-enable them early.
class TFKorinLiveUpdate::TBusy {
public:
    explicit TBusy(TFKorinLiveUpdate* form) : form_(form)
    {
        if (form_->busyDepth_++ == 0) {
            form_->SetBusy(true);
        }
    }
    ~TBusy()
    {
        if (--form_->busyDepth_ == 0) {
            form_->SetBusy(false);
        }
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TFKorinLiveUpdate* form_;
};

// Hooks get their defaults before any control exists; Arguments and ProgramPath are captured here
// and read later by FormShow, SelfUpdate and BadEnd.
TFKorinLiveUpdate::TFKorinLiveUpdate(QWidget* parent) : QWidget(parent, Qt::Window)
{
    Arguments = QCoreApplication::arguments();
    ProgramPath = QCoreApplication::applicationFilePath();
    Hooks.OpenDocument = DefaultOpenDocument;
    Hooks.StartProgram = DefaultStartProgram;
    Hooks.RequestEnd = DefaultRequestEnd;
    Hooks.Wait = DefaultWait;

    setObjectName(QStringLiteral("FKorinLiveUpdate"));
    setWindowTitle(QStringLiteral("KorinLiveUpdate"));
    CreateControls();

    KorinLiveUpdate.OnShellEvent = [this](TLiveUpdate* sender, const QString& aLine) {
        KorinLiveUpdateShellEvent(sender, aLine);
    };

    // FormCreate
    const QString overridden = qEnvironmentVariable("KORIN_RELEASE_URL");
    KorinLiveUpdate.SetRepositoryURL(QString::fromLatin1(BuiltInRepositoryURL));
    PanelDebug->setVisible(false);
    // The label must receive mouse events for the event filter to see the release that toggles the
    // detail view.
    LabelProgessBar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    LabelProgessBar->installEventFilter(this);
    // The window is switched to the compact layout before it is centred, so the centring uses the
    // compact size.
    ShowDetails(false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    AddLog(QStringLiteral("Init LiveUpdate ..."), true);
    if (!overridden.isEmpty()) {
        try {
            KorinLiveUpdate.SetRepositoryURL(overridden);
        } catch (const std::exception& error) {
            AddError(error);
        }
    }
}

TFKorinLiveUpdate::~TFKorinLiveUpdate() = default;

void TFKorinLiveUpdate::CreateControls()
{
    const auto panel = [](QWidget* parent, const char* name) {
        auto* widget = new QWidget(parent);
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    // Each action calls its handler through the member pointer; a null handler leaves the action
    // unconnected, and such actions get no button below.
    const auto action = [this](const char* name, const char* text, void (TFKorinLiveUpdate::*handler)()) {
        auto* result = new QAction(QLatin1String(text), this);
        result->setObjectName(QLatin1String(name));
        if (handler != nullptr) {
            connect(result, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        }
        return result;
    };
    ActionLiveUpdate2 = action("ActionLiveUpdate2", "Start", &TFKorinLiveUpdate::ActionLiveUpdate2Execute);
    ActionCheckout = action("ActionCheckout", "Checkout", &TFKorinLiveUpdate::ActionCheckoutExecute);
    ActionStatus = action("ActionStatus", "Status", &TFKorinLiveUpdate::ActionStatusExecute);
    ActionUpdate = action("ActionUpdate", "Update", &TFKorinLiveUpdate::ActionUpdateExecute);
    ActionLog = action("ActionLog", "Log Rep.", &TFKorinLiveUpdate::ActionLogExecute);
    ActionCleanup = action("ActionCleanup", "Cleanup*", &TFKorinLiveUpdate::ActionCleanupExecute);
    ActionReset = action("ActionReset", "Reset", &TFKorinLiveUpdate::ActionResetExecute);
    ActionSaveLog = action("ActionSaveLog", "Save Log", &TFKorinLiveUpdate::ActionSaveLogExecute);
    ActionGetWorkingCopyRevision = action("ActionGetWorkingCopyRevision", "Working Copy Revision", nullptr);
    ActionGetRepositoryRevision = action("ActionGetRepositoryRevision", "Repository Revision", nullptr);

    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    PanelMain = panel(this, "PanelMain");
    rootLayout->addWidget(PanelMain);

    auto* mainLayout = new QHBoxLayout(PanelMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    PanelLeft = panel(PanelMain, "PanelLeft");
    PanelLeft->setFixedWidth(65);
    PanelRight = panel(PanelMain, "PanelRight");
    mainLayout->addWidget(PanelLeft);
    mainLayout->addWidget(PanelRight, 1);

    const auto button = [](QWidget* parent, QAction* action, int height, const char* name) {
        auto* result = new QToolButton(parent);
        result->setObjectName(QLatin1String(name));
        result->setDefaultAction(action);
        result->setToolButtonStyle(Qt::ToolButtonTextOnly);
        result->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        result->setFixedHeight(height);
        return result;
    };
    auto* leftLayout = new QVBoxLayout(PanelLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    Button7 = button(PanelLeft, ActionLiveUpdate2, 33, "Button7");
    CheckBoxDebug = new QCheckBox(QStringLiteral("Debug"), PanelLeft);
    CheckBoxDebug->setObjectName(QStringLiteral("CheckBoxDebug"));
    connect(CheckBoxDebug, &QCheckBox::toggled, this, [this](bool checked) { CheckBoxDebugChange(checked); });
    PanelDebug = panel(PanelLeft, "PanelDebug");
    leftLayout->addWidget(Button7);
    leftLayout->addWidget(CheckBoxDebug);
    leftLayout->addWidget(PanelDebug, 1);
    leftLayout->addStretch();

    auto* debugLayout = new QVBoxLayout(PanelDebug);
    debugLayout->setContentsMargins(0, 0, 0, 0);
    debugLayout->setSpacing(0);
    int index = 1;
    // The debug buttons are named ButtonDebug1 to ButtonDebug7 in this order, all 20 pixels high.
    for (QAction* debugAction :
         {ActionCheckout, ActionStatus, ActionUpdate, ActionLog, ActionCleanup, ActionReset, ActionSaveLog}) {
        const QByteArray name = "ButtonDebug" + QByteArray::number(index++);
        debugLayout->addWidget(button(PanelDebug, debugAction, 20, name.constData()));
    }
    debugLayout->addStretch();

    auto* rightLayout = new QVBoxLayout(PanelRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    PanelLog = panel(PanelRight, "PanelLog");
    PanelLog->setFixedHeight(176);
    PanelProgressBar = panel(PanelRight, "PanelProgressBar");
    PanelProgressBar->setMinimumHeight(CompactHeight);
    rightLayout->addWidget(PanelLog);
    rightLayout->addWidget(PanelProgressBar, 1);

    auto* logLayout = new QVBoxLayout(PanelLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    MemoLog = new QPlainTextEdit(PanelLog);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    logLayout->addWidget(MemoLog);

    auto* progressLayout = new QVBoxLayout(PanelProgressBar);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    ProgressBarMain = new QProgressBar(PanelProgressBar);
    ProgressBarMain->setObjectName(QStringLiteral("ProgressBarMain"));
    ProgressBarMain->setOrientation(Qt::Horizontal);
    ProgressBarMain->setTextVisible(false);
    ProgressBarMain->setRange(0, 100);
    ProgressBarMain->setValue(0);
    ProgressBarMain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    progressLayout->addWidget(ProgressBarMain);
    // The label is placed by fixed geometry rather than the layout; raise keeps it drawn over the
    // progress bar.
    LabelProgessBar = new QLabel(PanelProgressBar);
    LabelProgessBar->setObjectName(QStringLiteral("LabelProgessBar"));
    LabelProgessBar->setGeometry(8, 5, 545, 17);
    LabelProgessBar->raise();
}

void TFKorinLiveUpdate::SetBusy(bool busy)
{
    // Only the actions that have buttons are toggled; the two revision actions stay as created.
    for (QAction* action : {ActionLiveUpdate2, ActionCheckout, ActionStatus, ActionUpdate, ActionLog, ActionCleanup,
                            ActionReset, ActionSaveLog}) {
        action->setEnabled(!busy);
    }
}

void TFKorinLiveUpdate::AddLog(const QString& text, bool showInLabel)
{
    // Each memo line starts with the wall-clock time down to milliseconds. The label gets the raw
    // text, while the memo gets it with its breaks normalized.
    MemoLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(", ") +
                             ForDisplay(text));
    MemoLog->verticalScrollBar()->setValue(MemoLog->verticalScrollBar()->maximum());
    if (showInLabel) {
        LabelProgessBar->setText(text);
    }
}

void TFKorinLiveUpdate::AddError(const std::exception& error)
{
    const QString message = dynamic_cast<const ELiveUpdateError*>(&error) != nullptr
                                ? static_cast<const ELiveUpdateError&>(error).Message()
                                : QString::fromUtf8(error.what());
    // Produces the header's log form, "Error <class> raised, with message : <message>", for both
    // engine and other exceptions.
    AddLog(QStringLiteral("Error ") + ClassNameOf(error) + QStringLiteral(" raised, with message : ") + message);
}

void TFKorinLiveUpdate::ShowDetails(bool expanded)
{
    // Repeated requests for the current view do nothing; view_ records which layout is shown.
    if (view_ == expanded) {
        return;
    }
    view_ = expanded;
    const bool wasVisible = isVisible();
    PanelLeft->setVisible(expanded);
    PanelLog->setVisible(expanded);
    if (expanded) {
        // Changing window flags hides the window, so it is shown again below only if it was
        // visible before. The expanded view has a normal frame; both views stay on top.
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        // Any minimum size is cleared so the expanded size can be applied.
        setMinimumSize(0, 0);
        resize(ExpandedWidth, ExpandedHeight);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
        resize(CompactWidth, CompactHeight);
    }
    if (wasVisible) {
        show();
    }
    if (expanded) {
        MemoLog->verticalScrollBar()->setValue(MemoLog->verticalScrollBar()->maximum());
    }
    if (layout() != nullptr) {
        layout()->activate();
    }
    // Pending layout and paint events are handled now, because the caller may block on a command
    // right after switching views.
    QCoreApplication::processEvents();
}

void TFKorinLiveUpdate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FormShow runs at most once, and only when RunOnFirstShow is set. The zero-delay timer lets
    // the window finish showing and painting before the long work starts.
    if (RunOnFirstShow && !firstShowDone_) {
        firstShowDone_ = true;
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

bool TFKorinLiveUpdate::eventFilter(QObject* watched, QEvent* event)
{
    // Only the label's button release is handled, and it is consumed; everything else goes to the
    // default filter.
    if (watched == LabelProgessBar && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        LabelProgessBarMouseUp(mouse->button(), mouse->modifiers());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFKorinLiveUpdate::LabelProgessBarMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // Only shift+right-click expands; any other click on the label returns to the compact view.
    // Example: a plain left click collapses an expanded window.
    ShowDetails(button == Qt::RightButton && modifiers.testFlag(Qt::ShiftModifier));
}

void TFKorinLiveUpdate::CheckBoxDebugChange(bool checked)
{
    PanelDebug->setVisible(checked);
    AddLog(checked ? QStringLiteral("Open Debug mode ...") : QStringLiteral("Close Debug mode ..."));
}

// The order matters: a self-update may end this process before anything else happens, the folder
// is set before any command, and relocation mode ends the run without updating.
void TFKorinLiveUpdate::FormShow()
{
    try {
        const TOptions options = ReadOptions(Arguments, ProgramPath);
        const QString backup = options.AppFolder + u'/' + QLatin1String(BackupFileName);
        // SelfUpdate returns true once the new updater has been launched (or its launch attempted)
        // and the end requested, so this instance stops here.
        if (!options.AppFolder.isEmpty() && QFileInfo(backup).isFile() && SelfUpdate(backup)) {
            return;
        }
        autoStart_ = options.AutoStartKorin;
        if (!options.AppFolder.isEmpty()) {
            KorinLiveUpdate.SetAppFolder(options.AppFolder);
        }
        AddLog(QStringLiteral("Settings client on:\r\n  RepositoryURL: ") + KorinLiveUpdate.RepositoryURL() +
               QStringLiteral("\r\n") + QStringLiteral("  AppFolder: ") + KorinLiveUpdate.QuotedAppFolder());

        if (options.AutoRelocate) {
            // Relocation runs only when a former host is configured and the working copy's root
            // still names it. Either way the process ends in this mode; the waits around the end
            // request let pending events run.
            if (!FormerHost.isEmpty() && KorinLiveUpdate.GetRepositoryURL().contains(FormerHost)) {
                KorinLiveUpdate.Relocate();
            }
            Hooks.Wait(250);
            Hooks.RequestEnd();
            Hooks.Wait(250);
            return;
        }

        if (options.AutoUpdate) {
            AddLog(QStringLiteral("Starting with AutoUpdate mode ..."));
            try {
                // ActionCleanupExecute catches and logs its own errors, so a failed cleanup does
                // not stop the update that follows.
                ActionCleanupExecute();
                // A bad end leaves the window open and expanded with the log for the user.
                if (RunLiveUpdate(options.Setup)) {
                    Hooks.RequestEnd();
                    Hooks.Wait(250);
                }
            } catch (const std::exception& error) {
                AddError(error);
            }
        }
    } catch (const std::exception& error) {
        AddError(error);
    }
}

QString TFKorinLiveUpdate::ProbeAddress() const
{
    const QString address = KorinLiveUpdate.RepositoryURL();
    const QUrl url(address);
    QString host = url.host();
    if (url.port() != -1) {
        host += u':' + QString::number(url.port());
    }
    if (host.isEmpty()) {
        return address;
    }
    const qsizetype at = address.indexOf(u'/' + host + QStringLiteral("/korin5/"));
    if (at < 0) {
        return address;
    }
    QString probe = address;
    probe.insert(at + 1, QLatin1String(TLiveUpdate::UserName) + u':' + QLatin1String(TLiveUpdate::Password) + u'@');
    return probe;
}

bool TFKorinLiveUpdate::IsOnline(const QString& address)
{
    QString target = address;
    const QString lower = target.toLower();
    if (!lower.startsWith(QStringLiteral("http://")) && !lower.startsWith(QStringLiteral("https://"))) {
        target = QStringLiteral("http://") + target;
    }
    const QUrl url(target);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    // The probe uses the system's proxy settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("InetURL:/1.0"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The transfer timeout bounds how long the probe can block when the server never answers.
    request.setTransferTimeout(ProbeTimeoutMs);

    QNetworkReply* reply = manager.get(request);
    int status = 0;
    QEventLoop loop;
    // The status line is all that is needed; the body is not waited for.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 401 && status != 407) {
            loop.quit();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        if (status == 0) {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        }
        loop.quit();
    });
    // A reply that already failed emits no further signals, so the loop is entered only while the
    // reply is still pending.
    if (!reply->isFinished()) {
        loop.exec();
    }
    // Aborting drops any body still in transit; the reply is deleted here because the manager that
    // parented it is local to this method.
    reply->abort();
    delete reply;
    return status == 200 || status == 302;
}

bool TFKorinLiveUpdate::IsFolderWritable(const QString& folder)
{
    QString probe = folder;
    if (!probe.endsWith(u'/')) {
        probe += u'/';
    }
    probe += QStringLiteral("~chk.tmp");
    const QByteArray name = QFile::encodeName(probe);
    // O_EXCL makes the creation fail when a file of that name already exists, as well as when the
    // folder refuses writes; the probe file is removed at once on success.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(name.constData());
    return true;
}

QString TFKorinLiveUpdate::GetFileVersion(const QString& path)
{
    const std::optional<TFileVersion> version = ReadFileVersion(path);
    return version ? FormatFileVersion(*version) : QStringLiteral("0.0.0.0");
}

// Replaces everything from the last dot of the file name; a name whose only dot is leading has no
// extension to replace. The extension is appended as given. Example: "/a/x.tar.gz" with ".bck"
// gives "/a/x.tar.bck", and "/a/prog" with "log.txt" gives "/a/proglog.txt".
QString TFKorinLiveUpdate::ChangeFileExt(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString folder = path.left(path.size() - name.size());
    return folder + base + extension;
}

// Returns true only after the delivered updater has replaced the running program, its start was
// attempted and the end was requested; false means this updater carries on normally.
bool TFKorinLiveUpdate::SelfUpdate(const QString& backupPath)
{
    const QString program = ProgramPath;
    const std::optional<TFileVersion> delivered = ReadFileVersion(backupPath);
    const QString oldVersion = GetFileVersion(program);
    const QString previous = ChangeFileExt(program, QStringLiteral(".bck"));
    // An old ".bck" copy is removed first so the rename of the running program to that name can
    // succeed.
    if (QFileInfo::exists(previous)) {
        QFile::remove(previous);
    }
    // A file without a version is no updater (a damaged or foreign file): never install it.
    if (!delivered) {
        AddLog(QStringLiteral("The delivered updater \"") + backupPath +
               QStringLiteral("\" carries no version and is not installed."));
        return false;
    }
    const QString newVersion = FormatFileVersion(*delivered);
    // Equal versions mean the delivered file is already installed, and nothing is done.
    if (newVersion == oldVersion) {
        return false;
    }
    if (!QFile::rename(program, previous)) {
        AddLog(QStringLiteral("Self update failed: cannot rename \"") + program + QStringLiteral("\" to \"") + previous +
               QStringLiteral("\"."));
        return false;
    }
    if (!QFile::copy(backupPath, program)) {
        // When the copy fails, the running program is renamed back so the installation keeps a
        // working updater.
        QFile::rename(previous, program);
        AddLog(QStringLiteral("Self update failed: cannot copy \"") + backupPath + QStringLiteral("\" to \"") + program +
               QStringLiteral("\"."));
        return false;
    }
    // The copy is given owner read and execute plus group and other execute, so the new file can
    // be started below.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner | QFileDevice::ReadOwner |
                                       QFileDevice::ExeGroup | QFileDevice::ExeOther);
    AddLog(QStringLiteral("Self updated from ") + oldVersion + QStringLiteral(" to ") + newVersion);

    // The same parameters are passed on, so the new updater repeats this run's mode.
    const QStringList parameters = Arguments.mid(1);
    QStringList shown;
    for (const QString& parameter : parameters) {
        shown.append(QuoteIfNeeded(parameter));
    }
    AddLog(QStringLiteral("Executing with params: ") + shown.join(u' '));
    // The log is written to a file before ending, because the memo is lost with the process.
    SaveLog(ChangeFileExt(program, QStringLiteral("log.txt")));
    if (!Hooks.StartProgram(program, parameters)) {
        AddLog(QStringLiteral("Could not start \"") + program + QStringLiteral("\"!"));
    }
    hide();
    Hooks.RequestEnd();
    return true;
}

bool TFKorinLiveUpdate::SaveLog(const QString& path)
{
    QFile file(path);
    const QByteArray text = (MemoLog->toPlainText() + u'\n').toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()) {
        AddLog(QStringLiteral("Could not save the log to \"") + path + QStringLiteral("\": ") + file.errorString());
        return false;
    }
    return true;
}

void TFKorinLiveUpdate::LogStatus(const TRevisionStatus& status)
{
    AddLog(QStringLiteral("Revision Status:\r\n  Working Copy: ") + status.WorkingCopyRevision + QStringLiteral("\r\n") +
           QStringLiteral("  Repository: ") + status.RepositoryRevision);
}

// Walks the checks in order. Each check runs only while the state is still good, and the first
// failure fixes the state. Setup mode creates a missing folder, forces an update pass even at
// equal revisions, and still reaches the working-copy step after a failed local check when the
// repository answers.
bool TFKorinLiveUpdate::RunLiveUpdate(bool setup)
{
    TBusy busy(this);
    AddLog(QStringLiteral("Starting LiveUpdate ..."));
    TUpdateState state = TUpdateState::UpToDate;
    // Cleared at the start, so an exception thrown midway leaves no state from an earlier run.
    lastState_.reset();

    const bool reachable = IsOnline(ProbeAddress());
    if (!reachable) {
        AddLog(QStringLiteral("Repository is not on-line! [\"") + KorinLiveUpdate.RepositoryURL() + QStringLiteral("\"]"));
        state = TUpdateState::NotReachable;
    }

    const QString folder = KorinLiveUpdate.AppFolder();
    const QString application = folder + u'/' + QLatin1String(ApplicationFileName);
    if (IsGoodState(state) && !QFileInfo(folder).isDir()) {
        AddLog(QStringLiteral("Korin directory does not exists! [\"") + folder + QStringLiteral("\"]"));
        // FolderMissing and FolderCreated are both outside the good states, so the later local
        // checks are skipped; only the setup branch below can still continue.
        state = TUpdateState::FolderMissing;
        if (setup) {
            if (folder.isEmpty() || !QDir().mkpath(folder)) {
                throw EInOutError(QStringLiteral("Cannot create the installation folder \"%1\".").arg(folder));
            }
            AddLog(QStringLiteral("Created Korin directory. [\"") + folder + QStringLiteral("\"]"));
            state = TUpdateState::FolderCreated;
        }
    }

    QString version;
    if (IsGoodState(state)) {
        if (QFileInfo(application).isFile()) {
            version = GetFileVersion(application);
            AddLog(QStringLiteral("Found \"") + application + QStringLiteral("\" in v.") + version);
        } else {
            AddLog(QStringLiteral("Korin not found in \"") + folder + QStringLiteral("\"!"));
            state = TUpdateState::ApplicationMissing;
        }
    }

    if (IsGoodState(state)) {
        const int major = MajorVersion(version);
        // Only majors 1 to 4 are rejected; a version that reads as 0 (unreadable) passes.
        if (major >= 1 && major <= 4) {
            AddLog(QStringLiteral("Korin version must be at least 5.x! (read=") + version + QStringLiteral(")"));
            state = TUpdateState::ApplicationTooOld;
        }
    }

    if (IsGoodState(state) && !(QFileInfo(folder).isDir() && IsFolderWritable(folder))) {
        AddLog(QStringLiteral("Folder \"") + folder + QStringLiteral("\" is not writeable!\""));
        state = TUpdateState::FolderNotWritable;
    }

    // With setup and a reachable repository, a missing, old or unwritable installation still goes
    // on to checkout or repair.
    if (IsGoodState(state) || (setup && reachable)) {
        if (KorinLiveUpdate.IsWorkingCopy()) {
            std::vector<TRevisionLog> log;
            KorinLiveUpdate.Log(log);
            // The first entry is read below, so an empty log is raised as an error.
            if (log.empty()) {
                throw EXmlContentError(QStringLiteral("The working copy's log is empty."));
            }
            AddLog(QStringLiteral("Last commit: ") + log.front().Msg + QStringLiteral(" (") + log.front().Revision +
                   QStringLiteral(" of ") + log.front().Date + QStringLiteral(")"));
            const TRevisionStatus status = KorinLiveUpdate.Status();
            LogStatus(status);
            // Revisions are compared as texts exactly as the engine reported them.
            if (status.WorkingCopyRevision == status.RepositoryRevision) {
                AddLog(QStringLiteral("No update needed."));
                state = TUpdateState::UpToDate;
                if (setup) {
                    AddLog(QStringLiteral("Checking system..."), true);
                    // In setup mode, the update pass runs even when the revisions are equal.
                    state = TUpdateState::NeedsUpdate;
                }
            } else {
                state = TUpdateState::NeedsUpdate;
            }
        } else {
            state = TUpdateState::NeedsCheckout;
        }
    }

    if (state == TUpdateState::NeedsCheckout || state == TUpdateState::NeedsUpdate) {
        AddLog(QStringLiteral("Getting info from Repository..."));
        // The first query feeds only the log; the progress range comes from the files count of a
        // second query.
        const TUpdateInfo info = KorinLiveUpdate.UpdateInfo();
        const QString date = info.LastDate.isValid()
                                 ? info.LastDate.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                 : QStringLiteral("?");
        AddLog(QStringLiteral("Repository Info:\r\n  RevisionCount: ") + QString::number(info.RevisionCount) +
               QStringLiteral("\r\n") + QStringLiteral("  FoldersCount: ") + QString::number(info.FoldersCount) +
               QStringLiteral("\r\n") + QStringLiteral("  FilesCount: ") + QString::number(info.FilesCount) +
               QStringLiteral("\r\n") + QStringLiteral("  LastVersion: ") + info.LastVersion + QStringLiteral(" on ") +
               date);
        const TUpdateInfo steps = KorinLiveUpdate.UpdateInfo();
        // The range becomes 0 to the files count; each added, updated or restored output line then
        // advances one step.
        ProgressBarMain->setRange(0, std::max(steps.FilesCount, 0));
        ProgressBarMain->setValue(0);
    }

    if (state == TUpdateState::NeedsCheckout) {
        AddLog(QStringLiteral("Starting checkout..."));
        // A checkout is always followed by an update pass, because the state becomes NeedsUpdate.
        AddLog(KorinLiveUpdate.Checkout());
        state = TUpdateState::NeedsUpdate;
    }

    if (state == TUpdateState::NeedsUpdate) {
        AddLog(QStringLiteral("Starting update..."));
        AddLog(KorinLiveUpdate.Update());
    }

    // The final revision comparison runs only for good states; a mismatch turns the run into a
    // failure.
    if (IsGoodState(state)) {
        const TRevisionStatus status = KorinLiveUpdate.Status();
        LogStatus(status);
        if (status.WorkingCopyRevision != status.RepositoryRevision) {
            state = TUpdateState::RevisionsDiffer;
            AddLog(QStringLiteral("The revisions are not equal, unknown error!"));
        }
    }

    lastState_ = state;
    if (IsGoodState(state)) {
        GoodEnd(application);
        return true;
    }
    BadEnd();
    return false;
}

void TFKorinLiveUpdate::GoodEnd(const QString& applicationPath)
{
    // An empty range (for example 0 to 0 when no files were counted) is widened so the bar can
    // show as full.
    if (ProgressBarMain->maximum() <= ProgressBarMain->minimum()) {
        ProgressBarMain->setRange(0, 1);
    }
    ProgressBarMain->setValue(ProgressBarMain->maximum());
    // Repainted at once, because the window closes in the same call before the event loop runs
    // again.
    PanelProgressBar->repaint();
    AddLog(QStringLiteral("LiveUpdate is complete successfully."), true);
    if (autoStart_) {
        AddLog(QStringLiteral("Starting \"") + applicationPath + QStringLiteral("\"..."));
        if (!Hooks.StartProgram(applicationPath, {})) {
            AddLog(QStringLiteral("Could not start \"") + applicationPath + QStringLiteral("\"!"));
        }
    }
    AddLog(QStringLiteral("Closing LiveUpdate."));
    close();
    QCoreApplication::processEvents();
    // The pause after starting the application lets it come up before the updater's process ends.
    if (autoStart_) {
        Hooks.Wait(2000);
    }
}

void TFKorinLiveUpdate::BadEnd()
{
    AddLog(QStringLiteral("LiveUpdate is complete with errors!"));
    // The log goes next to the program as "<name>.log.txt" and is opened in a viewer only when the
    // save succeeded.
    const QString logFile = ChangeFileExt(ProgramPath, QStringLiteral(".log.txt"));
    if (SaveLog(logFile)) {
        Hooks.OpenDocument(logFile);
    }
    // Expanding puts the log and debug buttons in front of the user.
    ShowDetails(true);
    LabelProgessBar->setText(QStringLiteral("Error during update!"));
}

QString TFKorinLiveUpdate::RelativeOutputPath(const QString& path) const
{
    // Both kinds of quotes are stripped from the path and the folder, and trailing slashes are
    // trimmed from the folder, keeping at least one character. Example: folder "/opt/app/" and
    // path "/opt/app/bin/x" give "bin/x". Paths outside the folder stay whole.
    QString relative = path.trimmed();
    relative.remove(u'"');
    relative.remove(u'\'');
    QString folder = KorinLiveUpdate.AppFolder();
    folder.remove(u'"');
    folder.remove(u'\'');
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    if (relative.startsWith(folder + u'/')) {
        relative = relative.mid(folder.size() + 1);
    }
    return relative;
}

void TFKorinLiveUpdate::AdvanceProgress(const QString& label)
{
    // The bar stops at its maximum, because output lines can outnumber the counted files.
    if (ProgressBarMain->value() < ProgressBarMain->maximum()) {
        ProgressBarMain->setValue(ProgressBarMain->value() + 1);
    }
    LabelProgessBar->setText(label);
    PanelProgressBar->repaint();
}

void TFKorinLiveUpdate::KorinLiveUpdateShellEvent(TLiveUpdate* /*Sender*/, const QString& aLine)
{
    // One output chunk can hold several lines, so it is split on any run of CR and LF characters.
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    for (const QString& line : aLine.split(lineBreaks, Qt::SkipEmptyParts)) {
        // The markers are matched anywhere in the line, but the offsets assume they start it.
        // Example: "Restored 'x'" gives " 'x'" after mid(8), and RelativeOutputPath trims that to
        // "x".
        if (line.contains(QStringLiteral("A    "))) {
            AdvanceProgress(QStringLiteral("Downloading \"") + RelativeOutputPath(line.mid(4)) + QStringLiteral("\"..."));
        } else if (line.contains(QStringLiteral("U    "))) {
            AdvanceProgress(QStringLiteral("Updating \"") + RelativeOutputPath(line.mid(4)) + QStringLiteral("\"..."));
        } else if (line.contains(QStringLiteral("Restored "))) {
            AdvanceProgress(QStringLiteral("Restoring \"") + RelativeOutputPath(line.mid(8)) + QStringLiteral("\"..."));
        }
    }
}

void TFKorinLiveUpdate::ActionLiveUpdate2Execute()
{
    // Clicks that arrive while another operation is processing events are dropped, not queued.
    if (IsBusy()) {
        return;
    }
    try {
        // Unlike an automatic run, a failure raised here is only logged; the window stays as it
        // is.
        RunLiveUpdate(false);
    } catch (const std::exception& error) {
        AddError(error);
    }
}

void TFKorinLiveUpdate::ActionCheckoutExecute()
{
    if (IsBusy()) {
        return;
    }
    // The guard disables every action until the command returns, including on error, since the
    // catch is inside its scope.
    TBusy busy(this);
    AddLog(QStringLiteral("DEBUG: Checkout..."));
    try {
        AddLog(KorinLiveUpdate.Checkout());
    } catch (const std::exception& error) {
        AddError(error);
    }
    AddLog(QStringLiteral("DEBUG: Checkout complete."));
}

void TFKorinLiveUpdate::ActionUpdateExecute()
{
    if (IsBusy()) {
        return;
    }
    TBusy busy(this);
    AddLog(QStringLiteral("DEBUG: Update..."));
    try {
        AddLog(KorinLiveUpdate.Update());
    } catch (const std::exception& error) {
        AddError(error);
    }
    AddLog(QStringLiteral("DEBUG: Update complete."));
}

void TFKorinLiveUpdate::ActionResetExecute()
{
    if (IsBusy()) {
        return;
    }
    TBusy busy(this);
    AddLog(QStringLiteral("DEBUG: Reset..."));
    try {
        AddLog(KorinLiveUpdate.Reset());
    } catch (const std::exception& error) {
        AddError(error);
    }
    AddLog(QStringLiteral("DEBUG: Reset complete."));
}

void TFKorinLiveUpdate::ActionCleanupExecute()
{
    if (IsBusy()) {
        return;
    }
    TBusy busy(this);
    try {
        // A working copy still pointing at the former host is relocated before cleanup, and any
        // error stops the cleanup.
        if (!FormerHost.isEmpty() && KorinLiveUpdate.GetRepositoryURL().contains(FormerHost)) {
            AddLog(QStringLiteral("DEBUG: Relocate..."));
            AddLog(KorinLiveUpdate.Relocate());
        }
        AddLog(QStringLiteral("DEBUG: Cleanup..."));
        AddLog(KorinLiveUpdate.Cleanup());
    } catch (const std::exception& error) {
        AddError(error);
    }
    AddLog(QStringLiteral("DEBUG: Cleanup complete."));
}

void TFKorinLiveUpdate::ActionLogExecute()
{
    if (IsBusy()) {
        return;
    }
    TBusy busy(this);
    try {
        AddLog(QStringLiteral("DEBUG: Log..."));
        std::vector<TRevisionLog> log;
        KorinLiveUpdate.Log(log);
        for (const TRevisionLog& entry : log) {
            // The LF CR separators become single line breaks in the memo through ForDisplay.
            AddLog(QStringLiteral("  Revision: ") + entry.Revision + QStringLiteral("\n\r") + QStringLiteral("  Author: ") +
                   entry.Author + QStringLiteral("\n\r") + QStringLiteral("  Message: ") + entry.Msg);
        }
    } catch (const std::exception& error) {
        AddError(error);
    }
}

void TFKorinLiveUpdate::ActionStatusExecute()
{
    if (IsBusy()) {
        return;
    }
    TBusy busy(this);
    try {
        AddLog(QStringLiteral("DEBUG: Status..."));
        const TRevisionStatus status = KorinLiveUpdate.Status();
        AddLog(QStringLiteral("  Working Copy Revision: ") + status.WorkingCopyRevision + QStringLiteral("\n\r") +
               QStringLiteral("  Repository Revision: ") + status.RepositoryRevision);
        // Revisions are compared as texts, as in RunLiveUpdate.
        AddLog(status.WorkingCopyRevision == status.RepositoryRevision ? QStringLiteral("No update needed")
                                                                       : QStringLiteral("Update needed"));
        AddLog(QStringLiteral("DEBUG: Status complete."));
    } catch (const std::exception& error) {
        AddError(error);
    }
}

void TFKorinLiveUpdate::ActionSaveLogExecute()
{
    try {
        // The log is saved next to the program with "log.txt" appended as ChangeFileExt gives it,
        // then opened only when the save succeeded.
        const QString path = ChangeFileExt(ProgramPath, QStringLiteral("log.txt"));
        if (SaveLog(path)) {
            Hooks.OpenDocument(path);
        }
    } catch (const std::exception& error) {
        AddError(error);
    }
}
