#pragma once

// The console user's identity and account names of security identifiers.
// Failures raise the exception family of exception.h.

#include "platform/accounts/accounts.h"
#include "platform/accounts/sid.h"

#include <cstdint>
#include <string>
#include <string_view>

using platform::Sid;

/// The user identifier of the console's effective user (S-1-22-1-<effective uid>).
Sid CurrentUserSid();

/// The identifier of its text form, such as S-1-5-32-544.
/// Raises Win32Exception "Cannot parse SID string" (ERROR_INVALID_SID) for malformed text.
Sid ParseSid(std::string_view text);

/// The text form of an identifier.
std::string SidText(const Sid& sid);

struct AccountName {
    std::string name;
    std::string domain;
    platform::SidNameUse use = platform::SidTypeUnknown;
};

/// Resolves the identifier on `systemName` (empty for this computer). With `tolerateUnmapped`,
/// an identifier nothing is known under gives an empty name and domain and SidTypeUnknown.
/// Raises Win32Exception with the error and an empty context otherwise.
AccountName LookupAccount(std::string_view systemName, const Sid& sid, bool tolerateUnmapped);

/// "domain\name", or the bare name when the domain is empty. The identifier is resolved on this
/// computer first (unmapped tolerated), then on `serverName` (empty: this computer again).
/// Raises as ParseSid for malformed text and as LookupAccount when neither resolves it.
std::string AccountDisplayName(std::string_view sidText, std::string_view serverName);
