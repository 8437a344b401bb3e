#include "tests/updater/updater_test_support.h"
#include "updater/UMain.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using updater_testing::JournalEntries;
using updater_testing::ReadText;
using updater_testing::SharedServer;
using updater_testing::TCommitFile;
using updater_testing::TTempFolder;

namespace fs = std::filesystem;

namespace {

std::string S(const QString& text)
{
    return text.toStdString();
}

// The window as the updater program builds it, with every outside effect recorded and its
// program file placed in "<temp>/app/lu/KorinLiveUpdate".
class UpdaterWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.RunOnFirstShow = false;
        window.ProgramPath = folder.Q("app/lu/KorinLiveUpdate");
        window.Hooks.OpenDocument = [this](const QString& path) { opened.append(path); };
        window.Hooks.StartProgram = [this](const QString& program, const QStringList& arguments) {
            started.append(QStringList{program} + arguments);
            return true;
        };
        window.Hooks.RequestEnd = [this] { ++endRequests; };
        window.Hooks.Wait = [this](int milliseconds) { waits.append(milliseconds); };
        window.KorinLiveUpdate.ProgramFolder = folder.Q("app/lu");
    }

    void UseServer()
    {
        SharedServer()->Repository().Reset();
        window.KorinLiveUpdate.SetRepositoryURL(QString::fromStdString(SharedServer()->Url()));
    }

    void Run(const QStringList& options)
    {
        window.Arguments = QStringList{window.ProgramPath} + options;
        window.FormShow();
    }

    QString AppOption() const { return QStringLiteral("-AppFolder=") + folder.Q("app"); }
    QString Memo() const { return window.MemoLog->toPlainText(); }
    bool MemoHas(const char* text) const { return Memo().contains(QString::fromUtf8(text)); }

    int JournalCount(const char* command) const
    {
        int count = 0;
        for (const std::string& entry : JournalEntries(folder.Journal())) {
            count += entry.find(std::string("tkwFarnoce --non-interactive --trust-server-cert-failures "
                                            "unknown-ca,cn-mismatch,expired,not-yet-valid,other ") +
                                command) != std::string::npos;
        }
        return count;
    }

    // A release holding the application (version 5) and a few files.
    void CommitFirstRelease()
    {
        SharedServer()->Repository().Commit({{"korinapp", {}, KORIN_TEST_APP_V5},
                                             {"data/one.txt", "one", {}},
                                             {"data/two.txt", "two", {}}},
                                            "5.0.0.1 [00003-00001] first release");
    }

    TTempFolder folder;
    TFKorinLiveUpdate window;
    QStringList opened;
    QList<QStringList> started;
    int endRequests = 0;
    QList<int> waits;
};

} // namespace

TEST_F(UpdaterWindow, WithoutOptionsNothingRunsAndTheStripShowsInit)
{
    Run({});
    EXPECT_EQ(S(window.LabelProgessBar->text()), "Init LiveUpdate ...");
    EXPECT_FALSE(window.IsExpanded());
    EXPECT_EQ(window.size(), QSize(417, 28));
    EXPECT_TRUE(MemoHas("Settings client on:\n  RepositoryURL: http://release.korin-updates.example/korin5/"));
    EXPECT_FALSE(MemoHas("Starting"));
    EXPECT_FALSE(fs::exists(folder.Journal()));
    EXPECT_EQ(endRequests, 0);
}

