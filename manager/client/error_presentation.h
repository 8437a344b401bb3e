#pragma once

// The only ways a failure or a string-table message reaches the user. Everything goes through
// the installed platform::Presenter, owned by the window in front (`owner`, may be null).

#include "manager/client/exception.h"
#include "platform/base/presenter.h"
#include "platform/base/text_format.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

/// String-table ids used by the presentation routines.
inline constexpr std::uint32_t IDS_PRODUCT_CAPTION = 119;
inline constexpr std::uint32_t IDS_CONNECT_FIREWALL_ADVICE = 143;
inline constexpr std::uint32_t IDS_CONNECT_SECURITY_ADVICE = 144;
inline constexpr std::uint32_t IDS_CONNECT_WMI_REPAIR_ADVICE = 145;

/// Shows a caught exception: the advice task dialog for a WMIClientException whose
/// ProbableReason has advice (1-6, 8-14), else a message box with GetMessage(), the product
/// caption and the error icon.
void ShowError(platform::WindowHandle owner, const Exception& error);

/// Shows a failed connection to a server: the firewall, security or repair advice for a
/// ComException by its HRESULT, ShowError for anything else.
void ShowConnectFailure(platform::WindowHandle owner, const Exception& error);

/// Loads string `stringId`, expands its inserts (%1, %2, %1!d!, ...) and shows it in a message box
/// with the product caption. Returns the pressed button. An expansion failure raises
/// ComException E_OUTOFMEMORY.
int ShowMessageWithInserts(platform::WindowHandle owner, std::uint32_t flags, std::uint32_t stringId,
                           const std::vector<platform::InsertArg>& inserts);

/// Converts the usual argument types to an insert argument.
inline platform::InsertArg ToInsertArg(const std::string& text) { return text; }
inline platform::InsertArg ToInsertArg(const char* text) { return std::string(text); }
template <class T>
    requires std::is_integral_v<T>
platform::InsertArg ToInsertArg(T value) {
    if constexpr (std::is_signed_v<T>) return static_cast<std::int64_t>(value);
    else return static_cast<std::uint64_t>(value);
}

template <class... Args>
int ShowMessage(platform::WindowHandle owner, std::uint32_t flags, std::uint32_t stringId, const Args&... args) {
    return ShowMessageWithInserts(owner, flags, stringId, {ToInsertArg(args)...});
}

/// The string-table text with its inserts expanded; ComException E_OUTOFMEMORY on failure.
std::string FormatStringTableText(std::uint32_t stringId, const std::vector<platform::InsertArg>& inserts);

/// The advice text (with its "Learn more about this error" link) for a ProbableReason, or empty
/// when the reason has none.
std::string AdviceText(std::uint32_t probableReason);

/// The product caption (string 119).
std::string ProductCaption();

/// Tells the user, in an information box over `owner`, that a window or command of the console
/// is not available yet.
void ShowFeatureNotAvailable(platform::WindowHandle owner);
