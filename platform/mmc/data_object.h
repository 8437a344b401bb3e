#pragma once

// Data objects: what the console and a snap-in exchange to describe one item. The holder of an
// item offers its data in clipboard formats identified by registered names; the reader asks for
// one format and receives its bytes through a stream.

#include "platform/base/guid.h"
#include "platform/base/unknown.h"
#include "platform/mmc/stream.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr HRESULT DV_E_FORMATETC = HResult(0x80040064);
inline constexpr HRESULT DV_E_TYMED = HResult(0x80040069);
inline constexpr HRESULT DV_E_CLIPFORMAT = HResult(0x8004006A);

/// A clipboard format id, as returned by platform::RegisterClipboardFormat.
using CLIPFORMAT = std::uint16_t;

// The clipboard format names the console and the snap-ins use.
inline constexpr char CCF_NODETYPE[] = "CCF_NODETYPE";                  // 16-byte node type
inline constexpr char CCF_SZNODETYPE[] = "CCF_SZNODETYPE";              // node type text, UTF-16 + 0
inline constexpr char CCF_DISPLAY_NAME[] = "CCF_DISPLAY_NAME";          // UTF-16 + 0
inline constexpr char CCF_SNAPIN_CLASSID[] = "CCF_SNAPIN_CLASSID";      // 16-byte class id
inline constexpr char CCF_GETOBJECTDATA[] = "CCF_GETOBJECTDATA";
inline constexpr char CCF_MMC_MULTISELECT_DATAOBJECT[] = "CCF_MMC_MULTISELECT_DATAOBJECT";
inline constexpr char CCF_SNAPIN_PRELOADS[] = "CCF_SNAPIN_PRELOADS";    // 4-byte boolean
inline constexpr char MMC_SNAPIN_MACHINE_NAME[] = "MMC_SNAPIN_MACHINE_NAME"; // UTF-16 + 0; empty = local

/// Which format is asked for.
struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
};

/// Where the data goes: a stream written from its current position.
struct STGMEDIUM {
    platform::ComPtr<IStream> stream;
};

struct IDataObject : IUnknown {
    static constexpr IID iid = platform::MakeGuid("4DA5DB3A-4BCB-4E7E-B44E-F53700EC3358");

    /// Creates a new stream holding the data of `format` (positioned at its start) in
    /// `medium.stream`. DV_E_CLIPFORMAT (or DV_E_FORMATETC) when the format is not offered.
    virtual HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) = 0;
    /// Writes the data of `format` into the caller's `medium.stream`. DV_E_CLIPFORMAT when the
    /// format is not offered; the stream's own error (STG_E_MEDIUMFULL) when it cannot hold it.
    virtual HRESULT GetDataHere(const FORMATETC& format, STGMEDIUM& medium) = 0;
    /// S_OK when `format` is offered, else DV_E_FORMATETC.
    virtual HRESULT QueryGetData(const FORMATETC& format) = 0;
};

// The console's special data objects: values -10 to 0 stand for no real object.
inline IDataObject* const DOBJ_NULL = nullptr;
inline IDataObject* const DOBJ_CUSTOMOCX = reinterpret_cast<IDataObject*>(static_cast<std::intptr_t>(-1));
inline IDataObject* const DOBJ_CUSTOMWEB = reinterpret_cast<IDataObject*>(static_cast<std::intptr_t>(-2));
inline bool IS_SPECIAL_DATAOBJECT(const IDataObject* object) {
    const auto value = reinterpret_cast<std::intptr_t>(object);
    return value >= -10 && value <= 0;
}

namespace platform {

/// The process-wide id of the clipboard format `name`, registering it on first use. Names
/// compare without regard to ASCII case; ids start at 0xC000 and stay valid for the process's
/// lifetime. 0 for an empty name or when the table is full (0x3FFF names).
CLIPFORMAT RegisterClipboardFormat(std::string_view name);
/// The name registered under `format`; empty for an unknown id.
std::string GetClipboardFormatName(CLIPFORMAT format);

/// The 16-byte form of a GUID in a data object or stream: Data1, Data2, Data3 little-endian,
/// then the 8 bytes of Data4.
std::vector<std::uint8_t> GuidToBytes(const GUID& guid);
/// Reads that form; false when `bytes` is not 16 bytes long.
bool GuidFromBytes(std::span<const std::uint8_t> bytes, GUID& guid);
/// A text as UTF-16LE with its terminating zero.
std::vector<std::uint8_t> StringToUtf16Bytes(std::string_view text);
/// Reads UTF-16LE text up to its first zero; false when there is no terminating zero or the
/// byte count is odd before it.
bool StringFromUtf16Bytes(std::span<const std::uint8_t> bytes, std::string& text);

/// Reads the data of `format` from `object`: first through GetDataHere into a stream that holds
/// at most `limit` bytes, then (when that answers E_NOTIMPL) through GetData, keeping at most
/// `limit` bytes (STG_E_MEDIUMFULL for more). Special data objects give E_POINTER.
HRESULT ReadData(IDataObject* object, CLIPFORMAT format, std::vector<std::uint8_t>& data,
                 std::size_t limit = 64 * 1024);
/// ReadData for a 16-byte GUID; DV_E_FORMATETC when the data has another length.
HRESULT ReadDataGuid(IDataObject* object, CLIPFORMAT format, GUID& guid);
/// ReadData for a UTF-16 text with its terminator; DV_E_FORMATETC when it has none.
HRESULT ReadDataString(IDataObject* object, CLIPFORMAT format, std::string& text,
                       std::size_t limit = 64 * 1024);

/// A data object holding fixed bytes per format; the console's own items use it.
class SimpleDataObject final : public ComObject<IDataObject> {
public:
    /// Offers `bytes` for the format registered as `name` (replacing earlier data of it).
    void Set(std::string_view name, std::vector<std::uint8_t> bytes);

    HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) override;
    HRESULT GetDataHere(const FORMATETC& format, STGMEDIUM& medium) override;
    HRESULT QueryGetData(const FORMATETC& format) override;

private:
    std::map<CLIPFORMAT, std::vector<std::uint8_t>> data_;
};

} // namespace platform