TEST_F(UpdaterWindow, SetupRunOnAMissingFolderChecksOutAndEndsGood)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    CommitFirstRelease();
    window.show();

    Run({QStringLiteral("-AutoUpdate=Yes"), QStringLiteral("-Setup=Yes"), AppOption()});

    EXPECT_TRUE(MemoHas("Starting with AutoUpdate mode ...")) << S(Memo());
    EXPECT_TRUE(MemoHas("Korin directory does not exists! [\"")) << S(Memo());
    EXPECT_TRUE(MemoHas("Created Korin directory. [\"")) << S(Memo());
    EXPECT_TRUE(MemoHas("Starting checkout...")) << S(Memo());
    EXPECT_TRUE(MemoHas("Repository Info:\n  RevisionCount: 1\n  FoldersCount: 1\n  FilesCount: 3\n"
                        "  LastVersion: 5.0.0.1 on ")) << S(Memo());
    EXPECT_TRUE(MemoHas("Revision Status:\n  Working Copy: 1\n  Repository: 1")) << S(Memo());
    EXPECT_TRUE(MemoHas("LiveUpdate is complete successfully.")) << S(Memo());
    EXPECT_EQ(window.LastState(), TUpdateState::NeedsUpdate);
    EXPECT_TRUE(fs::exists(folder.path() / "app/korinapp"));
    EXPECT_TRUE(fs::exists(folder.path() / "app/data/two.txt"));
    EXPECT_EQ(window.ProgressBarMain->maximum(), 3);
    EXPECT_EQ(window.ProgressBarMain->value(), 3);
    EXPECT_FALSE(window.isVisible()); // closed after the good end
    EXPECT_EQ(endRequests, 1);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(JournalCount("co "), 1);
}

TEST_F(UpdaterWindow, LaterRunUpdatesCountsTheFilesAndStartsTheApplication)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    CommitFirstRelease();
    window.KorinLiveUpdate.SetAppFolder(folder.Q("app"));
    window.KorinLiveUpdate.Checkout();
    SharedServer()->Repository().Commit({{"data/three.txt", "3", {}}, {"data/one.txt", "1!", {}}},
                                        "5.0.0.2 [00002-00000] second release");
    SharedServer()->Repository().Commit({{"extra/four.txt", "4", {}}}, "5.0.0.3 [00001-00001] third release");

    Run({QStringLiteral("-AutoUpdate=Yes"), AppOption(), QStringLiteral("-AutoStartKorin=Yes")});

    EXPECT_TRUE(MemoHas("Revision Status:\n  Working Copy: 1\n  Repository: 3")) << S(Memo());
    EXPECT_TRUE(MemoHas("RevisionCount: 2\n  FoldersCount: 1\n  FilesCount: 3\n  LastVersion: 5.0.0.3 on "))
        << S(Memo());
    EXPECT_TRUE(MemoHas("Starting update...")) << S(Memo());
    EXPECT_FALSE(MemoHas("Starting checkout...")) << S(Memo());
    EXPECT_TRUE(MemoHas("Revision Status:\n  Working Copy: 3\n  Repository: 3")) << S(Memo());
    EXPECT_TRUE(fs::exists(folder.path() / "app/extra/four.txt"));
    EXPECT_EQ(window.ProgressBarMain->maximum(), 3);
    const QString application = folder.Q("app/korinapp");
    EXPECT_TRUE(MemoHas("Starting \"")) << S(Memo());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], QStringList{application});
    EXPECT_EQ(waits.count(2000), 1);
    EXPECT_EQ(endRequests, 1);
    EXPECT_EQ(JournalCount("up "), 1);

    // The expanded view after an update, kept as an artefact of the test run.
    window.show();
    window.ShowDetails(true);
    window.CheckBoxDebug->setChecked(true);
    QCoreApplication::processEvents();
    const fs::path artifacts = KORIN_TEST_ARTIFACTS;
    fs::create_directories(artifacts);
    const fs::path screenshot = artifacts / "updater-expanded.png";
    ASSERT_TRUE(window.grab().save(QString::fromStdString(screenshot.string())));
    EXPECT_GT(fs::file_size(screenshot), 1000u);
}

TEST_F(UpdaterWindow, UpToDateWorkingCopyNeedsNoUpdateUnlessInSetupMode)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    CommitFirstRelease();
    window.KorinLiveUpdate.SetAppFolder(folder.Q("app"));
    window.KorinLiveUpdate.Checkout();

    window.ActionLiveUpdate2->trigger();
    EXPECT_TRUE(MemoHas("Last commit: 5.0.0.1 [00003-00001] first release (1 of ")) << S(Memo());
    EXPECT_TRUE(MemoHas("No update needed.")) << S(Memo());
    EXPECT_TRUE(MemoHas("LiveUpdate is complete successfully.")) << S(Memo());
    EXPECT_EQ(window.LastState(), TUpdateState::UpToDate);
    EXPECT_EQ(JournalCount("up "), 0);
    EXPECT_EQ(JournalCount("log --xml https"), 0);

    EXPECT_TRUE(window.RunLiveUpdate(true));
    EXPECT_TRUE(MemoHas("Checking system...")) << S(Memo());
    EXPECT_EQ(window.LastState(), TUpdateState::NeedsUpdate);
    EXPECT_EQ(JournalCount("up "), 1);
}

