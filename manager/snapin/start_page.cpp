/*
 * Fills the server root's HTML start page from a RootState snapshot. FillStartPage wraps the
 * document in Page, whose setters raise on document failures. FillConnected then sets the service,
 * authentication, repository, logging and update panels, or FillFailed shows the error panel
 * matching the state's errorKind. ClassifyRefreshError produces that errorKind from a refresh
 * failure, and ServiceStateWord gives the words shown for service states.
 */
#include "manager/snapin/start_page.h"

#include "manager/snapin/service_control.h"
#include "platform/html/html_document.h"

#include <array>

namespace {

constexpr HRESULT kRpcFirst = HResult(0x80070600);
constexpr HRESULT kRpcLast = HResult(0x800706FF);
constexpr HRESULT kProviderLoadFailure = HResult(0x80041013);
constexpr std::array<HRESULT, 3> kAccessDenied{HResult(0x8001011B), HResult(0x80041003), HResult(0x80070005)};

constexpr const char* kVisible = "visible";
constexpr const char* kInvisible = "invisible";

/// The page's element setters; a missing element is skipped, every other failure raised.
class Page {
public:
    explicit Page(IHtmlDocument& document) : document_(document) {}

    void SetClass(const std::string& id, const char* className) { Check(document_.SetClassName(id, className)); }
    // Visibility is set by giving the element the class "visible" or "invisible".
    void Show(const std::string& id, bool shown) { SetClass(id, shown ? kVisible : kInvisible); }
    void SetText(const std::string& id, const std::string& text) { Check(document_.SetInnerText(id, text)); }
    void SelectPanel(const std::string& id) { Call("selectPanel", id); }
    void HideChildPanels(const std::string& id) { Call("hideChildPanels", id); }

private:
    static void Check(HRESULT hr) { CheckHResult(hr); }
    void Call(const char* function, const std::string& id) {
        // Panel selection and hiding run through the page's own script functions, with the element
        // id as the only argument.
        const HRESULT hr = document_.CallFunction(function, {id});
        // A page without its script functions has no script object to call them through.
        if (hr == platform::kHtmlUnknownFunction || hr == E_UNEXPECTED) throw SimpleException("Cannot get script object");
        Check(hr);
    }

