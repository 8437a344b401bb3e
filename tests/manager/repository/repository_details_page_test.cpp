// The Details page: the storage facts of the repository's record, and its size computed on the
// server in the background, checked against what the file system says of the repository folder.

#include "manager/client/display_format.h"
#include "manager/repository/repository_details_page.h"
#include "manager/repository/repository_details_text.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/static_text_with_icon.h"
#include "platform/ui/url_opener.h"
#include "tests/manager/repository/repository_pages_fixture.h"
#include "tests/provider/provider_commands.h"

#include <QCoreApplication>
#include <QTextEdit>
#include <QPushButton>

#include <chrono>

namespace repository_test {
namespace {

using namespace std::chrono_literals;
using provider_test::Quote;
using provider_test::Shell;

// Builds a record for "proj"; with no type only the name and URL are set, so every storage field
// stays empty, which the "no type" case below relies on.
RemoteRepositoryInfo Record(std::optional<std::int32_t> type) {
    RemoteRepositoryInfo info;
    info.name = "proj";
    info.url = "https://server/svn/proj";
    info.type = type;
    if (!type) return info;
    info.path = "C:\\Repositories\\proj";
    info.uuid = "6f1d2c3e-0a4b-4c5d-8e9f-0123456789ab";
    info.formatNumber = 8;
    info.totalRevisions = 42;
    return info;
}

// Reads the edit's whole contents as plain text, so whole-text comparisons and prefix checks can
// be made against it.
std::string TextOf(const QTextEdit* edit) { return edit->toPlainText().toStdString(); }

// What the file system says of a folder, counted as the size computation counts: the files'
// lengths, the blocks of everything below the folder, the files and the folders below it.
RepositoryStorageStats MeasuredWithOutsideTools(const std::filesystem::path& folder) {
    // The folder is quoted once so that each shell command below receives it as a single argument,
    // even when it contains spaces.
    const std::string quoted = Quote(folder.string());
    // Runs one command, expects exit status 0 and reads its output as an unsigned number; stoull
    // skips the trailing newline, and empty output counts as 0.
    const auto number = [](const std::string& command) {
        const provider_test::Output out = Shell(command);
        EXPECT_EQ(out.status, 0) << command << "\n" << out.text;
        return std::stoull(out.text.empty() ? "0" : out.text);
    };
    RepositoryStorageStats stats;
    // Apparent byte lengths of all regular files at any depth: -print0 with --files0-from keeps
    // odd names intact, -c adds a total line, tail keeps only that line and cut takes its number.
    stats.size = number("find " + quoted + " -type f -print0 | du --apparent-size -b -c --files0-from=- | tail -n 1 | "
                        "cut -f 1");
    // Allocated blocks of every entry below the folder, folders included but not the folder itself
    // (-mindepth 1); find's %b counts 512-byte blocks, so the sum times 512 gives bytes.
    stats.sizeOnDisk = number("find " + quoted + " -mindepth 1 -printf '%b\\n' | awk '{s += $1} END {print s * 512}'");
    // Regular files at any depth, one per output line.
    stats.totalFiles = number("find " + quoted + " -type f | wc -l");
    // Folders below the folder; -mindepth 1 leaves the folder itself out of the count.
    stats.totalFolders = number("find " + quoted + " -mindepth 1 -type d | wc -l");
    return stats;
}

// Builds a Details page for a chosen record and opens it in the fixture's sheet; the page lives in
// page_ until the test or the fixture drops it.
class DetailsPageTest : public RepositoryPagesTest {
protected:
    // The record is stored in info_ before the page is built from it, so tests can read fields
    // back from info_ later; any earlier page is replaced.
    CRepositoryDetailsPage& Open(const RemoteRepositoryInfo& info) {
        info_ = info;
        page_ = std::make_unique<CRepositoryDetailsPage>(*model_, info_);
        OpenInSheet(*page_);
        return *page_;
    }
    // Finds one of the page's text edits by its control id.
    QTextEdit* Edit(int id) const { return page_->Control<QTextEdit>(id); }

