/*
 * Turns a snapshot of the root's service state into ordered lists of service operations for Start,
 * Stop and Restart, decides which root commands are enabled, and maps start-page link addresses to
 * actions. Start's enablement reuses StartQueue, so Start is grayed exactly when its queue would
 * be empty. Stop and Restart use SomethingCanStop, whose conditions match StopQueue's. ParseLink
 * tries the fixed command table first, then falls back to any address that contains an http or
 * https scheme.
 */
#include "manager/snapin/root_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace root_commands {

namespace {

// Only the disabled start mode blocks a start; every other mode lets the service be queued.
bool IsDisabled(std::uint32_t startMode) { return startMode == kStartModeDisabled; }

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const std::string_view other(b);
    // The size test comes first, so std::equal walking over `a` never reads past the end of
    // `other`.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// These are the same three conditions StopQueue uses, so this is true exactly when StopQueue would
// be non-empty; the job service counts only when present.
bool SomethingCanStop(const RootState& state) {
    return CanServiceStop(state.httpState) || CanServiceStop(state.halyxState) ||
           (state.jobServicePresent && CanServiceStop(state.jobState));
}

} // namespace

std::vector<ServiceOperation> StartQueue(const RootState& state) {
    std::vector<ServiceOperation> queue;
    // HTTP has no start-mode test; only its state decides. The queue order is always HTTP, HALYX,
    // jobs.
    if (CanServiceStart(state.httpState)) queue.push_back({ServiceOperationKind::Start, &TheHttpService()});
    if (!IsDisabled(state.halyxStartMode) && CanServiceStart(state.halyxState))
        queue.push_back({ServiceOperationKind::Start, &TheHalyxService()});
    if (state.jobServicePresent && !IsDisabled(state.jobStartMode) && CanServiceStart(state.jobState))
        queue.push_back({ServiceOperationKind::Start, &TheJobService()});
    return queue;
}

std::vector<ServiceOperation> StopQueue(const RootState& state) {
    std::vector<ServiceOperation> queue;
    if (CanServiceStop(state.httpState)) queue.push_back({ServiceOperationKind::Stop, &TheHttpService()});
    if (CanServiceStop(state.halyxState)) queue.push_back({ServiceOperationKind::Stop, &TheHalyxService()});
    if (state.jobServicePresent && CanServiceStop(state.jobState))
        queue.push_back({ServiceOperationKind::Stop, &TheJobService()});
    return queue;
}

std::vector<ServiceOperation> RestartQueue(const RootState& state) {
    std::vector<ServiceOperation> queue;
    // HTTP is stopped first and started last, so the other services restart while it is down.
    // Example: HTTP running, HALYX disabled and stopped, no job service gives Stop HTTP, Start
    // HTTP.
    if (CanServiceStop(state.httpState)) queue.push_back({ServiceOperationKind::Stop, &TheHttpService()});
    if (CanServiceStop(state.halyxState)) queue.push_back({ServiceOperationKind::Stop, &TheHalyxService()});
    // The HALYX start is queued whenever HALYX is not disabled, even if it was not running and no
    // stop was queued.
    if (!IsDisabled(state.halyxStartMode)) queue.push_back({ServiceOperationKind::Start, &TheHalyxService()});
    if (state.jobServicePresent) {
        if (CanServiceStop(state.jobState)) queue.push_back({ServiceOperationKind::Stop, &TheJobService()});
        if (!IsDisabled(state.jobStartMode)) queue.push_back({ServiceOperationKind::Start, &TheJobService()});
    }
    // The HTTP start is always queued, whatever its state, so a Restart queue is never empty.
    queue.push_back({ServiceOperationKind::Start, &TheHttpService()});
    return queue;
}

bool IsEnabled(std::int32_t commandId, const RootState& state) {
    switch (commandId) {
    // Enabled exactly when StartQueue would queue at least one operation.
    case kStart: return state.connected && !StartQueue(state).empty();
    case kStop:
    case kRestart: return state.connected && SomethingCanStop(state);
    case kProperties: return state.connected;
    // Ids without a rule stay enabled even while disconnected.
    default: return true;
    }
}

Link ParseLink(const std::string& url) {
    static constexpr std::array<std::pair<const char*, Link>, 14> kCommands{{
        {"tessaro://Browse/", Link::Browse},
        {"tessaro://CreateUser/", Link::CreateUser},
        {"tessaro://CreateGroup/", Link::CreateGroup},
        {"tessaro://CreateRepository/", Link::CreateRepository},
        {"tessaro://ImportRepository/", Link::ImportRepository},
        {"tessaro://ProvideFeedback/", Link::ProvideFeedback},
        {"tessaro://SubscribeForUpdates/", Link::SubscribeForUpdates},
        {"tessaro://VersionInfo/", Link::VersionInfo},
        {"tessaro://OpenEventViewer/", Link::OpenEventViewer},
        {"tessaro://ConfigureLogging/", Link::ConfigureLogging},
        {"tessaro://ConfigureAuth/", Link::ConfigureAuth},
        {"tessaro://ServerUpdate/", Link::ServerUpdate},
        {"tessaro://ConnectToComputer/", Link::ConnectToComputer},
        {"tessaro://EnableHalyxService/", Link::EnableHalyxService},
    }};
    // Entries are tried in table order and the first whole, case-insensitive match wins.
    for (const auto& [address, link] : kCommands)
        if (EqualsIgnoringCase(url, address)) return link;
    // The scheme may appear anywhere in the address; anything else returns None so the view
    // navigates by itself.
    if (url.find("http://") != std::string::npos || url.find("https://") != std::string::npos) return Link::External;
    return Link::None;
}

} // namespace root_commands
