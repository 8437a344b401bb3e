/*
 * Defines HRESULT as a signed 32-bit integer, with helpers that build codes from their unsigned
 * bit patterns and test them, plus named success and failure codes. A code fails exactly when its
 * sign bit is set. So every constant written as 0x8... is a failure, and the small positive ones
 * are successes.
 */
#pragma once

// Result codes with the numeric values the console and the provider exchange.
// HRESULT is a signed 32-bit value: negative means failure.

#include <cstdint>

using HRESULT = std::int32_t;

// Codes written as unsigned hex literals above 0x7FFFFFFF become their negative signed value here;
// for example, 0x80004005 becomes a negative HRESULT with the same bits.
constexpr HRESULT HResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
// The reverse view, for printing or masking a code as its raw bit pattern.
constexpr std::uint32_t HResultBits(HRESULT hr) { return static_cast<std::uint32_t>(hr); }
// Any non-negative value succeeds, so S_FALSE (1) and WBEM_S_TIMEDOUT count as success; callers
// that must tell them from S_OK have to compare the value itself.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

/// A Win32 error code as an HRESULT: the code itself when it is zero or negative (as a signed
/// value), else 0x80070000 with the code's low 16 bits.
constexpr HRESULT HResultFromWin32(std::uint32_t code) {
    // Worked examples: code 5 gives 0x80070005, which equals E_ACCESSDENIED below. Code 0x12345
    // keeps only 0x2345 and gives 0x80072345. Code 0 stays S_OK. A code with the top bit set, such
    // as 0x80004005, is already negative as a signed value and is passed through unchanged.
    return static_cast<std::int32_t>(code) <= 0 ? static_cast<HRESULT>(code)
                                                : HResult(0x80070000u | (code & 0xFFFFu));
}

// Success codes.
inline constexpr HRESULT S_OK = 0;
// A success code distinct from S_OK; SUCCEEDED treats it as success too.
inline constexpr HRESULT S_FALSE = 1;
// These management codes share the values of S_OK and S_FALSE, so they compare equal to them.
inline constexpr HRESULT WBEM_S_NO_ERROR = 0;
inline constexpr HRESULT WBEM_S_FALSE = 1;
// Both are positive and therefore count as success under SUCCEEDED.
inline constexpr HRESULT WBEM_S_TIMEDOUT = 0x40004;
inline constexpr HRESULT WBEM_S_NO_MORE_DATA = 0x40005;

// Generic COM failures.
inline constexpr HRESULT E_NOTIMPL = HResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HResult(0x80004002);
inline constexpr HRESULT E_POINTER = HResult(0x80004003);
inline constexpr HRESULT E_ABORT = HResult(0x80004004);
inline constexpr HRESULT E_FAIL = HResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = HResult(0x8000FFFF);
// The codes from here to E_INVALIDARG carry the 0x8007 prefix that HResultFromWin32 produces, so a
// converted Win32 code can equal one of them.
inline constexpr HRESULT E_ACCESSDENIED = HResult(0x80070005);
inline constexpr HRESULT E_HANDLE = HResult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = HResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HResult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HResult(0x80040154);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = HResult(0x80030001);
inline constexpr HRESULT STG_E_READFAULT = HResult(0x8003001E);
inline constexpr HRESULT STG_E_WRITEFAULT = HResult(0x8003001D);

// RPC and DCOM failures.
inline constexpr HRESULT RPC_E_DISCONNECTED = HResult(0x80010108);
inline constexpr HRESULT RPC_E_ACCESS_DENIED = HResult(0x8001011B);

// Management (WBEM) failures.
inline constexpr HRESULT WBEM_E_FAILED = HResult(0x80041001);
inline constexpr HRESULT WBEM_E_NOT_FOUND = HResult(0x80041002);
inline constexpr HRESULT WBEM_E_ACCESS_DENIED = HResult(0x80041003);
inline constexpr HRESULT WBEM_E_PROVIDER_FAILURE = HResult(0x80041004);
inline constexpr HRESULT WBEM_E_TYPE_MISMATCH = HResult(0x80041005);
inline constexpr HRESULT WBEM_E_OUT_OF_MEMORY = HResult(0x80041006);
inline constexpr HRESULT WBEM_E_INVALID_CONTEXT = HResult(0x80041007);
inline constexpr HRESULT WBEM_E_INVALID_PARAMETER = HResult(0x80041008);
inline constexpr HRESULT WBEM_E_NOT_AVAILABLE = HResult(0x80041009);
inline constexpr HRESULT WBEM_E_CRITICAL_ERROR = HResult(0x8004100A);
inline constexpr HRESULT WBEM_E_INVALID_STREAM = HResult(0x8004100B);
inline constexpr HRESULT WBEM_E_NOT_SUPPORTED = HResult(0x8004100C);
inline constexpr HRESULT WBEM_E_INVALID_SUPERCLASS = HResult(0x8004100D);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = HResult(0x8004100E);
inline constexpr HRESULT WBEM_E_INVALID_OBJECT = HResult(0x8004100F);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = HResult(0x80041010);
inline constexpr HRESULT WBEM_E_PROVIDER_NOT_FOUND = HResult(0x80041011);
inline constexpr HRESULT WBEM_E_PROVIDER_LOAD_FAILURE = HResult(0x80041013);
inline constexpr HRESULT WBEM_E_INITIALIZATION_FAILURE = HResult(0x80041014);
inline constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = HResult(0x80041015);
inline constexpr HRESULT WBEM_E_INVALID_OPERATION = HResult(0x80041016);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = HResult(0x80041017);
inline constexpr HRESULT WBEM_E_ALREADY_EXISTS = HResult(0x80041019);
inline constexpr HRESULT WBEM_E_UNEXPECTED = HResult(0x8004101D);
inline constexpr HRESULT WBEM_E_ILLEGAL_OPERATION = HResult(0x8004101E);
inline constexpr HRESULT WBEM_E_INVALID_SYNTAX = HResult(0x80041021);
inline constexpr HRESULT WBEM_E_INVALID_PROPERTY = HResult(0x8004102A);
inline constexpr HRESULT WBEM_E_INVALID_METHOD = HResult(0x8004102E);
inline constexpr HRESULT WBEM_E_INVALID_METHOD_PARAMETERS = HResult(0x8004102F);
inline constexpr HRESULT WBEM_E_CALL_CANCELLED = HResult(0x80041032);
inline constexpr HRESULT WBEM_E_SHUTTING_DOWN = HResult(0x80041033);
inline constexpr HRESULT WBEM_E_READ_ONLY = HResult(0x80041038);
inline constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = HResult(0x8004103A);
inline constexpr HRESULT WBEM_E_OUT_OF_DISK_SPACE = HResult(0x8004103B);
inline constexpr HRESULT WBEM_E_UNSUPPORTED_PUT_EXTENSION = HResult(0x8004103D);
inline constexpr HRESULT WBEM_E_SERVER_TOO_BUSY = HResult(0x80041045);
inline constexpr HRESULT WBEM_E_QUOTA_VIOLATION = HResult(0x8004106C);
inline constexpr HRESULT WBEM_E_TIMED_OUT = HResult(0x80043001);
inline constexpr HRESULT WBEM_E_RESERVED_001 = HResult(0x8004103C);
