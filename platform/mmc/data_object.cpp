/*
 * Keeps a process-wide, mutex-guarded table of clipboard format names, and converts GUIDs and
 * UTF-16 text to and from their fixed byte forms. ReadData pulls one format out of any
 * IDataObject. It first asks the object to fill a size-limited memory stream, and falls back to a
 * stream the object creates itself. ReadDataGuid and ReadDataString then decode that result.
 * SimpleDataObject keeps one byte vector per format id and registers its names through the same
 * table, so its ids match the ones any reader gets for the same name.
 */
#include "platform/mmc/data_object.h"

#include "platform/base/utf.h"

#include <mutex>

namespace platform {

namespace {

constexpr CLIPFORMAT kFirstFormat = 0xC000;
constexpr std::size_t kMaxFormats = 0x3FFF;

// A name's position in names is its id minus kFirstFormat. Entries are only ever appended, so once
// an id is handed out it stays bound to that name.
struct FormatTable {
    std::mutex mutex;
    std::vector<std::string> names; // index + kFirstFormat is the id
};

FormatTable& Formats() {
    // Built once, on the first call, and the language serialises that first initialisation.
    static FormatTable table;
    return table;
}

// Compares byte by byte, folding only A to Z, so "ccf_nodetype" matches "CCF_NODETYPE" while bytes
// outside ASCII letters must match exactly. A difference in length ends the comparison at once.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

CLIPFORMAT RegisterClipboardFormat(std::string_view name) {
    if (name.empty()) return 0;
    FormatTable& table = Formats();
    std::lock_guard lock(table.mutex);
    // Linear scan. Registering a name that is already there, in any case, returns the id it first
    // got, so the table never holds two spellings of one name.
    for (std::size_t i = 0; i < table.names.size(); ++i)
        if (SameName(table.names[i], name)) return static_cast<CLIPFORMAT>(kFirstFormat + i);
    // The capacity check comes after the lookup, so names already registered still resolve once
    // the table is full.
    if (table.names.size() >= kMaxFormats) return 0;
    table.names.emplace_back(name);
    // For the very first name, size is 1 after the append, which gives 0xC000 + 1 - 1 = 0xC000.
    return static_cast<CLIPFORMAT>(kFirstFormat + table.names.size() - 1);
}

std::string GetClipboardFormatName(CLIPFORMAT format) {
    FormatTable& table = Formats();
    std::lock_guard lock(table.mutex);
    // Ids below kFirstFormat, 0 included, and ids past the last registered name give an empty
    // name. The cast only runs once the first test has passed, so the subtraction never wraps.
    if (format < kFirstFormat || static_cast<std::size_t>(format - kFirstFormat) >= table.names.size()) return {};
    return table.names[format - kFirstFormat];
}

std::vector<std::uint8_t> GuidToBytes(const GUID& guid) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(16);
    // Each shift takes the next byte upward from the least significant one, so a Data1 of
    // 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(guid.Data1 >> (8 * i)));
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<std::uint8_t>(guid.Data2 >> (8 * i)));
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<std::uint8_t>(guid.Data3 >> (8 * i)));
    bytes.insert(bytes.end(), guid.Data4.begin(), guid.Data4.end());
    return bytes;
}

bool GuidFromBytes(std::span<const std::uint8_t> bytes, GUID& guid) {
    if (bytes.size() != 16) return false;
    guid.Data1 = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                 std::uint32_t(bytes[3]) << 24;
    guid.Data2 = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
    guid.Data3 = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
    for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
    return true;
}

std::vector<std::uint8_t> StringToUtf16Bytes(std::string_view text) {
    const std::u16string wide = Utf8ToUtf16(text);
    std::vector<std::uint8_t> bytes;
    // Two bytes per UTF-16 unit plus two for the terminator. A character outside the Basic
    // Multilingual Plane becomes a surrogate pair and takes four bytes.
    bytes.reserve(2 * wide.size() + 2);
    for (char16_t unit : wide) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

bool StringFromUtf16Bytes(std::span<const std::uint8_t> bytes, std::string& text) {
    std::u16string wide;
    // Steps through whole unit pairs, so a trailing odd byte is never read. If the end is reached
    // without a zero unit, the function returns false and text is left as it was.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) {
            text = Utf16ToUtf8(wide);
            return true;
        }
        wide.push_back(unit);
    }
    return false;
}

