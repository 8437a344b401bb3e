#pragma once

// Text encodings of binary data, and identifiers.

#include "manager/client/byte_block.h"
#include "platform/base/guid.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/// The bytes of hexadecimal text: pairs of digits in either case, optionally separated by white
/// space (blank, tab, CR, LF) between pairs.
/// Throws Win32Exception "Cannot decode data" (ERROR_INVALID_DATA) for any other character, an
/// odd number of digits in a pair, or a text without digits.
ByteBlock HexDecode(std::string_view text);

/// Lower-case hexadecimal, two digits a byte, no separators: {0xAB, 0x01} gives "ab01".
std::string HexEncode(std::span<const std::uint8_t> bytes);

/// Upper-case hexadecimal pairs separated by colons: {0xAB, 0x01} gives "AB:01".
std::string HexColonText(std::span<const std::uint8_t> bytes);

/// The bytes of Base64 text, bare or armoured in PEM lines ("-----BEGIN <label>-----" ...
/// "-----END <label>-----", text before and after the armour ignored; the first block only).
/// White space inside the Base64 is ignored; padding is optional but, when present, complete.
/// Throws Win32Exception "Cannot decode data" (ERROR_INVALID_DATA) for a header without its
/// footer, characters outside the Base64 alphabet, misplaced or excess padding, a truncated
/// final group, or no data at all.
ByteBlock PemDecode(std::string_view text);

/// Standard Base64 with padding, on one line.
std::string Base64Encode(std::span<const std::uint8_t> bytes);

/// PEM armour: "-----BEGIN <label>-----", Base64 lines of 64 characters, "-----END <label>-----",
/// each line ended by LF.
std::string PemEncode(std::string_view label, std::span<const std::uint8_t> bytes);

/// A new random GUID. Throws ComException "Cannot create GUID" when no randomness is available.
GUID CreateGuid();

/// The registry form with braces, 38 characters, upper-case hexadecimal.
std::string GuidText(const GUID& guid);