TEST_F(UpdaterWindow, UnreachableRepositoryRunsNoWorkingCopyCommandAndEndsBad)
{
    window.KorinLiveUpdate.SetRepositoryURL(
        QStringLiteral("http://127.0.0.1:%1/korin5/").arg(updater_testing::FreeLoopbackPort()));
    window.KorinLiveUpdate.SetAppFolder(folder.Q("app"));
    window.show();

    for (const bool setup : {false, true}) {
        EXPECT_FALSE(window.RunLiveUpdate(setup));
        EXPECT_EQ(window.LastState(), TUpdateState::NotReachable);
    }
    EXPECT_TRUE(MemoHas("Repository is not on-line! [\"http://127.0.0.1:")) << S(Memo());
    EXPECT_FALSE(MemoHas("korin:tkwFarnoce")) << S(Memo());
    EXPECT_FALSE(fs::exists(folder.Journal()));
    EXPECT_FALSE(fs::exists(folder.path() / "app"));

    // The bad end: log saved beside the program and opened, view expanded, label set.
    EXPECT_TRUE(MemoHas("LiveUpdate is complete with errors!"));
    const fs::path log = folder.path() / "app/lu/KorinLiveUpdate.log.txt";
    ASSERT_EQ(opened.size(), 0) << "the program folder does not exist yet";
    fs::create_directories(log.parent_path());
    EXPECT_FALSE(window.RunLiveUpdate(false));
    ASSERT_EQ(opened, QStringList{QString::fromStdString(log.string())});
    EXPECT_NE(ReadText(log).find("Repository is not on-line!"), std::string::npos);
    EXPECT_TRUE(window.IsExpanded());
    EXPECT_EQ(window.size(), QSize(627, 204));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(S(window.LabelProgessBar->text()), "Error during update!");
    EXPECT_EQ(endRequests, 0);
}

TEST_F(UpdaterWindow, LocalChecksDecideTheState)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    SharedServer()->Repository().Commit({{"data/one.txt", "one", {}}}, "5.0.0.1 [00001-00001] first release");
    window.KorinLiveUpdate.SetAppFolder(folder.Q("app"));
    window.KorinLiveUpdate.Checkout();

    const struct {
        const char* application;
        TUpdateState state;
        const char* message;
    } cases[] = {
        {nullptr, TUpdateState::ApplicationMissing, "Korin not found in \""},
        {KORIN_TEST_APP_V4, TUpdateState::ApplicationTooOld, "Korin version must be at least 5.x! (read=4.2.0.7)"},
        {KORIN_TEST_APP_V5, TUpdateState::UpToDate, "\" in v.5.1.0.0"},
        {KORIN_TEST_APP_V10, TUpdateState::UpToDate, "\" in v.10.0.3.1"},
    };
    for (const auto& c : cases) {
        window.MemoLog->clear();
        fs::remove(folder.path() / "app/korinapp");
        if (c.application != nullptr) {
            fs::copy_file(c.application, folder.path() / "app/korinapp");
        }
        EXPECT_EQ(window.RunLiveUpdate(false), IsGoodState(c.state)) << c.message;
        EXPECT_EQ(window.LastState(), c.state) << c.message;
        EXPECT_TRUE(MemoHas(c.message)) << S(Memo());
    }

    // Without "-Setup" a missing folder ends bad after its message, and is not created.
    window.MemoLog->clear();
    window.KorinLiveUpdate.SetAppFolder(folder.Q("elsewhere"));
    EXPECT_FALSE(window.RunLiveUpdate(false));
    EXPECT_EQ(window.LastState(), TUpdateState::FolderMissing);
    EXPECT_TRUE(MemoHas("Korin directory does not exists! [\"")) << S(Memo());
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
}

