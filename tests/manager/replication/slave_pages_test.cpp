// The tabs of a slave repository: the master connection read from the repository record, its
// change through the connection dialog and ChangeMasterTo on Apply, "<invalid>" for a repository
// that is no slave, and the delegation notice.

#include "manager/replication/master_connection_details_dlg.h"
#include "manager/replication/slave_delegation_page.h"
#include "manager/replication/slave_replication_page.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "provider/replication/slave_repository.h"
#include "tests/manager/replication/scripted_replication_fixture.h"
#include "tests/manager/repository/repository_pages_fixture.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace replication_test {
namespace {

using Page = CSlaveReplicationPage;

// Drives the slave repository's Replication and Delegation tabs, both against a scripted provider
// and against a repository model on disk. ScriptedSlavePageTest stores one Tessaro_Repository
// record under kSlavePath, and Open then builds the page, adds it to a property sheet and prepares
// the sheet, so the page shows whichever record PutSlave stored last. Scripts registered by method
// name answer TestHalyxConnection and ChangeMasterTo. The ChangeMasterTo script rewrites the
// stored record, so after Apply the page shows what the server now holds. RealSlavePageTest covers
// a repository that has no master and a slave whose master cannot be reached.
constexpr const char* kSlavePath = "Tessaro_Repository.Name=\"copy\"";

// Returns the text of the line edit with control id `id` as a std::string; every field comparison
// below goes through it.
std::string Field(const Page& page, int id) { return page.Control<QLineEdit>(id)->text().toStdString(); }

// A slave record as a 3.9 server reports it.
Object SlaveRecord(const std::string& server, const std::string& repository, const Object& options) {
    // MasterServer and MasterRepository fill the server and repository fields. The class of the
    // embedded HalyxAuthOptions object decides the method text and whether the mutual row is
    // shown, as the first test checks case by case.
    return MakeInstance("Tessaro_Repository", {{"Name", Value::String("copy")},
                                               {"URL", Value::String("https://slave.example/svn/copy")},
                                               {"InheritedOnlyPermissions", Value::Boolean(true)},
                                               {"Type", Value::UInt32(2)},
                                               {"FormatNumber", Value::UInt32(8)},
                                               {"ShardSize", Value::UInt32(0)},
                                               {"LogAddressing", Value::Boolean(false)},
                                               {"ActiveAuthorizationSet", Value::UInt32(1)},
                                               {"MasterServer", Value::String(server)},
                                               {"MasterRepository", Value::String(repository)},
                                               {"HalyxAuthOptions", Value::EmbeddedObject(options)}});
}

// Options of this class carry no properties; the page shows them as Active Directory, and the
// mutual row is left empty and hidden.
Object WindowsOptions() { return MakeInstance("Tessaro_HalyxWinNTAuthOptions"); }
// With mutual set to true, the page's mutual row reads Enabled under the Replication Certificate
// method.
Object CertificateOptions(bool mutual) {
    return MakeInstance("Tessaro_HalyxSchannelAuthOptions", {{"MutualAuthentication", Value::Boolean(mutual)}});
}

// Uses the scripted provider of ScriptedReplicationTest and keeps the page and its sheet alive
// between Open and the checks.
class ScriptedSlavePageTest : public ScriptedReplicationTest {
protected:
    // The erase is needed because emplace leaves an existing key untouched. Without it, a second
    // PutSlave in the same test would keep the first record, and the loop below would show the
    // first case twice.
    void PutSlave(const Object& record) {
        scripted.provider.instances.erase(kSlavePath);
        scripted.provider.instances.emplace(kSlavePath, record);
    }

    // Each call builds a new page for repository "copy" from the record stored at that moment. The
    // checks that follow run after PrepareModal, when the page is already filled.
    Page& Open() {
        page_ = std::make_unique<Page>(model, "copy");
        sheet_ = std::make_unique<platform::PropertySheet>();
        sheet_->AddPage(*page_);
        sheet_->PrepareModal();
        return *page_;
    }

