/*
 * Tests TLiveUpdate in two fixtures. LiveUpdateEngine runs the real client against a local
 * repository reached by file URL. It checks checkout, status, update, the logs, cleanup,
 * relocation, reset, the command journal and which client program is chosen. LiveUpdateParsing
 * puts a shell script at the client's place under the program folder, and the script prints
 * prepared info and log XML. That lets tests drive exactly how UpdateInfo parses release messages
 * and which errors malformed answers raise. Each fixture owns a temporary folder that holds the
 * program folder "lu" and the app folder.
 */
#include "tests/updater/updater_test_support.h"
#include "updater/ULiveUpdate2/ULiveUpdate2.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>

using updater_testing::JournalEntries;
using updater_testing::ReadText;
using updater_testing::TSvnRepository;
using updater_testing::TTempFolder;
using updater_testing::WriteScript;

namespace fs = std::filesystem;

namespace {

// Converts Qt text to a UTF-8 std::string so that gtest prints readable values in failure
// messages.
std::string S(const QString& text)
{
    return text.toStdString();
}

class LiveUpdateEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test before the repository is touched when client programs are missing. Reset
        // then gives each test an empty repository.
        const std::string missing = updater_testing::MissingClientPrograms();
        if (!missing.empty()) {
            GTEST_SKIP() << "missing " << missing << " (package subversion, installed by scripts/install-deps)";
        }
        repository.Reset();
        engine.ProgramFolder = folder.Q("lu");
        engine.SetRepositoryURL(QString::fromStdString(repository.FileUrl()));
        // The app folder name contains a space and a non-ASCII letter, to check that quoting and
        // encoding reach the client intact.
        engine.SetAppFolder(folder.Q("my äpp"));
    }

    TTempFolder folder;
    // Declared after folder, so the repository path is built from a temporary folder that already
    // exists.
    TSvnRepository repository{folder.path() / "repository"};
    TLiveUpdate engine;
};

} // namespace

TEST_F(LiveUpdateEngine, FolderThatIsNoWorkingCopyIsAnsweredWithoutError)
{
    // Both a missing folder and an existing empty one must give the not-a-working-copy answers
    // instead of an error.
    for (const bool exists : {false, true}) {
        if (exists) {
            fs::create_directories(folder.path() / "my äpp");
        }
        EXPECT_FALSE(engine.IsWorkingCopy()) << exists;
        EXPECT_EQ(S(engine.GetWorkingCopyRevision()), "0") << exists;
        EXPECT_EQ(S(engine.GetRepositoryURL()), "") << exists;
    }
}

TEST_F(LiveUpdateEngine, WorkingCopyOfANeverCommittedRepositoryIsAtRevisionZero)
{
    engine.Checkout();
    EXPECT_TRUE(engine.IsWorkingCopy());
    EXPECT_EQ(S(engine.GetWorkingCopyRevision()), "0");
    const TRevisionStatus status = engine.Status();
    EXPECT_EQ(S(status.WorkingCopyRevision), "0");
    EXPECT_EQ(S(status.RepositoryRevision), "0");
    const TUpdateInfo info = engine.UpdateInfo();
    EXPECT_EQ(info.RevisionCount, 0);
    EXPECT_EQ(info.FilesCount, 0);
    // Without any release message there is no version to read, so LastVersion holds the "?.?.?.?"
    // placeholder and LastDate is invalid.
    EXPECT_EQ(S(info.LastVersion), "?.?.?.?");
    EXPECT_FALSE(info.LastDate.isValid());
}

