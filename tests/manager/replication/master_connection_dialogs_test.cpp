// The master connection dialogs: names are trimmed and tested against the master before the
// dialog closes, the certificate choice needs a 3.7 server and certificate-based authentication on
// this server, and a failed mutually authenticated test explains the master's certificate.

#include "manager/replication/master_connection_details_dlg.h"
#include "manager/replication/slave_auth_options_dlg.h"
#include "tests/manager/replication/scripted_replication_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace replication_test {
namespace {

using Details = CMasterConnectionDetailsDlg;
using Choice = CAuthMethodChoice;

// Only the start of the refusal message is compared, so the rest of its wording may change without
// breaking the outdated-server test.
constexpr const char* kOutdatedServerStart = "Configuring certificate-based replication is not supported";
// Compared the same way against the task dialog content shown when certificate-based
// authentication is switched off on this server.
constexpr const char* kDisabledHereStart = "Certificate-based authentication is not available because it is disabled";

// Looks up a radio button by control id; the `template` keyword is required because Control is a
// member template called on a dependent type.
template <class Dialog>
QRadioButton* Radio(Dialog& dialog, int id) {
    return dialog.template Control<QRadioButton>(id);
}

// True only when both the mutual checkbox and its note are enabled, so an expectation of false
// already holds when either one is disabled.
template <class Dialog>
bool MutualEnabled(Dialog& dialog) {
    return dialog.template Control<QWidget>(Choice::kMutualCheck)->isEnabled() &&
           dialog.template Control<QWidget>(Choice::kMutualNote)->isEnabled();
}

// Gives every test a connection test that succeeds by default; the failure test replaces this
// script with one that fails.
class MasterConnectionDialogsTest : public ScriptedReplicationTest {
protected:
    MasterConnectionDialogsTest() {
        // The scripted reply ignores its optional input and only fills in a revision count.
        scripts["TestHalyxConnection"] = [](Object& out, const std::optional<Object>&) {
            out.Put("TotalRevisions", Value::UInt32(12));
        };
    }