HRESULT ReadData(IDataObject* object, CLIPFORMAT format, std::vector<std::uint8_t>& data, std::size_t limit) {
    data.clear();
    // Null and the other special values are rejected before any call through the pointer.
    if (IS_SPECIAL_DATAOBJECT(object)) return E_POINTER;
    if (format == 0) return DV_E_CLIPFORMAT;
    FORMATETC request{format};
    // The stream holds at most limit bytes, so an answer that is too large fails inside
    // GetDataHere with the stream's own error.
    auto here = MakeMemoryStream({}, limit);
    STGMEDIUM medium{here};
    HRESULT hr = object->GetDataHere(request, medium);
    if (SUCCEEDED(hr)) {
        data = here->bytes();
        return S_OK;
    }
    // Only E_NOTIMPL falls through to GetData. Any other failure, such as an unoffered format or a
    // full stream, is returned as it is.
    if (hr != E_NOTIMPL) return hr;
    STGMEDIUM created;
    hr = object->GetData(request, created);
    if (FAILED(hr)) return hr;
    if (!created.stream) return E_UNEXPECTED;
    std::uint64_t size = 0;
    if (FAILED(hr = created.stream->GetSize(&size))) return hr;
    // The size is checked before the resize, so a stream that reports a huge size causes no
    // allocation.
    if (size > limit) return STG_E_MEDIUMFULL;
    data.resize(static_cast<std::size_t>(size));
    std::uint32_t read = 0;
    created.stream->Seek(0, STREAM_SEEK_SET, nullptr);
    hr = created.stream->Read(data.data(), static_cast<std::uint32_t>(data.size()), &read);
    if (FAILED(hr)) return hr;
    // Read may deliver fewer bytes than GetSize reported; only the bytes actually read are kept.
    data.resize(read);
    return S_OK;
}

HRESULT ReadDataGuid(IDataObject* object, CLIPFORMAT format, GUID& guid) {
    std::vector<std::uint8_t> data;
    // With a limit of 16, a longer answer fails inside ReadData with the stream's error or
    // STG_E_MEDIUMFULL. A shorter answer reaches GuidFromBytes and gives DV_E_FORMATETC.
    const HRESULT hr = ReadData(object, format, data, 16);
    if (FAILED(hr)) return hr;
    return GuidFromBytes(data, guid) ? S_OK : DV_E_FORMATETC;
}

HRESULT ReadDataString(IDataObject* object, CLIPFORMAT format, std::string& text, std::size_t limit) {
    std::vector<std::uint8_t> data;
    const HRESULT hr = ReadData(object, format, data, limit);
    if (FAILED(hr)) return hr;
    return StringFromUtf16Bytes(data, text) ? S_OK : DV_E_FORMATETC;
}

void SimpleDataObject::Set(std::string_view name, std::vector<std::uint8_t> bytes) {
    // An empty name, or a name arriving when the table is full, is stored under id 0. ReadData
    // refuses format 0 with DV_E_CLIPFORMAT before ever asking for it.
    data_[RegisterClipboardFormat(name)] = std::move(bytes);
}

HRESULT SimpleDataObject::GetData(const FORMATETC& format, STGMEDIUM& medium) {
    auto found = data_.find(format.cfFormat);
    if (found == data_.end()) return DV_E_CLIPFORMAT;
    // Each call makes a new stream over the stored bytes, so two readers never share a position.
    medium.stream = MakeMemoryStream(found->second);
    return S_OK;
}

HRESULT SimpleDataObject::GetDataHere(const FORMATETC& format, STGMEDIUM& medium) {
    auto found = data_.find(format.cfFormat);
    if (found == data_.end()) return DV_E_CLIPFORMAT;
    if (!medium.stream) return E_POINTER;
    // Writes at the caller's current stream position and returns the stream's result unchanged,
    // including any full-stream error.
    return medium.stream->Write(found->second.data(), static_cast<std::uint32_t>(found->second.size()), nullptr);
}

HRESULT SimpleDataObject::QueryGetData(const FORMATETC& format) {
    // An unknown format gives DV_E_FORMATETC here, whereas GetData and GetDataHere give
    // DV_E_CLIPFORMAT.
    return data_.count(format.cfFormat) ? S_OK : DV_E_FORMATETC;
}

} // namespace platform