TEST_F(LiveUpdateEngine, CheckoutStatusUpdateInfoAndUpdateFollowTheRepository)
{
    repository.Commit({{"a.txt", "a", {}}, {"bin/b.txt", "b", {}}}, "5.0.0.1 [00002-00001] first release");

    const QString checkout = engine.Checkout();
    // Checkout output begins with CR LF, followed by the client's "A" lines for the added paths.
    EXPECT_TRUE(checkout.startsWith(QStringLiteral("\r\n"))) << S(checkout);
    EXPECT_TRUE(checkout.contains(QStringLiteral("A    "))) << S(checkout);
    EXPECT_TRUE(engine.IsWorkingCopy());
    EXPECT_EQ(S(engine.GetRepositoryURL()), repository.FileUrl());

    // At the newest revision nothing is counted, but the newest release is still described.
    TUpdateInfo info = engine.UpdateInfo();
    EXPECT_EQ(info.RevisionCount, 0);
    EXPECT_EQ(info.FilesCount, 0);
    EXPECT_EQ(info.FoldersCount, 0);
    EXPECT_EQ(S(info.LastVersion), "5.0.0.1");
    // The first 19 characters of svnlook's date have the same yyyy-MM-dd HH:mm:ss form used to
    // format LastDate.
    const std::string committed =
        updater_testing::RunChecked({"svnlook", "date", "-r", "1", repository.Path().string()}).substr(0, 19);
    EXPECT_EQ(S(info.LastDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), committed);

    repository.Commit({{"c.txt", "c", {}}, {"d/e.txt", "e", {}}, {"d/f.txt", "f", {}}}, "5.0.0.2 [00003-00001] second");
    repository.Commit({{"a.txt", "changed", {}}}, "5.0.0.3 [00001-00000] third");

    TRevisionStatus status = engine.Status();
    EXPECT_EQ(S(status.WorkingCopyRevision), "1");
    EXPECT_EQ(S(status.RepositoryRevision), "3");
    info = engine.UpdateInfo();
    // Revisions 2 and 3 are pending, and their messages add up: 3 + 1 = 4 files and 1 + 0 = 1
    // folder. LastVersion comes from the newest message.
    EXPECT_EQ(info.RevisionCount, 2);
    EXPECT_EQ(info.FilesCount, 4);
    EXPECT_EQ(info.FoldersCount, 1);
    EXPECT_EQ(S(info.LastVersion), "5.0.0.3");

    const QString update = engine.Update();
    EXPECT_TRUE(update.contains(QStringLiteral("U    "))) << S(update);
    EXPECT_TRUE(update.contains(QStringLiteral("Updated to revision 3."))) << S(update);
    status = engine.Status();
    EXPECT_EQ(S(status.WorkingCopyRevision), "3");
    EXPECT_EQ(S(status.RepositoryRevision), "3");

    std::vector<TRevisionLog> local;
    engine.Log(local);
    std::vector<TRevisionLog> remote;
    engine.RemoteLog(remote);
    // Log reads through the working copy and RemoteLog reads the repository. After the update,
    // both list revisions 3 down to 1, newest first.
    for (const auto* log : {&local, &remote}) {
        ASSERT_EQ(log->size(), 3u);
        EXPECT_EQ(S((*log)[0].Revision), "3");
        EXPECT_EQ(S((*log)[0].Msg), "5.0.0.3 [00001-00000] third");
        EXPECT_FALSE((*log)[0].Author.isEmpty());
        // Only the year is compared with the svnlook date.
        EXPECT_TRUE((*log)[0].Date.startsWith(QString::fromStdString(committed.substr(0, 4))));
        EXPECT_EQ(S((*log)[2].Revision), "1");
    }
}