TEST(UpdaterFolders, WriteProbe)
{
    TTempFolder folder;
    EXPECT_TRUE(TFKorinLiveUpdate::IsFolderWritable(folder.Q()));
    EXPECT_TRUE(TFKorinLiveUpdate::IsFolderWritable(folder.Q() + u'/'));
    EXPECT_FALSE(fs::exists(folder.path() / "~chk.tmp"));
    EXPECT_FALSE(TFKorinLiveUpdate::IsFolderWritable(folder.Q("missing")));
    EXPECT_FALSE(TFKorinLiveUpdate::IsFolderWritable(QStringLiteral("/proc")));
    if (geteuid() != 0) {
        fs::create_directories(folder.path() / "locked");
        fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(TFKorinLiveUpdate::IsFolderWritable(folder.Q("locked")));
        fs::permissions(folder.path() / "locked", fs::perms::owner_all);
    }
}

TEST_F(UpdaterWindow, AutomaticUpdateNeedsTheExactValueYes)
{
    // An unreachable repository keeps a triggered run short.
    window.KorinLiveUpdate.SetRepositoryURL(
        QStringLiteral("http://127.0.0.1:%1/korin5/").arg(updater_testing::FreeLoopbackPort()));
    const struct {
        const char* option;
        bool runs;
    } cases[] = {
        {"-AutoUpdate=yes", false},
        {"-AutoUpdate=YES", false},
        {"-AutoUpdate", false},
        {"-autoupdate=Yes", true},
        {"-AUTOUPDATE=Yes", true},
    };
    for (const auto& c : cases) {
        window.MemoLog->clear();
        Run({QString::fromUtf8(c.option), AppOption()});
        EXPECT_EQ(MemoHas("Starting with AutoUpdate mode ..."), c.runs) << c.option;
        EXPECT_EQ(MemoHas("Starting LiveUpdate ..."), c.runs) << c.option;
    }
}

TEST_F(UpdaterWindow, SelfUpdateOnlyWhenTheDeliveredUpdaterDiffers)
{
    const fs::path program = folder.path() / "app/lu/KorinLiveUpdate";
    const fs::path backup = folder.path() / "app/KorinLiveUpdate.backup";
    const fs::path previous = folder.path() / "app/lu/KorinLiveUpdate.bck";
    fs::create_directories(program.parent_path());
    fs::copy_file(KORIN_TEST_UPDATER, program);
    const QStringList options{QStringLiteral("-AutoStartKorin=Yes"), AppOption()};

    // Same version: nothing is replaced, the backup stays, a stale previous copy goes.
    fs::copy_file(KORIN_TEST_UPDATER, backup);
    folder.write("app/lu/KorinLiveUpdate.bck", "stale");
    Run(options);
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_EQ(S(TFKorinLiveUpdate::GetFileVersion(QString::fromStdString(program.string()))), KORIN_TEST_UPDATER_VERSION);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(MemoHas("Self updated"));

    // A delivered file without a version is never installed.
    fs::remove(backup);
    folder.write("app/KorinLiveUpdate.backup", "#!/bin/sh\n");
    Run(options);
    EXPECT_TRUE(MemoHas("carries no version and is not installed")) << S(Memo());
    EXPECT_TRUE(started.isEmpty());

    // A different version replaces this program and starts it with the same options.
    fs::remove(backup);
    fs::copy_file(KORIN_TEST_UPDATER_NEXT, backup);
    window.MemoLog->clear();
    Run(options);
    EXPECT_EQ(S(TFKorinLiveUpdate::GetFileVersion(QString::fromStdString(program.string()))),
              KORIN_TEST_UPDATER_NEXT_VERSION);
    EXPECT_EQ(S(TFKorinLiveUpdate::GetFileVersion(QString::fromStdString(previous.string()))),
              KORIN_TEST_UPDATER_VERSION);
    EXPECT_TRUE(fs::exists(backup));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], QStringList{QString::fromStdString(program.string())} + options);
    EXPECT_EQ(endRequests, 1);
    EXPECT_FALSE(MemoHas("Settings client on")) << "no further options after a self-update";
    const std::string saved = ReadText(folder.path() / "app/lu/KorinLiveUpdatelog.txt");
    EXPECT_NE(saved.find(std::string("Self updated from ") + KORIN_TEST_UPDATER_VERSION + " to " +
                         KORIN_TEST_UPDATER_NEXT_VERSION),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("Executing with params: -AutoStartKorin=Yes -AppFolder="), std::string::npos) << saved;
}