    IHtmlDocument& document_;
};

// These are the panels FillFailed can show; a connected page hides every one of them.
constexpr std::array<const char*, 5> kErrorPanels{"error", "error-rpc", "error-access-denied", "error-broken-wmi",
                                                  "error-not-installed"};

bool IsDisabledAndStopped(std::uint32_t startMode, std::uint32_t state) {
    // Only disabled and stopped together count; a disabled service that is still running shows its
    // state word.
    return startMode == kStartModeDisabled && state == kServiceStopped;
}

void FillConnected(Page& page, const RootState& state, const UpdateLine& update) {
    page.SetText("state", ServiceStateWord(state.httpState));

    if (IsDisabledAndStopped(state.halyxStartMode, state.halyxState)) {
        page.SelectPanel("halyxsvc-disabled");
    } else {
        page.SelectPanel("halyxsvc-state-available");
        page.SetText("halyxsvc-state", ServiceStateWord(state.halyxState));
    }

    if (state.jobServicePresent) {
        page.SelectPanel("jobsvc-state-available");
        // The job service follows the same rule, but it shows "disabled" as text in its state
        // element rather than in a separate panel.
        page.SetText("jobsvc-state", IsDisabledAndStopped(state.jobStartMode, state.jobState)
                                          ? std::string("disabled")
                                          : ServiceStateWord(state.jobState));
    } else {
        // Without a job service, its whole block is hidden.
        page.HideChildPanels("jobsvc-state-block");
    }

    page.SetText("url", state.settings.url);

    // One of the three authentication panels is selected: Windows authentication comes first, then
    // an accounts error, then the user and group counts.
    if (state.settings.windowsAuthentication) {
        page.SelectPanel("windows-auth");
        page.Show("basic-auth-enabled", state.settings.windowsBasic);
        page.Show("basic-auth-disabled", !state.settings.windowsBasic);
        // Basic sends the system password with every request.
        page.Show("basic-auth-unencrypted", state.settings.windowsBasic && !state.settings.useSecureConnection);
        page.Show("integrated-auth-enabled", state.settings.windowsIntegrated);
        page.Show("integrated-auth-disabled", !state.settings.windowsIntegrated);
    } else if (state.accountsError) {
        page.SelectPanel("subversion-auth-error");
        page.SetText("subversion-auth-error-message", state.accountsError->GetMessage());
    } else {
        page.SelectPanel("subversion-auth");
        page.SetText("users", std::to_string(state.usersCount));
        page.SetText("groups", std::to_string(state.groupsCount));
    }

    // When the repository count could not be read, its error message takes the place of the count.
    if (state.repositoriesError) {
        page.SelectPanel("repositories-info-error");
        page.SetText("repositories-info-error-message", state.repositoriesError->GetMessage());
    } else {
        page.SelectPanel("repositories-info");
        page.SetText("repositories-info-count", std::to_string(state.repositoriesCount));
    }

    page.Show("access-logging-enabled", state.settings.accessLogging);
    page.Show("access-logging-disabled", !state.settings.accessLogging);
    page.Show("operational-logging-enabled", state.settings.operationalLogging);
    page.Show("operational-logging-disabled", !state.settings.operationalLogging);

    // The versioned bottom links and the server version replace the unversioned links that
    // FillFailed shows.
    page.Show("bottom_links_w_version", true);
    page.Show("bottom_links_wo_version", false);
    page.SetText("tsro_server_ver", state.serverVersion);
    page.Show("server-status", true);
    page.Show("server-info", true);
    // The same page may have shown a failure before.
    for (const char* panel : kErrorPanels) page.Show(panel, false);

    // With checking switched off, the update status is not looked at.
    if (update.checkDisabled) {
        page.SelectPanel("updates-check-disabled");
        return;
    }
    switch (update.status) {
    case UpdateLine::NoResult:
    // Both no result and up to date hide the whole update block.
    case UpdateLine::UpToDate: page.HideChildPanels("update-info-block"); break;
    case UpdateLine::Available:
        page.SelectPanel("updates-available-info");
        page.SetText("updates-available-ver", update.newVersion);
        break;
    case UpdateLine::CheckFailed:
        page.SelectPanel("updates-check-failure");
        page.SetText("updates-check-failure-msg", update.failureMessage);
        break;
    // Any other status, such as 4, raises after the rest of the page has already been filled.
    default: throw SimpleException("Unknown update request status: %d", static_cast<int>(update.status));
    }
}

void FillFailed(Page& page, const RootState& state, bool standalone) {
    page.Show("bottom_links_w_version", false);
    page.Show("bottom_links_wo_version", true);
    page.Show("server-status", false);

    struct Panel {
        RootErrorKind kind;
        const char* panel;
        const char* message;
    };
    // Each error panel with its message element; not installed has no message element.
    static constexpr std::array<Panel, 5> kPanels{{
        {RootErrorKind::Generic, "error", "error-message"},
        {RootErrorKind::Rpc, "error-rpc", "error-rpc-message"},
        {RootErrorKind::AccessDenied, "error-access-denied", "error-access-denied-message"},
        {RootErrorKind::BrokenProvider, "error-broken-wmi", "error-broken-wmi-message"},
        {RootErrorKind::NotInstalled, "error-not-installed", nullptr},
    }};
    // A failure of no known kind still shows its message rather than an empty page.
    const RootErrorKind kind = state.errorKind == RootErrorKind::None ? RootErrorKind::Generic : state.errorKind;
    // Every panel is set, so only the matching one is visible even if an earlier failure showed
    // another. For Rpc, "error-rpc" is shown with the message and the other four are hidden.
    for (const Panel& panel : kPanels) {
        const bool shown = panel.kind == kind;
        page.Show(panel.panel, shown);
        if (shown && panel.message) page.SetText(panel.message, state.errorMessage);
    }
    // The not-installed panel replaces the bottom links, and its connect link appears only in the
    // standalone console.
    if (kind == RootErrorKind::NotInstalled) {
        page.Show("bottom_links_wo_version", false);
        page.Show("connect-to-link", standalone);
    }
}

} // namespace

RootErrorKind ClassifyRefreshError(const Exception& error) {
    // Order matters: a missing server is recognised before the COM check, and any error that is
    // not a ComException counts as a broken provider.
    if (dynamic_cast<const ServerNotInstalledException*>(&error)) return RootErrorKind::NotInstalled;
    const auto* com = dynamic_cast<const ComException*>(&error);
    if (!com) return RootErrorKind::BrokenProvider;
    const HRESULT hr = com->GetHResult();
    // A whole range of codes, kRpcFirst to kRpcLast inclusive, counts as unreachable.
    if (hr >= kRpcFirst && hr <= kRpcLast) return RootErrorKind::Rpc;
    for (HRESULT denied : kAccessDenied)
        if (hr == denied) return RootErrorKind::AccessDenied;
    if (hr == kProviderLoadFailure) return RootErrorKind::BrokenProvider;
    // A COM error matching none of the listed codes gets the generic panel.
    return RootErrorKind::Generic;
}

std::string ServiceStateWord(std::uint32_t state) {
    static constexpr std::array<const char*, 7> kWords{"stopped",          "start pending", "stop pending", "running",
                                                       "continue pending", "pause pending", "paused"};
    // States count from 1: state 4 gives kWords[3], "running", while 0 and 8 give "unexpected".
    if (state >= 1 && state <= kWords.size()) return kWords[state - 1];
    return "unexpected";
}

void FillStartPage(IHtmlDocument& document, const RootState& state, bool standalone, const UpdateLine& update) {
    Page page(document);
    // `standalone` is used only for a failed state and `update` only for a connected one.
    if (state.connected) FillConnected(page, state, update);
    else FillFailed(page, state, standalone);
}