TEST_F(LiveUpdateEngine, LongMessagesSurviveChunkBoundaries)
{
    // Far longer than one read, with multi-byte characters and line breaks inside.
    std::string message = "5.1.0.0 [00001-00000] ";
    for (int i = 0; i < 1500; ++i) {
        // Each of the 1500 steps adds either a line break or a two-byte ü followed by the
        // XML-special < and &. The message therefore has to be unescaped and decoded correctly
        // across read boundaries.
        message += i % 100 == 99 ? "\n" : "\xc3\xbc<&";
    }
    repository.Commit({{"a.txt", "a", {}}}, message);
    engine.Checkout();
    std::vector<TRevisionLog> log;
    engine.Log(log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(S(log[0].Msg), message);
    EXPECT_EQ(S(engine.UpdateInfo().LastVersion), "5.1.0.0");
}

TEST_F(LiveUpdateEngine, CleanupAndRelocateAnswerWithOutputOrTheirFixedText)
{
    fs::create_directories(folder.path() / "my äpp");
    // Cleanup fails on a plain folder, and the client's error text is returned after CR LF instead
    // of being thrown.
    const QString failed = engine.Cleanup();
    EXPECT_TRUE(failed.startsWith(QStringLiteral("\r\n"))) << S(failed);
    EXPECT_TRUE(failed.contains(QStringLiteral("svn: E"))) << S(failed);

    repository.Commit({{"a.txt", "a", {}}}, "5.0.0.1 [00001-00000] first");
    fs::remove_all(folder.path() / "my äpp");
    engine.Checkout();
    // On success, the fixed text replaces the client's output.
    EXPECT_EQ(S(engine.Cleanup()), "Working copy successfully cleaned up");

    // A copy of the repository keeps its identity, so the working copy may move to it.
    fs::copy(repository.Path(), folder.path() / "moved", fs::copy_options::recursive);
    const std::string moved = "file://" + (folder.path() / "moved").string();
    engine.SetRepositoryURL(QString::fromStdString(moved));
    EXPECT_EQ(S(engine.Relocate()), "Working copy successfully relocated");
    EXPECT_EQ(S(engine.GetRepositoryURL()), moved);
}

TEST_F(LiveUpdateEngine, ResetCreatesTheMissingFolder)
{
    // Reset must create all three missing levels of the path.
    engine.SetAppFolder(folder.Q("deep/er/app"));
    const QString result = engine.Reset();
    EXPECT_TRUE(fs::is_directory(folder.path() / "deep/er/app"));
    EXPECT_TRUE(result.endsWith(QStringLiteral("\r\nEnvironment succesfully reset"))) << S(result);
}

TEST_F(LiveUpdateEngine, JournalHasOneLinePerCommandButNotForTheUpdateInfoLog)
{
    repository.Commit({{"a.txt", "a", {}}}, "5.0.0.1 [00001-00000] first");
    engine.IsWorkingCopy();
    engine.Checkout();
    engine.UpdateInfo(); // journals its working-copy query, not its log

    const std::string journal = ReadText(folder.Journal());
    // Each journal entry ends with LF CR, so the file's last two characters are that pair.
    EXPECT_EQ(journal.substr(journal.size() - 2), "\n\r");
    const std::vector<std::string> entries = JournalEntries(folder.Journal());
    // IsWorkingCopy, Checkout and UpdateInfo's working-copy query give three entries; UpdateInfo's
    // log query writes none.
    ASSERT_EQ(entries.size(), 3u) << journal;
    const QString prefix = QRegularExpression::escape(engine.SvnCommand());
    const QString app = QRegularExpression::escape(engine.QuotedAppFolder());
    const QString url = QRegularExpression::escape(engine.RepositoryURL());
    // Each entry is a timestamp with milliseconds followed by the full client command with the
    // quoted app folder. The variable parts are escaped so they match literally.
    const QRegularExpression expected[] = {
        QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: ") + prefix +
                           QStringLiteral(" info --xml ") + app + u'$'),
        QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: ") + prefix +
                           QStringLiteral(" co ") + url + u' ' + app + u'$'),
        QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: ") + prefix +
                           QStringLiteral(" info --xml ") + app + u'$'),
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(expected[i].match(QString::fromStdString(entries[i])).hasMatch()) << entries[i];
    }
    EXPECT_EQ(S(engine.SvnCommand()),
              "\"svn\" --username korin --password tkwFarnoce --non-interactive --trust-server-cert-failures "
              "unknown-ca,cn-mismatch,expired,not-yet-valid,other");
}