TEST_F(UpdaterWindow, AutoRelocateMovesAWorkingCopyOffTheFormerServer)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    CommitFirstRelease();
    window.FormerHost = QStringLiteral("127.0.0.2");
    window.KorinLiveUpdate.SetRepositoryURL(QString::fromStdString(SharedServer()->Url("127.0.0.2")));
    window.KorinLiveUpdate.SetAppFolder(folder.Q("app"));
    window.KorinLiveUpdate.Checkout();
    window.KorinLiveUpdate.SetRepositoryURL(QString::fromStdString(SharedServer()->Url()));

    Run({QStringLiteral("-AutoRelocate=Yes"), AppOption()});

    EXPECT_EQ(S(window.KorinLiveUpdate.GetRepositoryURL()) + "/", SharedServer()->Url());
    EXPECT_EQ(endRequests, 1);
    EXPECT_EQ(waits, (QList<int>{250, 250}));
    EXPECT_EQ(JournalCount("relocate "), 1);

    // Already on the current server: nothing to relocate.
    Run({QStringLiteral("-AutoRelocate=Yes"), AppOption()});
    EXPECT_EQ(JournalCount("relocate "), 1);
}

TEST_F(UpdaterWindow, DebugButtonsRunSingleCommands)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    CommitFirstRelease();
    window.KorinLiveUpdate.SetAppFolder(folder.Q("app"));
    fs::create_directories(folder.path() / "app/lu");

    window.CheckBoxDebug->setChecked(true);
    EXPECT_TRUE(MemoHas("Open Debug mode ..."));
    window.ActionCheckout->trigger();
    window.ActionStatus->trigger();
    window.ActionLog->trigger();
    window.ActionUpdate->trigger();
    window.ActionCleanup->trigger();
    window.ActionReset->trigger();
    window.ActionSaveLog->trigger();
    window.CheckBoxDebug->setChecked(false);

    for (const char* text : {"DEBUG: Checkout...", "DEBUG: Checkout complete.", "  Working Copy Revision: 1\n  Repository Revision: 1",
                             "No update needed", "DEBUG: Status complete.", "DEBUG: Log...", "  Revision: 1\n  Author: ",
                             "  Message: 5.0.0.1 [00003-00001] first release", "DEBUG: Update complete.",
                             "DEBUG: Cleanup...", "Working copy successfully cleaned up", "DEBUG: Cleanup complete.",
                             "Environment succesfully reset", "DEBUG: Reset complete.", "Close Debug mode ..."}) {
        EXPECT_TRUE(MemoHas(text)) << text << "\n" << S(Memo());
    }
    const QString saved = folder.Q("app/lu/KorinLiveUpdatelog.txt");
    EXPECT_EQ(opened, QStringList{saved});
    EXPECT_NE(ReadText(saved.toStdString()).find("DEBUG: Reset complete."), std::string::npos);

    // An engine failure becomes an error line.
    window.KorinLiveUpdate.SetAppFolder(folder.Q("nowhere"));
    window.ActionStatus->trigger();
    EXPECT_TRUE(MemoHas("Error EXmlParseError raised, with message : ")) << S(Memo());
}

TEST_F(UpdaterWindow, ButtonsAreDisabledWhileACommandRuns)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    CommitFirstRelease();
    window.KorinLiveUpdate.SetAppFolder(folder.Q("app"));
    bool enabledDuringRun = true;
    int journalBefore = 0;
    QTimer::singleShot(0, [&] {
        enabledDuringRun = window.ActionCheckout->isEnabled() || window.ActionLiveUpdate2->isEnabled();
        journalBefore = static_cast<int>(JournalEntries(folder.Journal()).size());
        window.ActionCheckout->trigger(); // ignored
    });
    window.ActionCheckout->trigger();
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_EQ(journalBefore, 0);
    EXPECT_EQ(JournalCount("co "), 1);
    EXPECT_TRUE(window.ActionCheckout->isEnabled());
}