    // Replaces the whole text of the edit, so each call discards whatever an earlier call typed.
    static void Type(Details& dialog, int id, const char* text) {
        dialog.Control<QLineEdit>(id)->setText(QString::fromUtf8(text));
    }
    // Takes the base dialog type, so the same check can be used on any platform dialog.
    static bool OkEnabled(platform::Dialog& dialog) { return dialog.Control(platform::IDOK)->isEnabled(); }
};

TEST_F(MasterConnectionDialogsTest, DetailsTrimTheNamesTestTheMasterAndYieldTheChoice) {
    // Certificate options with mutual authentication on, so the dialog should open with the
    // certificate radio and the mutual checkbox both checked.
    const RemoteHalyxSchannelAuthOptions current(true);
    Details dialog(model, "master.example", "origin", &current);
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Master Repository Connection Details");
    EXPECT_EQ(dialog.Control<QLineEdit>(Details::kServerEdit)->text(), "master.example");
    EXPECT_TRUE(Radio(dialog, Choice::kCertificateRadio)->isChecked());
    EXPECT_TRUE(dialog.Control<QCheckBox>(Choice::kMutualCheck)->isChecked());
    EXPECT_TRUE(MutualEnabled(dialog));
    KeepScreenshot(dialog, "master_connection_details_dlg.png");

    // OK needs both names, blanks not counted.
    const struct {
        const char* server;
        const char* repository;
        bool ok;
    } names[] = {{"", "origin", false}, {"  ", "origin", false}, {"m", " \t", false}, {" m ", " r ", true}};
    for (const auto& n : names) {
        Type(dialog, Details::kServerEdit, n.server);
        Type(dialog, Details::kRepositoryEdit, n.repository);
        EXPECT_EQ(OkEnabled(dialog), n.ok) << "'" << n.server << "' '" << n.repository << "'";
    }

    // Choosing Active Directory disables the mutual controls, and the options then sent are of the
    // WinNT kind.
    Radio(dialog, Choice::kActiveDirectoryRadio)->click();
    EXPECT_FALSE(MutualEnabled(dialog));
    Type(dialog, Details::kServerEdit, "  other.example ");
    Type(dialog, Details::kRepositoryEdit, " copy-source\t");
    // The connection test succeeds through the fixture's script, so OK closes the dialog with
    // IDOK.
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    // The values that reach the master are trimmed: "  other.example " arrives as "other.example"
    // and " copy-source\t" as "copy-source".
    EXPECT_EQ(LastIn("ServerName").GetString(), "other.example");
    EXPECT_EQ(LastIn("RepositoryName").GetString(), "copy-source");
    EXPECT_EQ(LastIn("AuthOptions").GetObject().ClassName(), "Tessaro_HalyxWinNTAuthOptions");
    EXPECT_EQ(dialog.GetServerName(), "other.example");
    EXPECT_EQ(dialog.GetRepositoryName(), "copy-source");
    ASSERT_TRUE(dialog.GetOptions());
    EXPECT_EQ(dialog.GetOptions()->GetType(), RemoteHalyxAuthOptions::kWinNT);
    // A successful test shows no message at all.
    EXPECT_EQ(presenter.count(), 0u);
}

TEST_F(MasterConnectionDialogsTest, AuthOptionsDialogShowsTheCurrentKindAndYieldsTheChosenOptions) {
    // WinNT options preselect the Active Directory radio and leave the mutual controls disabled.
    const RemoteHalyxWinNTAuthOptions current;
    CSlaveAuthOptionsDlg dialog(model, &current);
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Master Repository Authentication Method");
    EXPECT_TRUE(Radio(dialog, Choice::kActiveDirectoryRadio)->isChecked());
    EXPECT_FALSE(MutualEnabled(dialog));
    KeepScreenshot(dialog, "slave_auth_options_dlg.png");

    Radio(dialog, Choice::kCertificateRadio)->click();
    ASSERT_TRUE(Radio(dialog, Choice::kCertificateRadio)->isChecked());
    EXPECT_TRUE(MutualEnabled(dialog));
    // Starting from WinNT options the mutual box begins unchecked, so this one click turns it on,
    // as the chosen options then show.
    dialog.Control<QCheckBox>(Choice::kMutualCheck)->click();
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    const auto* chosen = dynamic_cast<const RemoteHalyxSchannelAuthOptions*>(dialog.GetOptions());
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->mutualAuthentication);
    // This dialog only yields options; it never calls the master.
    EXPECT_EQ(CallsOf("TestHalyxConnection"), 0u) << "this dialog tests no connection";

    // Options of no known kind select nothing.
    CSlaveAuthOptionsDlg none(model, nullptr);
    none.PrepareModal();
    EXPECT_FALSE(Radio(none, Choice::kActiveDirectoryRadio)->isChecked());
    EXPECT_FALSE(Radio(none, Choice::kCertificateRadio)->isChecked());
}