    RemoteRepositoryInfo info_;
    std::unique_ptr<CRepositoryDetailsPage> page_;
};

// Each field of the information text is shown as a label and a value joined by a tab, and fields
// are separated by a blank line ("\r\n\r\n"); fields missing from the record are left out.
TEST(RepositoryDetailsTextTest, InformationShowsThePresentFieldsInOrder) {
    // Type 0 shows as FSFS, 1 as HALYX (master) and 2 as HALYX (slave), as the expected texts
    // below show.
    RemoteRepositoryInfo full = Record(0);
    full.compressionType = "lz4";
    full.shardSize = 1000;
    full.totalShards = 4;
    full.packedShards = 3;
    full.logAddressing = true;
    // A shard size of 0 shows "Sharded: no" and drops the shard size and packed lines;
    // logAddressing is never set here, so that line is left out as well.
    RemoteRepositoryInfo slave = Record(2);
    slave.shardSize = 0;
    RemoteRepositoryInfo master = Record(1);
    // With the UUID and revisions unset and logAddressing explicitly false, those two lines vanish
    // but "Logical Addressing: no" still appears.
    master.uuid.reset();
    master.totalRevisions.reset();
    master.logAddressing = false;
    // The path and UUID lines that open every case whose record has a type and keeps its UUID.
    const std::string head = "Path:\tC:\\Repositories\\proj\r\n\r\nUUID:\t6f1d2c3e-0a4b-4c5d-8e9f-0123456789ab\r\n\r\n";
    const struct {
        const char* name;
        RemoteRepositoryInfo info;
        std::string text;
    } cases[] = {
        {"every field", full,
         head + "Filesystem type:\tFSFS\r\n\r\nFilesystem format:\t8\r\n\r\nCompression:\tlz4\r\n\r\nSharded:\tyes"
                "\r\n\r\nShard size:\t1000\r\n\r\nShards packed:\t3/4\r\n\r\nLogical Addressing:\tyes\r\n\r\n"
                "Revisions:\t42"},
        {"no type", Record(std::nullopt), "Filesystem type:\tunavailable"},
        {"not sharded", slave,
         head + "Filesystem type:\tHALYX (slave)\r\n\r\nFilesystem format:\t8\r\n\r\nSharded:\tno\r\n\r\nRevisions:\t42"},
        {"some fields absent", master,
         "Path:\tC:\\Repositories\\proj\r\n\r\nFilesystem type:\tHALYX (master)\r\n\r\nFilesystem format:\t8\r\n\r\n"
         "Logical Addressing:\tno"},
    };
    // The case name is added to the failure message so that a mismatch names its row of the table.
    for (const auto& c : cases) EXPECT_EQ(RepositoryInformationText(c.info), c.text) << c.name;
}

TEST_F(DetailsPageTest, SizeArrivesInTheBackgroundWithTheFiguresOfTheRepositoryFolder) {
    model_->CreateRepository("proj", true);
    const std::filesystem::path folder = FolderOf("proj");
    std::vector<std::string> opened;
    // Captures each address the page asks to open instead of opening it; the lambda holds `opened`
    // by reference, so it must be removed before the test ends.
    platform::SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    // Installed before Open so the background size result waits in the queue, and the page can be
    // checked while still calculating.
    HeldCompletions held;
    Open(model_->GetRepository("proj"));
    EXPECT_TRUE(page_->IsSizePending());
    EXPECT_EQ(TextOf(Edit(CRepositoryDetailsPage::kSizeEdit)),
              "Size:\tcalculating...\n\nSize on disk:\tcalculating...\n\nFiles on disk:\tcalculating...");
    // rfind with position 0 succeeds only at the start, so this checks that the information text
    // begins with the path line.
    EXPECT_EQ(TextOf(Edit(CRepositoryDetailsPage::kInformationEdit)).rfind("Path:\t" + *info_.path + "\n", 0), 0u);
    sheet_->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet_->Button(platform::IDOK)->hasFocus()) << "no read-only text opens selected";
    KeepScreenshot(*sheet_, "repository_details_page_calculating.png");