    std::unique_ptr<Page> page_;
    std::unique_ptr<platform::PropertySheet> sheet_;
};

// Each case gives a method text, a mutual text (empty when the row must be hidden) and a
// screenshot name.
TEST_F(ScriptedSlavePageTest, ShowsTheConnectionWithTheMutualRowOnlyForCertificates) {
    const struct {
        const char* what;
        Object options;
        const char* method;
        const char* mutual;
        const char* picture;
    } cases[] = {
        {"certificate", CertificateOptions(true), "Replication Certificate", "Enabled", "slave_replication_page.png"},
        {"Active Directory", WindowsOptions(), "Active Directory", "", "slave_replication_page_ad.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutSlave(SlaveRecord("master.example:4489", "origin", c.options));
        Page& page = Open();
        EXPECT_TRUE(page.IsValid());
        EXPECT_EQ(Field(page, Page::kServerField), "master.example:4489");
        EXPECT_EQ(Field(page, Page::kRepositoryField), "origin");
        EXPECT_EQ(Field(page, Page::kMethodField), c.method);
        EXPECT_EQ(Field(page, Page::kMutualField), c.mutual);
        // An empty mutual text marks the Active Directory case, so the mutual row must be visible
        // exactly when the method is the certificate one.
        const bool certificate = *c.mutual != '\0';
        EXPECT_EQ(page.Control(Page::kMutualField)->isVisibleTo(&page), certificate);

        // The group ends 4 units below its last visible row, the button 6 units below the group.
        const QWidget* last = page.Control(certificate ? Page::kMutualField : Page::kMethodField);
        const QRect group = page.Control(Page::kConnectionGroup)->geometry();
        // `unit` is the pixel height of 8 dialog units in the page font. So 4 units is unit / 2
        // and 6 units is unit * 6 / 8. With unit = 16 the expected gaps are 8 and 12 pixels, each
        // allowed 2 pixels either way.
        const int unit = platform::DialogUnitsToPixels(page.font(), QRect(0, 0, 0, 8)).height();
        EXPECT_NEAR(group.bottom() - last->geometry().bottom(), unit / 2, 2);
        EXPECT_NEAR(page.Control(Page::kChangeButton)->y() - group.bottom(), unit * 6 / 8, 2);
        // In both cases the record is a valid slave, so the Change button is enabled.
        EXPECT_TRUE(page.Control(Page::kChangeButton)->isEnabled());
        KeepScreenshot(*sheet_, c.picture);
    }
    // Neither record caused an error to be presented.
    EXPECT_EQ(presenter.count(), 0u);
}

TEST_F(ScriptedSlavePageTest, ChangedDetailsAreShownTrimmedAndSentOnApply) {
    PutSlave(SlaveRecord("master.example", "origin", CertificateOptions(true)));
    // Answers TestHalyxConnection with a master of 3 revisions, for the case where the connection
    // dialog asks the master.
    scripts["TestHalyxConnection"] = [](Object& out, const std::optional<Object>&) {
        out.Put("TotalRevisions", Value::UInt32(3));
    };
    // Stores a new record built from the ChangeMasterTo input, with Windows options whatever was
    // sent. What the page shows after Apply therefore comes from the record the server holds.
    scripts["ChangeMasterTo"] = [this](Object&, const std::optional<Object>& in) {
        PutSlave(SlaveRecord(in->Get("MasterServer").GetString(), in->Get("MasterRepository").GetString(),
                             WindowsOptions()));
    };
    Page& page = Open();

    // The interceptor answers the next modal window with the lambda's result; here that window is
    // the connection dialog opened by the Change button.
    platform::ModalInterceptor modal;
    modal.Then([](QWidget& window) {
        auto& dialog = dynamic_cast<CMasterConnectionDetailsDlg&>(window);
        EXPECT_EQ(dialog.Control<QLineEdit>(CMasterConnectionDetailsDlg::kServerEdit)->text(), "master.example");
        EXPECT_TRUE(dialog.Control<QRadioButton>(CAuthMethodChoice::kCertificateRadio)->isChecked());
        // The spaces and the tab check that the page trims both ends of each value, both when
        // showing it and when sending it.
        dialog.Control<QLineEdit>(CMasterConnectionDetailsDlg::kServerEdit)->setText("  backup.example ");
        dialog.Control<QLineEdit>(CMasterConnectionDetailsDlg::kRepositoryEdit)->setText("\torigin2 ");
        dialog.Control<QRadioButton>(CAuthMethodChoice::kActiveDirectoryRadio)->click();
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    page.Control<QPushButton>(Page::kChangeButton)->click();
    // No queued answer is left, so the connection dialog did open and was answered.
    ASSERT_EQ(modal.pending(), 0u);
    EXPECT_EQ(Field(page, Page::kServerField), "backup.example");
    EXPECT_EQ(Field(page, Page::kRepositoryField), "origin2");
    EXPECT_EQ(Field(page, Page::kMethodField), "Active Directory");
    EXPECT_FALSE(page.Control(Page::kMutualField)->isVisibleTo(&page));
    // The change is only held by the page until Apply, which the call count below confirms.
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(CallsOf("ChangeMasterTo"), 0u) << "nothing changes on the server before Apply";

    sheet_->Press(platform::SheetButton::ApplyNow);
    ASSERT_EQ(CallsOf("ChangeMasterTo"), 1u);
    // LastIn reads the input of the most recent ChangeMasterTo call, which carries the trimmed
    // values and options of the chosen method.
    EXPECT_EQ(LastIn("MasterServer").GetString(), "backup.example");
    EXPECT_EQ(LastIn("MasterRepository").GetString(), "origin2");
    EXPECT_EQ(LastIn("AuthOptions").GetObject().ClassName(), "Tessaro_HalyxWinNTAuthOptions");
    // Apply cleared the modified flag because ChangeMasterTo succeeded; the unreachable-master
    // test shows the flag kept when it fails.
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(Field(page, Page::kServerField), "backup.example") << "shown as the server reports it after Apply";
    EXPECT_EQ(presenter.count(), 0u);
}

class RealSlavePageTest : public repository_test::RepositoryPagesTest {};

// The repository is made by the model without MakeSlave, so it has no master record to read.
TEST_F(RealSlavePageTest, ARepositoryThatIsNoSlaveShowsInvalidAndCannotBeChanged) {
    model_->CreateRepository("plain", false);
    Page page(*model_, "plain");
    OpenInSheet(page);
    EXPECT_FALSE(page.IsValid());
    // Without a master record, each of the three connection fields shows "<invalid>", while the
    // mutual row stays empty and hidden.
    for (int id : {Page::kServerField, Page::kRepositoryField, Page::kMethodField}) EXPECT_EQ(Field(page, id), "<invalid>");
    EXPECT_EQ(Field(page, Page::kMutualField), "");
    EXPECT_FALSE(page.Control(Page::kMutualField)->isVisibleTo(&page));
    // The Change button is disabled, so no connection can be set for a repository that is not a
    // slave.
    EXPECT_FALSE(page.Control(Page::kChangeButton)->isEnabled());
    KeepScreenshot(*sheet_, "slave_replication_page_invalid.png");
    // The invalid state is shown in the fields only; no message is raised.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(RealSlavePageTest, ApplyToAnUnreachableMasterShowsTheFailureAndIsRefused) {
    model_->CreateRepository("copy", false);
    provider::replication::SlaveConnection connection;
    connection.masterServer = "nowhere.invalid";
    connection.masterRepository = "origin";
    connection.masterUuid = "0c1e2d3f-4a5b-4c6d-8e7f-8091a2b3c4d5";
    // Makes the repository folder a slave of a master name that cannot be resolved. The connection
    // sets no auth options, and the page shows this as Replication Certificate with mutual
    // authentication Disabled.
    provider::replication::MakeSlave(FolderOf("copy"), connection, "https://nowhere.invalid/.halyx/sync/origin", 0);

    Page page(*model_, "copy");
    platform::PropertySheet& sheet = OpenInSheet(page);
    ASSERT_TRUE(page.IsValid());
    EXPECT_EQ(Field(page, Page::kServerField), "nowhere.invalid");
    EXPECT_EQ(Field(page, Page::kMethodField), "Replication Certificate");
    EXPECT_EQ(Field(page, Page::kMutualField), "Disabled");

    platform::ModalInterceptor modal;
    modal.ThenAnswer(platform::IDOK); // the details as they were, without a test of the master
    // The dialog is confirmed unchanged, yet the page still counts as modified, so Apply will send
    // ChangeMasterTo to the master.
    page.Control<QPushButton>(Page::kChangeButton)->click();
    ASSERT_TRUE(page.IsModified());
    sheet.Press(platform::SheetButton::ApplyNow);
    // The one presented failure, the kept modified flag and the still enabled Apply button
    // together show the page kept the edit for another try.
    ASSERT_EQ(presenter_.count(), 1u) << "the failure is shown";
    EXPECT_TRUE(page.IsModified()) << "the apply is refused";
    EXPECT_TRUE(sheet.Button(platform::ID_APPLY_NOW)->isEnabled());
    // The model still reports the old master, so the refused apply changed nothing on the server.
    EXPECT_EQ(model_->GetRepository("copy").masterServer, "nowhere.invalid");
}

// The delegation page needs no model. Its warning text must begin with the fixed sentence and two
// CRLF pairs, and its link must lead to the page's kHelpAddress.
TEST(SlaveDelegationPage, TellsThatDelegationIsManagedOnTheMaster) {
    CSlaveDelegationPage page;
    platform::PropertySheet sheet;
    sheet.AddPage(page);
    sheet.PrepareModal();
    EXPECT_EQ(page.Title(), "Delegation");
    auto* text = page.Control<platform::HelpLink>(CSlaveDelegationPage::kWarningText);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->LinkText().starts_with("Delegation is not available for slave repositories.\r\n\r\n"));
    EXPECT_EQ(text->Address(), CSlaveDelegationPage::kHelpAddress);
    KeepScreenshot(sheet, "slave_delegation_page.png");
}

} // namespace
} // namespace replication_test
