#pragma once

// The server root's start page: the snapshot of the server's state that the page and the root's
// command rules read, how a failed state refresh is classified, and the filling of the page's
// elements from a snapshot.

#include "manager/client/exception.h"
#include "manager/client/remote_settings.h"
#include "platform/html/html_document_interface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What kind of failure stopped the last state refresh; it selects the page's error panel.
enum class RootErrorKind : std::uint32_t {
    None = 0,
    Generic = 1,       ///< a COM-level failure
    Rpc = 2,           ///< the computer or its management service cannot be reached
    AccessDenied = 3,
    BrokenProvider = 4, ///< the provider could not be loaded, or any other failure
    NotInstalled = 5,
};

/// The failure kind of an error met while refreshing the root's state.
RootErrorKind ClassifyRefreshError(const Exception& error);

/// The server's state as the root last read it. Errors of the counts are kept as shared,
/// immutable exception objects so that snapshots copy cheaply.
struct RootState {
    // Server settings and the web service's state.
    RemoteServerSettings settings;
    std::uint32_t httpState = 0;

    // Services.
    std::uint32_t halyxState = 0;
    std::uint32_t halyxStartMode = 0;
    bool jobServicePresent = false;
    std::uint32_t jobState = 0;
    std::uint32_t jobStartMode = 0;

    // Versions.
    std::string serverVersion;
    std::string subversionVersion;
    std::string apacheVersion;

    // Counts; a count that could not be read keeps its error instead.
    std::uint32_t repositoriesCount = 0;
    std::shared_ptr<const Exception> repositoriesError;
    std::uint32_t usersCount = 0;
    std::uint32_t groupsCount = 0;
    std::shared_ptr<const Exception> accountsError;

    // The outcome of the last refresh.
    bool connected = false;
    RootErrorKind errorKind = RootErrorKind::None;
    std::string errorMessage;
};

/// The word the page shows for a service state: "stopped" ... "paused" for 1 to 7, else
/// "unexpected".
std::string ServiceStateWord(std::uint32_t state);

/// The software-update line of the page.
struct UpdateLine {
    enum Status : std::uint32_t { NoResult = 0, Available = 1, UpToDate = 2, CheckFailed = 3 };
    bool checkDisabled = false; ///< update checking is switched off in the local settings
    std::uint32_t status = NoResult;
    std::string newVersion;     ///< with Available
    std::string failureMessage; ///< with CheckFailed
};

/// Fills the start page from `state`. `standalone` is false when the root hangs under another
/// console's node (the not-installed panel then offers no "Connect to another computer...").
/// Elements the page lacks are skipped. Raises SimpleException "Cannot get script object" when
/// the page's script functions cannot be called, "Unknown update request status: %d" for an
/// update status outside 0 to 3, and ComException for other failures of the document.
void FillStartPage(IHtmlDocument& page, const RootState& state, bool standalone, const UpdateLine& update);
