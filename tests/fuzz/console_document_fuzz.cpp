// The saved console document: anything malformed is refused with a message, and what is
// accepted writes back to text that reads to the same document.

#include "fuzz_input.h"

#include "platform/mmc/headless/console_document.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::ConsoleDocument document;
    std::string error;
    if (!platform::ReadConsoleDocument(fuzz::Text(data, size), document, error)) {
        if (error.empty() || !document.items.empty()) std::abort();
        return 0;
    }
    const std::string written = platform::WriteConsoleDocument(document);
    platform::ConsoleDocument again;
    if (!platform::ReadConsoleDocument(written, again, error)) std::abort();
    if (platform::WriteConsoleDocument(again) != written) std::abort();
    return 0;
}