TEST_F(MasterConnectionDialogsTest, CertificateChoiceOnAnOutdatedServerIsRefusedAndNoOptionsAreSent) {
    // 3.6.2 is below the 3.7 the certificate choice needs.
    UseVersion("3.6.2");
    const RemoteHalyxWinNTAuthOptions current;
    Details details(model, "master.example", "origin", &current);
    CSlaveAuthOptionsDlg options(model, &current);
    // Both dialogs run through their common base; the casts give the initializer list a single
    // element type.
    for (platform::Dialog* dialog : {static_cast<platform::Dialog*>(&details), static_cast<platform::Dialog*>(&options)}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        // Cleared for each dialog so that a count of one refers to that dialog's own message.
        presenter.clear();
        dialog->PrepareModal();
        // The click is undone: Active Directory stays checked and the mutual checkbox stays
        // disabled, with one error message shown.
        dialog->Control<QRadioButton>(Choice::kCertificateRadio)->click();
        EXPECT_TRUE(dialog->Control<QRadioButton>(Choice::kActiveDirectoryRadio)->isChecked());
        EXPECT_FALSE(dialog->Control<QRadioButton>(Choice::kCertificateRadio)->isChecked());
        EXPECT_FALSE(dialog->Control<QWidget>(Choice::kMutualCheck)->isEnabled());
        ASSERT_EQ(presenter.count(), 1u);
        EXPECT_TRUE(presenter.last().text.starts_with(kOutdatedServerStart)) << presenter.last().text;
        // Only the icon bits of the flags are compared.
        EXPECT_EQ(presenter.last().flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
    }
    // After the refusal OK still succeeds, and the fields sent in order are only the two names,
    // without any AuthOptions.
    ASSERT_TRUE(details.PressButton(platform::IDOK));
    EXPECT_EQ(details.result(), platform::IDOK);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ServerName", "RepositoryName"})) << "a 3.6 server gets no AuthOptions";
}

TEST_F(MasterConnectionDialogsTest, CertificateChoiceWhileDisabledOnThisServerKeepsTheDialogsOpenWithoutATest) {
    SetCertificateAuthentication(false);
    // Current options already choose certificates, so the refusal comes when OK is pressed rather
    // than on a click.
    const RemoteHalyxSchannelAuthOptions current(false);
    Details details(model, "master.example", "origin", &current);
    CSlaveAuthOptionsDlg options(model, &current);
    for (platform::Dialog* dialog : {static_cast<platform::Dialog*>(&details), static_cast<platform::Dialog*>(&options)}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        presenter.clear();
        dialog->PrepareModal();
        // The press is accepted, but a result of 0 means the dialog did not close.
        ASSERT_TRUE(dialog->PressButton(platform::IDOK));
        EXPECT_EQ(dialog->result(), 0) << "the dialog stays open";
        ASSERT_EQ(presenter.count(), 1u);
        const platform::TaskDialogSpec shown = presenter.last().taskDialog;
        EXPECT_EQ(shown.mainInstruction, "Cannot use certificate-based authentication");
        EXPECT_TRUE(shown.content.starts_with(kDisabledHereStart)) << shown.content;
        // The content must also contain the link text for further information.
        EXPECT_NE(shown.content.find(">Learn more about certificate-based authentication for replication</a>"),
                  std::string::npos);
        EXPECT_EQ(shown.mainIcon, platform::DialogIcon::Error);
    }
    // Neither dialog tests the connection while certificates are disabled here.
    EXPECT_EQ(CallsOf("TestHalyxConnection"), 0u);

    // Active Directory needs nothing of this server.
    presenter.clear();
    // Switching the details dialog to Active Directory lets OK close it with no message.
    Radio(details, Choice::kActiveDirectoryRadio)->click();
    ASSERT_TRUE(details.PressButton(platform::IDOK));
    EXPECT_EQ(details.result(), platform::IDOK);
    EXPECT_EQ(presenter.count(), 0u);
}

TEST_F(MasterConnectionDialogsTest, FailedMutualAuthenticationExplainsTheMastersCertificateOtherFailuresTheirAdvice) {
    // Every connection test now fails with reason 9.
    scripts["TestHalyxConnection"] = [](Object&, const std::optional<Object>&) { FailWithReason(9); };
    const struct {
        const char* what;
        bool mutual;
        std::string mainInstruction;
        std::string contentStart;
    } cases[] = {
        {"mutual authentication", true, "Cannot establish secure connection with the remote HALYX service",
         "The slave server could not establish a mutually authenticated connection"},
        {"without mutual authentication", false, "Cannot connect to the master", AdviceText(9)},
    };
    // The mutual case explains the master's certificate, while the other case shows the advice for
    // the same reason 9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.clear();
        // A fresh dialog for each case, opened with that case's mutual setting.
        const RemoteHalyxSchannelAuthOptions current(c.mutual);
        Details dialog(model, "master.example", "origin", &current);
        dialog.PrepareModal();
        ASSERT_TRUE(dialog.PressButton(platform::IDOK));
        EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
        // The AuthOptions that were sent carry the mutual setting exactly as chosen.
        EXPECT_TRUE(LastIn("AuthOptions").GetObject().Get("MutualAuthentication").GetBoolean() == c.mutual);
        ASSERT_EQ(presenter.count(), 1u);
        const platform::TaskDialogSpec shown = presenter.last().taskDialog;
        EXPECT_EQ(shown.mainInstruction, c.mainInstruction);
        EXPECT_TRUE(shown.content.starts_with(c.contentStart)) << shown.content;
        // Both cases put the same failure detail into the expanded information.
        EXPECT_NE(shown.expandedInformation.find("certificate chain not trusted"), std::string::npos)
            << shown.expandedInformation;
    }
}

} // namespace
} // namespace replication_test
