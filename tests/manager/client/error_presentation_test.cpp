/*
 * Checks how failures are presented to the user. The RecordingPresenter created in each test is
 * what the tests read back, through last() and count(), to inspect each message box or task
 * dialog. ShowError uses a task dialog only for provider failures whose reason code has advice
 * text, and uses a message box otherwise. ShowConnectFailure picks advice by HRESULT and passes
 * other exceptions on to ShowError. ShowMessage expands string-table inserts and returns the
 * button the presenter was told to answer with.
 */
#include "manager/client/error_presentation.h"

#include "platform/base/win32_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/temp_root.h"

using platform::RecordingPresenter;
using Kind = RecordingPresenter::Entry::Kind;

TEST(ShowError, PlainFailuresGetAnErrorMessageBox) {
    RecordingPresenter presenter;
    ShowError(nullptr, ComException(WBEM_E_ACCESS_DENIED));
    const auto shown = presenter.last();
    EXPECT_EQ(shown.kind, Kind::MessageBox);
    EXPECT_EQ(shown.text, "WMI access denied.");
    EXPECT_EQ(shown.caption, "Tessaro Server");
    EXPECT_EQ(shown.flags, platform::MB_ICONERROR);
}

TEST(ShowError, ProviderFailuresWithoutAdviceFallBackToTheMessageBox) {
    // Reasons 0, 7, 15 and 1000 have no advice. In those cases the description becomes the message
    // box text and the summary is not shown.
    for (std::uint32_t reason : {0u, 7u, 15u, 1000u}) {
        RecordingPresenter presenter;
        ShowError(nullptr, WMIClientException(WBEM_E_FAILED, "The description", "The summary", "", reason));
        EXPECT_EQ(presenter.last().kind, Kind::MessageBox) << reason;
        EXPECT_EQ(presenter.last().text, "The description") << reason;
    }
}

TEST(ShowError, ProviderFailuresWithAdviceGetTheTaskDialog) {
    RecordingPresenter presenter;
    // The summary becomes the main instruction and the advice for reason 2 becomes the content.
    ShowError(nullptr, WMIClientException(WBEM_E_FAILED, "Description", "Cannot reach the master", "", 2));
    auto shown = presenter.last();
    ASSERT_EQ(shown.kind, Kind::TaskDialog);
    EXPECT_EQ(shown.taskDialog.windowTitle, "Tessaro Server");
    EXPECT_EQ(shown.taskDialog.mainInstruction, "Cannot reach the master");
    EXPECT_EQ(shown.taskDialog.mainIcon, platform::DialogIcon::Error);
    EXPECT_EQ(shown.taskDialog.commonButtons, platform::TDCBF_OK_BUTTON);
    EXPECT_TRUE(shown.taskDialog.enableHyperlinks);
    EXPECT_TRUE(shown.taskDialog.allowCancel);
    // An empty details string leaves the expandable footer out.
    EXPECT_EQ(shown.taskDialog.expandedInformation, "") << "no expandable footer without details";
    EXPECT_EQ(shown.taskDialog.content.rfind("Please make sure the master server name is correct", 0), 0u);
    EXPECT_NE(shown.taskDialog.content.find("\r\n\r\n<a href=\"https://"), std::string::npos);
    EXPECT_NE(shown.taskDialog.content.find("\">Learn more about this error</a>"), std::string::npos);

    ShowError(nullptr, WMIClientException(WBEM_E_FAILED, "Description", "Summary", "Stack of details", 9));
    shown = presenter.last();
    EXPECT_EQ(shown.taskDialog.expandedInformation, "Stack of details");
    EXPECT_TRUE(shown.taskDialog.expandedInFooter);
    // The advice follows the description after a blank line, written with CRLF pairs.
    EXPECT_NE(shown.taskDialog.content.find("master server.\r\n\r\nAlso, please check"), std::string::npos);
}

TEST(ShowError, EveryAdviceRowLinksToItsOwnPage) {
    std::set<std::string> links;
    // Reasons 1 through 14 are scanned. Only 7 has no advice, so 13 rows must each have a link.
    for (std::uint32_t reason = 1; reason <= 14; ++reason) {
        const std::string advice = AdviceText(reason);
        if (reason == 7) {
            EXPECT_EQ(advice, "");
            continue;
        }
        const auto start = advice.find("<a href=\"");
        ASSERT_NE(start, std::string::npos) << reason;
        // The start offset plus 9 skips the 9-character `<a href="` opener to find the closing
        // quote. Each key therefore holds that prefix plus the URL, and 13 distinct keys means 13
        // distinct links.
        links.insert(advice.substr(start, advice.find('"', start + 9) - start));
    }
    EXPECT_EQ(links.size(), 13u);
}