TEST_F(LiveUpdateEngine, ClientBesideTheUpdaterIsPreferred)
{
    const fs::path record = folder.path() / "record.txt";
    // The script records its arguments and then runs the real client, so the test can see that the
    // script was used.
    WriteScript(folder.path() / "lu/sub/files/svn", "echo \"$@\" >> '" + record.string() + "'\nexec svn \"$@\"\n");
    // LuFolder goes between ProgramFolder and files/, which gives lu/sub/files/svn.
    engine.LuFolder = QStringLiteral("sub/");
    EXPECT_TRUE(engine.SvnCommand().startsWith(u'"' + folder.Q("lu/sub/files/svn") + u'"'));
    EXPECT_FALSE(engine.IsWorkingCopy());
    EXPECT_NE(ReadText(record).find("info --xml"), std::string::npos);

    // Without execute permission the script is passed over, and the plain "svn" from the search
    // path is used instead.
    fs::permissions(folder.path() / "lu/sub/files/svn", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(engine.SvnCommand().startsWith(QStringLiteral("\"svn\" ")));
}

TEST_F(LiveUpdateEngine, UnusableNamesAndNestedCommandsAreRefused)
{
    // A double quote, a line break or an extra option in the URL is rejected with EInOutError, and
    // the app folder set earlier stays in place.
    EXPECT_THROW(engine.SetAppFolder(QStringLiteral("a\"b")), EInOutError);
    EXPECT_THROW(engine.SetAppFolder(QStringLiteral("a\nb")), EInOutError);
    EXPECT_THROW(engine.SetRepositoryURL(QStringLiteral("http://x/korin5/ --force")), EInOutError);
    EXPECT_EQ(S(engine.AppFolder()), S(folder.Q("my äpp")));

    // An engine that has no app folder must refuse to run.
    TLiveUpdate unset;
    EXPECT_THROW(unset.Update(), EInOutError); // would act on the current directory

    repository.Commit({{"a.txt", "a", {}}}, "5.0.0.1 [00001-00000] first");
    bool refused = false;
    // The shell event fires while Checkout's command is running. Cleanup called from inside it
    // must throw, so no second command starts within the first.
    engine.OnShellEvent = [&refused](TLiveUpdate* sender, const QString&) {
        try {
            sender->Cleanup();
        } catch (const EInOutError&) {
            refused = true;
        }
    };
    engine.Checkout();
    EXPECT_TRUE(refused);
}

namespace {

// A client stand-in that prints prepared XML, to read answers the real client rarely gives.
class LiveUpdateParsing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script answers only info --xml and log --xml, matched anywhere among its arguments;
        // every other command prints nothing.
        WriteScript(folder.path() / "lu/files/svn",
                    "case \" $* \" in\n"
                    "  *\" info --xml \"*) cat '" + (folder.path() / "info.xml").string() + "' ;;\n"
                    "  *\" log --xml \"*) cat '" + (folder.path() / "log.xml").string() + "' ;;\n"
                    "esac\n");
        engine.ProgramFolder = folder.Q("lu");
        // This URL is never contacted, because the script answers every query.
        engine.SetRepositoryURL(QStringLiteral("http://127.0.0.1:9/korin5/"));
        engine.SetAppFolder(folder.Q("app"));
        SetWorkingCopyRevision("3");
    }

    void SetWorkingCopyRevision(const std::string& revision)
    {
        // Writes an info answer whose entry and commit both carry `revision`.
        // MalformedAnswersRaise passes non-numeric text here to force a conversion error.
        folder.write("info.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n<entry\n   revision=\"" + revision +
                                     "\"\n   kind=\"dir\"\n   path=\"app\">\n<commit\n   revision=\"" + revision +
                                     "\">\n<date>2026-01-01T00:00:00.000000Z</date>\n</commit>\n</entry>\n</info>\n");
    }

    void SetLog(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<log>\n";
        for (const auto& [revision, message] : entries) {
            // Every entry gets the same author and timestamp, so each case expects the same
            // LastDate.
            xml += "<logentry\n   revision=\"" + revision + "\">\n<author>korin</author>\n"
                   "<date>2026-03-04T05:06:07.123456Z</date>\n<msg>" + message + "</msg>\n</logentry>\n";
        }
        folder.write("log.xml", xml + "</log>\n");
    }

    TTempFolder folder;
    TLiveUpdate engine;
};

} // namespace

