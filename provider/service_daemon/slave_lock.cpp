/*
 * Gives each slave one lock file, named by a 64-bit hash of the master UUID and the slave name.
 * TryAcquire creates the folder, opens the file without following a symlink and takes a
 * non-blocking exclusive flock. The lock lasts as long as the SlaveLock that owns the descriptor.
 * The same file holds the worker's state as the text "master=…\ngeneration=N\n" at offset 0, read
 * by ReadState and replaced by WriteState.
 */
#include "provider/service_daemon/slave_lock.h"

#include "platform/base/hresult.h"
#include "platform/base/system_root.h"
#include "provider/core/provider_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace provider::service {

namespace {

// Bounds both the bytes read and the largest state that is written.
constexpr std::size_t kMaxStateSize = 4096;

std::uint64_t Fnv1a(const std::string& text) {
    // Each byte is xored in and then multiplied, with unsigned 64-bit wraparound.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string SlaveLock::FileName(const std::string& masterUuid, const std::string& slaveName) {
    // Sixteen hex digits plus the terminating NUL.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(masterUuid + '\n' + slaveName)));
    return std::string("slave-") + digest + ".lock";
}

std::optional<SlaveLock> SlaveLock::TryAcquire(const std::filesystem::path& folder, const std::string& masterUuid,
                                               const std::string& slaveName) {
    const std::filesystem::path file = folder / FileName(masterUuid, slaveName);
    // The error from creating the folder and the error from opening the file go through one throw
    // site. The file is opened only when the folder exists.
    int error = platform::CreatePrivateFolders(folder);
    UniqueFd fd;
    if (error == 0) {
        fd = UniqueFd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.IsOpen()) error = errno;
    }
    if (error != 0) {
        throw ProviderError(WBEM_E_FAILED, "The lock file of the slave '" + slaveName + "' cannot be opened.",
                            file.string() + ": " + std::strerror(error));
    }
    // flock applies per open file description, so even a second open in the same process is
    // refused here.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return SlaveLock(std::move(fd));
}

std::optional<SlaveState> SlaveLock::ReadState() const {
    char buffer[kMaxStateSize];
    // Only the first 4096 bytes are read. An empty or unreadable file gives nothing.
    const ssize_t size = ::pread(fd_.Get(), buffer, sizeof buffer, 0);
    if (size <= 0) return std::nullopt;
    const std::string text(buffer, static_cast<std::size_t>(size));
    SlaveState state;
    bool hasGeneration = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // A prefix test. A later line with the same key replaces an earlier one.
        if (line.rfind("master=", 0) == 0) {
            state.master = line.substr(7);
        } else if (line.rfind("generation=", 0) == 0) {
            char* stop = nullptr;
            const std::string digits = line.substr(11);
            // Strict parse: "generation=12x" stops at 'x' and "generation=" is empty, so both are
            // rejected. Both fields are required.
            state.generation = std::strtoull(digits.c_str(), &stop, 10);
            hasGeneration = !digits.empty() && stop && *stop == '\0';
        }
    }
    if (!hasGeneration || state.master.empty()) return std::nullopt;
    return state;
}

void SlaveLock::WriteState(const SlaveState& state) const {
    const std::string text = "master=" + state.master + "\ngeneration=" + std::to_string(state.generation) + "\n";
    // An oversized state is not written at all. Truncating first means a shorter text leaves no
    // tail of the old one, and a failed write leaves an empty file that ReadState treats as no
    // state.
    if (text.size() > kMaxStateSize || ::ftruncate(fd_.Get(), 0) != 0) return;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_.Get(), text.data(), text.size(), 0);
}

} // namespace provider::service