TEST(ShowConnectFailure, PicksTheAdviceByHResult) {
    const struct {
        std::uint32_t hr;
        const char* expectedStart; // of the task dialog content; null for the plain box
    } cases[] = {
        {0x800706BA, "The RPC server is unavailable. (0x800706BA)\r\n\r\nPlease check server name and firewall"},
        {0x80070600, "HRESULT 0x80070600\r\n\r\nPlease check server name"},
        {0x800706FF, "HRESULT 0x800706FF\r\n\r\nPlease check server name"},
        {0x80041003, "WMI access denied.\r\n\r\nPlease check the credentials"},
        {0x8001011B, "RPC access denied.\r\n\r\nPlease check the credentials"},
        {0x80070005, "Access is denied. (0x80070005)\r\n\r\nPlease check the credentials"},
        {0x80041013, "Provider load failure (0x80041013)\r\n\r\nMost likely this error is caused by corrupted WMI"},
        {0x80070700, nullptr},
        {0x8004100E, nullptr},
    };
    for (const auto& c : cases) {
        RecordingPresenter presenter;
        ShowConnectFailure(nullptr, ComException(HResult(c.hr)));
        const auto shown = presenter.last();
        if (!c.expectedStart) {
            EXPECT_EQ(shown.kind, Kind::MessageBox) << std::hex << c.hr;
            continue;
        }
        ASSERT_EQ(shown.kind, Kind::TaskDialog) << std::hex << c.hr;
        EXPECT_EQ(shown.taskDialog.content.rfind(c.expectedStart, 0), 0u) << shown.taskDialog.content;
        // Unlike ShowError's provider dialog, these dialogs have no main instruction.
        EXPECT_EQ(shown.taskDialog.mainInstruction, "");
        EXPECT_EQ(shown.taskDialog.windowTitle, "Tessaro Server");
        EXPECT_TRUE(shown.taskDialog.enableHyperlinks);
        EXPECT_NE(shown.taskDialog.content.find("<a href=\"https://"), std::string::npos);
    }
}

TEST(ShowConnectFailure, OtherExceptionsGoToShowError) {
    RecordingPresenter presenter;
    ShowConnectFailure(nullptr, ServerNotInstalledException("far"));
    EXPECT_EQ(presenter.last().kind, Kind::MessageBox);
    EXPECT_EQ(presenter.last().text, "Tessaro Server is not installed on the computer 'far'");
}

TEST(ShowMessage, ExpandsStringTableInsertsAndReturnsTheAnswer) {
    RecordingPresenter presenter;
    presenter.Answer(platform::IDNO);
    // The two inserts fill the string-table entry, first line and link, in order. The answer set
    // on the presenter comes back as the return value.
    const int answer = ShowMessage(nullptr, platform::MB_YESNO | platform::MB_ICONQUESTION, IDS_CONNECT_FIREWALL_ADVICE,
                                   "First line", "https://x");
    EXPECT_EQ(answer, platform::IDNO);
    EXPECT_EQ(presenter.last().caption, "Tessaro Server");
    EXPECT_EQ(presenter.last().text.rfind("First line\r\n\r\nPlease check", 0), 0u);
    EXPECT_NE(presenter.last().text.find("<a href=\"https://x\">"), std::string::npos);
}

TEST(ShowMessage, AnExpansionFailureRaisesOutOfMemory) {
    RecordingPresenter presenter;
    try {
        // The entry takes two inserts and only one is given. The expansion failure surfaces as
        // E_OUTOFMEMORY with no context, and nothing is shown.
        ShowMessage(nullptr, platform::MB_OK, IDS_CONNECT_FIREWALL_ADVICE, "only one insert");
        FAIL() << "expected a failure";
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), E_OUTOFMEMORY);
        EXPECT_EQ(e.GetContext(), "");
    }
    EXPECT_EQ(presenter.count(), 0u);
}

TEST(ShowError, ClickedLinksOpenWithTheDesktop) {
    testing_support::TempDir dir;
    const auto opened = dir.path() / "opened";
    const auto opener = dir.write("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened.string() + "\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // TESSARO_OPENER names the program to launch for clicked links.
    setenv("TESSARO_OPENER", opener.c_str(), 1);

    RecordingPresenter presenter;
    ShowError(nullptr, WMIClientException(WBEM_E_FAILED, "Description", "Summary", "", 1));
    presenter.last().onHyperlink("https://help.example/reason-1");
    // The opener may finish after onHyperlink returns, so the loop polls for up to 200 × 10 ms = 2
    // s before reading the file.
    for (int i = 0; i < 200 && !std::filesystem::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The variable is cleared straight away so that later tests use the normal opener again.
    unsetenv("TESSARO_OPENER");
    std::ifstream in(opened);
    std::string target((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(target, "https://help.example/reason-1");
}
