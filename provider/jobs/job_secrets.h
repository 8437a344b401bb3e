#pragma once

// Job passwords at rest: AES-256-GCM under a key that only the server's account can read
// ($ROOT/keys/jobs.key, 0600 in a 0700 folder). The key is made once, by whichever of the
// provider and the job service needs it first; the other reads the same file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace provider::jobs {

class SecretBox {
public:
    /// Reads the key of `root`, creating it when there is none. Throws ProviderError.
    explicit SecretBox(const std::filesystem::path& root);

    /// A fresh nonce, the cipher text and the tag.
    std::vector<std::uint8_t> Seal(std::string_view secret) const;
    /// The secret; a sealed value that was altered or sealed under another key throws ProviderError.
    std::string Open(const std::vector<std::uint8_t>& sealed) const;

    static std::filesystem::path KeyFile(const std::filesystem::path& root);

private:
    std::vector<std::uint8_t> key_;
};

} // namespace provider::jobs
