// The small files of a repository folder that the provider reads as root (format files, uuid,
// current revision, the replication role and a slave's connection), which whoever can write the
// folder controls. The input is split at NUL bytes into those files; reading them gives facts
// or nothing, never a crash.

#include "fuzz_input.h"

#include "provider/replication/slave_connection.h"
#include "provider/svn/repository.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tessaro-fuzz-repo-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
        fs::create_directories(path / "db");
        fs::create_directories(path / "conf");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void Write(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    static const char* const kFiles[] = {"format", "db/format", "db/uuid", "db/current", "db/min-unpacked-rev",
                                         "conf/replication-role", "db/fs-type"};
    std::string_view rest = fuzz::Text(data, size);
    for (const char* name : kFiles) {
        const std::size_t end = rest.find('\0');
        std::string_view part = rest.substr(0, end);
        // Without its own part the back end is FSFS, so the other files are what gets read.
        if (std::string_view(name) == "db/fs-type" && part.empty()) part = "fsfs\n";
        Write(folder.path / name, part);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (const auto facts = provider::svn::ReadFsfsFacts(folder.path)) {
        (void)facts->TotalShards();
        (void)facts->PackedShards();
    }
    (void)provider::replication::ReadSlaveConnection(folder.path);
    return 0;
}