TEST_F(LiveUpdateParsing, UpdateInfoReadsReleaseMessages)
{
    std::vector<std::pair<std::string, std::string>> many;
    // Builds 77 entries, revisions 80 down to 4, each counting 2 files and 1 folder. That gives
    // 154 files and 77 folders above working-copy revision 3.
    for (int revision = 80; revision > 3; --revision) {
        many.push_back({std::to_string(revision), "5.0.0." + std::to_string(revision) + " [00002-00001] release notes"});
    }
    // In "release form", revision 3 is not newer than the working copy, so the counts are 12 + 4 =
    // 16 files and 3 + 1 = 4 folders. A lone number such as 00042 counts as both files and
    // folders. A message that does not start with a version leaves LastVersion empty.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> log;
        int revisions, files, folders;
        const char* lastVersion;
    } cases[] = {
        {"release form", {{"5", "5.2.0.1 [00012-00003] notes"}, {"4", "5.2.0.0 [00004-00001] x"}, {"3", "5.1 [99999-99999]"}},
         2, 16, 4, "5.2.0.1"},
        {"no bracket, no dash", {{"5", "no brackets here"}, {"4", "00042 and more"}}, 2, 42, 42, ""},
        {"bracket first", {{"4", "[00007-00002] hotfix"}}, 1, 7, 2, ""},
        {"counts not numbers", {{"4", "7.0 [abcde-00001] x"}}, 1, 0, 1, "7.0"},
        {"working copy newest", {{"3", "5.0 [00001-00002]"}, {"2", "4.9 [00001-00002]"}}, 0, 0, 0, "5.0"},
        {"log longer than a read", many, 77, 154, 77, "5.0.0.80"},
    };
    // In "working copy newest", no entry is newer than revision 3, so nothing is counted, yet
    // LastVersion still comes from the newest entry.
    for (const auto& c : cases) {
        SetLog(c.log);
        const TUpdateInfo info = engine.UpdateInfo();
        EXPECT_EQ(info.RevisionCount, c.revisions) << c.name;
        EXPECT_EQ(info.FilesCount, c.files) << c.name;
        EXPECT_EQ(info.FoldersCount, c.folders) << c.name;
        EXPECT_EQ(S(info.LastVersion), c.lastVersion) << c.name;
        EXPECT_EQ(S(info.LastDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), "2026-03-04 05:06:07") << c.name;
    }
}

TEST_F(LiveUpdateParsing, MalformedAnswersRaise)
{
    // A revision that is not a number, whether in the log or in the info answer, raises
    // EConvertError.
    SetLog({{"x4", "5.0 [00001-00001]"}});
    EXPECT_THROW(engine.UpdateInfo(), EConvertError);

    SetLog({{"4", "5.0 [00001-00001]"}});
    SetWorkingCopyRevision("three");
    EXPECT_THROW(engine.UpdateInfo(), EConvertError);

    // XML cut off inside an open element raises EXmlParseError.
    folder.write("log.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<log>\n<logentry revision=\"4\"><msg>");
    EXPECT_THROW(engine.UpdateInfo(), EXmlParseError);

    // When the client prints an error instead of XML, the parse error carries that text, so the
    // client's own message stays visible.
    folder.write("info.xml", "svn: E170013: Unable to connect to a repository\n");
    try {
        engine.IsWorkingCopy();
        ADD_FAILURE() << "no error raised";
    } catch (const EXmlParseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("svn: E170013"))) << S(error.Message());
    }
}
