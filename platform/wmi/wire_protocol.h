#pragma once

// Messages of the provider protocol (PROTOCOL.md describes them for writers of other clients):
// names of message types, operations and fields, and the codecs both ends share. Readers
// tolerate fields they do not know; the accessors below return nothing for a missing field or
// one of the wrong kind, so callers decide what is required.

#include "platform/base/hresult.h"
#include "platform/wmi/class_def.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi::wire {

/// The protocol version this build speaks.
inline constexpr std::uint32_t kProtocolVersion = 1;

/// RPC_S_PROTOCOL_ERROR as an HRESULT: the other end does not speak this protocol (version).
inline constexpr HRESULT kProtocolError = HResultFromWin32(1728);

// Message types ("type").
inline constexpr std::string_view kHello = "hello";        // client: versions, namespace, impersonation
inline constexpr std::string_view kWelcome = "welcome";    // server: version, server, namespace
inline constexpr std::string_view kRefused = "refused";    // server: hresult, message; then closes
inline constexpr std::string_view kRequest = "request";    // client: id, op, ...
inline constexpr std::string_view kCancel = "cancel";      // client: id
inline constexpr std::string_view kAccepted = "accepted";  // server: id (an asynchronous call started)
inline constexpr std::string_view kItems = "items";        // server: id, objects (a batch of an enumeration)
inline constexpr std::string_view kResult = "result";      // server: id, hresult, payload or error
inline constexpr std::string_view kError = "error";        // either side: hresult, message; then closes

// Operations ("op") of a request.
inline constexpr std::string_view kGetClass = "getClass";        // class -> classes
inline constexpr std::string_view kGetInstance = "getInstance";  // path -> object
inline constexpr std::string_view kEnumerate = "enumerate";      // class -> items..., result
inline constexpr std::string_view kExecMethod = "execMethod";    // path, method, in, context, async -> out

/// The HRESULT as the wire carries it: its 32 bits as an unsigned number.
nlohmann::json HResultToJson(HRESULT hr);
/// Accepts the unsigned form and, leniently, a negative signed one; nothing otherwise.
std::optional<HRESULT> HResultFromJson(const nlohmann::json& value);

/// Field accessors: nothing when the field is missing or of another kind.
const std::string* StringField(const nlohmann::json& message, std::string_view name);
std::optional<std::uint64_t> UnsignedField(const nlohmann::json& message, std::string_view name);
std::optional<bool> BoolField(const nlohmann::json& message, std::string_view name);
const nlohmann::json* Field(const nlohmann::json& message, std::string_view name);

/// The class and its ancestors, root first, each in the schema document form.
nlohmann::json ClassChainToJson(const ClassDef& cls);

/// Rebuilds a class from ClassChainToJson's form. `known` is asked for each ancestor first, so
/// that classes already held are shared rather than rebuilt. Throws Error(WBEM_E_INVALID_CLASS)
/// for a malformed chain (members it does not know are ignored).
std::shared_ptr<const ClassDef> ClassChainFromJson(const nlohmann::json& chain, const ClassResolver& known);

} // namespace platform::wmi::wire
