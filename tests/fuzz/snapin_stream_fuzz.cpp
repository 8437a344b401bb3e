// The snap-in's persisted stream: a failure leaves the name alone, and an accepted name writes
// back to a stream that reads to the same name.

#include "manager/snapin/snapin_stream.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    auto stream = platform::MakeMemoryStream(bytes);
    std::string computer = "unchanged";
    if (FAILED(ReadSnapinStream(stream.get(), computer))) {
        if (computer != "unchanged") std::abort();
        return 0;
    }
    auto written = platform::MakeMemoryStream();
    if (FAILED(WriteSnapinStream(written.get(), computer))) std::abort();
    if (written->bytes().size() > SnapinStreamSizeMax(computer)) std::abort();
    auto reread = platform::MakeMemoryStream(written->bytes());
    std::string again;
    if (FAILED(ReadSnapinStream(reread.get(), again)) || again != computer) std::abort();
    return 0;
}
