// The XML reader on arbitrary bytes, node by node with names, values, attributes and line
// numbers: a malformed document ends with a failure code, never a crash, and reading stops.

#include "platform/xml/xml_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Hands the input over in small pieces, as a file or a socket may.
class ChunkedStream final : public platform::ComObject<ISequentialStream> {
public:
    ChunkedStream(const std::uint8_t* data, std::size_t size, std::size_t chunk)
        : data_(data), size_(size), chunk_(chunk) {}
    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
        const std::size_t n = std::min({static_cast<std::size_t>(count), chunk_, size_ - pos_});
        if (n) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        if (read) *read = static_cast<std::uint32_t>(n);
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::ComPtr<IXmlReader> reader;
    if (FAILED(platform::CreateXmlReader(&reader))) std::abort();
    if (size < 1) return 0;
    platform::ComPtr<ChunkedStream> input(new ChunkedStream(data + 1, size - 1, 1 + data[0] % 64));
    if (FAILED(reader->SetInput(input.get()))) return 0;
    XmlNodeType type{};
    for (int nodes = 0; nodes < 100000; ++nodes) {
        const HRESULT hr = reader->Read(&type);
        if (hr != S_OK) break;
        std::string text;
        (void)reader->GetLocalName(text);
        (void)reader->GetValue(text);
        std::uint32_t line = 0;
        (void)reader->GetLineNumber(&line);
        (void)reader->IsEmptyElement();
        if (SUCCEEDED(reader->MoveToAttributeByName("id", ""))) {
            (void)reader->GetValue(text);
            (void)reader->MoveToElement();
        }
    }
    return 0;
}