TEST_F(UpdaterWindow, ViewFollowsClicksOnTheStripAndProgressFollowsTheOutput)
{
    const auto release = [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), button, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(window.LabelProgessBar, &event);
    };
    window.show();
    release(Qt::RightButton, Qt::NoModifier);
    EXPECT_FALSE(window.IsExpanded());
    release(Qt::RightButton, Qt::ShiftModifier);
    EXPECT_TRUE(window.IsExpanded());
    EXPECT_TRUE(window.PanelLeft->isVisible());
    EXPECT_TRUE(window.PanelLog->isVisible());
    EXPECT_FALSE(window.PanelDebug->isVisible());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    release(Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_FALSE(window.IsExpanded());
    EXPECT_FALSE(window.PanelLeft->isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    window.KorinLiveUpdate.SetAppFolder(QStringLiteral("/opt/korin"));
    window.ProgressBarMain->setRange(0, 3);
    window.ProgressBarMain->setValue(0);
    const struct {
        const char* chunk;
        int value;
        const char* label;
    } cases[] = {
        {"Updating '/opt/korin':\nA    /opt/korin/data/new file.txt\n", 1, "Downloading \"data/new file.txt\"..."},
        {"U    /opt/korin/korinapp\nUpdated to revision 4.\n", 2, "Updating \"korinapp\"..."},
        {"Restored '/opt/korin/lib/x.so'\n", 3, "Restoring \"lib/x.so\"..."},
        {"A    /opt/korin/beyond/the/maximum\n", 3, "Downloading \"beyond/the/maximum\"..."},
        {"At revision 4.\n", 3, "Downloading \"beyond/the/maximum\"..."},
    };
    for (const auto& c : cases) {
        window.KorinLiveUpdateShellEvent(&window.KorinLiveUpdate, QString::fromUtf8(c.chunk));
        EXPECT_EQ(window.ProgressBarMain->value(), c.value) << c.chunk;
        EXPECT_EQ(S(window.LabelProgessBar->text()), c.label) << c.chunk;
    }
}

TEST_F(UpdaterWindow, ProbeCarriesTheBuiltInCredentials)
{
    REQUIRE_SVN_HTTP_SERVER();
    UseServer();
    const QString url = QString::fromStdString(SharedServer()->Url());
    EXPECT_EQ(S(window.ProbeAddress()),
              "http://korin:tkwFarnoce@127.0.0.1:" + std::to_string(SharedServer()->Port()) + "/korin5/");
    EXPECT_TRUE(window.IsOnline(window.ProbeAddress()));
    EXPECT_TRUE(window.IsOnline(window.ProbeAddress().mid(7))); // "http://" is added
    EXPECT_FALSE(window.IsOnline(url)) << "the repository answers 401 without credentials";
    EXPECT_FALSE(window.IsOnline(QStringLiteral("http://korin:tkwFarnoce@127.0.0.1:%1/elsewhere/")
                                     .arg(SharedServer()->Port())));
}

TEST(UpdaterProbe, OnlyStatus200Or302CountsAsReachable)
{
    int status = 0;
    QByteArray request;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
            request += socket->readAll();
            if (request.contains("\r\n\r\n")) {
                socket->write("HTTP/1.1 " + QByteArray::number(status) +
                              " Status\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    TFKorinLiveUpdate window;
    window.RunOnFirstShow = false;
    const QString address = QStringLiteral("127.0.0.1:%1/korin5/").arg(server.serverPort());
    const struct {
        int status;
        bool reachable;
    } cases[] = {{200, true}, {302, true}, {301, false}, {404, false}, {500, false}, {204, false}};
    for (const auto& c : cases) {
        status = c.status;
        request.clear();
        EXPECT_EQ(window.IsOnline(address), c.reachable) << c.status;
        EXPECT_TRUE(request.startsWith("GET /korin5/ HTTP/1.1")) << request.toStdString();
        EXPECT_TRUE(request.contains("User-Agent: InetURL:/1.0")) << request.toStdString();
    }
}