    // Pumps held completions until the size has arrived or 20 seconds pass; ASSERT stops the test
    // here on timeout, so the comparisons below never see a page that is still pending.
    ASSERT_TRUE(held.queue.RunUntil([&] { return !page_->IsSizePending(); }, 20s));
    // The folder is measured only after the page's computation has finished, so both see the same
    // files.
    const RepositoryStorageStats measured = MeasuredWithOutsideTools(folder);
    // These lower bounds make sure the comparison below is made over a real repository tree and
    // not over an empty folder.
    EXPECT_GT(measured.totalFiles, 10u);
    EXPECT_GT(measured.totalFolders, 3u);
    EXPECT_EQ(TextOf(Edit(CRepositoryDetailsPage::kSizeEdit)),
              "Size:\t" + FormatSizeWithBytes(measured.size) + "\n\nSize on disk:\t" +
                  FormatSizeWithBytes(measured.sizeOnDisk) + "\n\nFiles on disk:\t" + FormatNumber(measured.totalFiles) +
                  " Files, " + FormatNumber(measured.totalFolders) + " Folders");
    EXPECT_FALSE(page_->Control(CRepositoryDetailsPage::kSizeFailureLabel)->isVisible());
    page_->Control<platform::LinkControl>(CRepositoryDetailsPage::kFormatsLink)->ActivateFirstLink();
    // The opener is cleared before `opened` is inspected, so no later call can reach the captured
    // local.
    platform::SetUrlOpener({});
    EXPECT_EQ(opened, std::vector<std::string>{CRepositoryDetailsPage::kFormatsHelpAddress});
    KeepScreenshot(*sheet_, "repository_details_page.png");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DetailsPageTest, InformationEditGrowsByHalfItsHeightPerLine) {
    model_->CreateRepository("proj", false);
    RemoteRepositoryInfo info = Record(0);
    // Four fields with the three blank separator lines between them make seven lines of text.
    info.totalRevisions.reset(); // path, UUID, type and format: seven lines with the blank ones
    HeldCompletions held;
    Open(info);
    const QFont font = page_->font();
    // Pixel height of the edit's 16 dialog-unit client rectangle under the page font; the edit
    // holds two lines at that height.
    const int client = platform::DialogUnitsToPixels(font, QRect(7, 9, 218, 16)).height();
    // Half the client height per line times seven lines, minus the original height. For example,
    // client 26 gives 13 * 7 = 91 pixels, a growth of 65.
    const int growth = client / 2 * 7 - client;
    EXPECT_EQ(Edit(CRepositoryDetailsPage::kInformationEdit)->height(), client / 2 * 7);
    for (const auto& [id, top] : {std::pair{CRepositoryDetailsPage::kSeparator, 33},
                                  std::pair{CRepositoryDetailsPage::kSizeEdit, 41},
                                  std::pair{CRepositoryDetailsPage::kSizeFailureLabel, 41}}) {
        // Each control below the edit keeps its dialog-unit top and moves down by the growth; the
        // failure label shares the size edit's top because it takes that edit's place.
        EXPECT_EQ(page_->Control(id)->y(), platform::DialogUnitsToPixels(font, QRect(7, top, 218, 1)).y() + growth) << id;
    }
    // The queue is drained so the size result arrives while the page still exists; the outcome
    // itself is not checked here.
    held.queue.RunUntil([&] { return !page_->IsSizePending(); }, 20s);
}

TEST_F(DetailsPageTest, SizeFailureShowsTheWarningInPlaceOfTheSize) {
    // No repository named "gone" was created, so computing its size fails on the server.
    RemoteRepositoryInfo gone = Record(0);
    gone.name = "gone";
    HeldCompletions held;
    Open(gone);
    ASSERT_TRUE(held.queue.RunUntil([&] { return !page_->IsSizePending(); }, 20s));
    const auto* label = page_->Control<platform::CStaticTextWithIcon>(CRepositoryDetailsPage::kSizeFailureLabel);
    const std::string prefix = "Cannot get repository size information:\n";
    // The label text must start with the prefix and carry more text after it.
    EXPECT_EQ(label->text().toStdString().rfind(prefix, 0), 0u) << label->text().toStdString();
    EXPECT_GT(label->text().size(), static_cast<qsizetype>(prefix.size())) << "the failure's message follows";
    EXPECT_TRUE(label->HasIcon());
    // isVisibleTo is relative to the page, so it holds even though the sheet is never shown in
    // this test.
    EXPECT_TRUE(label->isVisibleTo(page_.get()));
    EXPECT_FALSE(Edit(CRepositoryDetailsPage::kSizeEdit)->isVisibleTo(page_.get()));
    EXPECT_EQ(TextOf(Edit(CRepositoryDetailsPage::kInformationEdit)).rfind("Path:", 0), 0u) << "the rest stays";
    EXPECT_TRUE(Messages().empty());
    KeepScreenshot(*sheet_, "repository_details_page_failure.png");
}

TEST_F(DetailsPageTest, SizeThatCannotBeStartedIsReportedAndNotLeftCalculating) {
    // A user the server does not let administer it: the session cannot even be opened.
    provider::InProcessLocator stranger(*provider_, 54321);
    // The locator is swapped only while the model and page are built, so only their session is
    // opened through `stranger`; the fixture's own locator is restored right after.
    platform::wmi::SetLocator(&stranger);
    CModel refused;
    info_ = Record(0);
    page_ = std::make_unique<CRepositoryDetailsPage>(refused, info_);
    OpenInSheet(*page_);
    platform::wmi::SetLocator(locator_.get());
    EXPECT_FALSE(page_->IsSizePending());
    // A session that cannot be opened is reported once, at once, and no size computation is left
    // pending.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(page_->Control(CRepositoryDetailsPage::kSizeFailureLabel)->isVisibleTo(page_.get()));
    EXPECT_FALSE(Edit(CRepositoryDetailsPage::kSizeEdit)->isVisibleTo(page_.get()));
    EXPECT_EQ(TextOf(Edit(CRepositoryDetailsPage::kInformationEdit)).rfind("Path:", 0), 0u);
    // The sheet goes first because it holds the page; the page then goes before `refused`, a local
    // that would otherwise be destroyed before the fixture's page_.
    sheet_.reset();
    page_.reset(); // before the model it uses
}

TEST_F(DetailsPageTest, SizeArrivingAfterThePageIsGoneIsIgnored) {
    model_->CreateRepository("proj", false);
    HeldCompletions held;
    Open(model_->GetRepository("proj"));
    // Both the sheet and the page are destroyed while their size result is still held in the
    // queue.
    sheet_.reset();
    page_.reset();
    // RunOne delivers that single held completion; it must reach no page and show no message.
    EXPECT_TRUE(held.queue.RunOne(20s)) << "the completion still arrives";
    EXPECT_TRUE(Messages().empty());
}

} // namespace
} // namespace repository_test
