#pragma once

// The outer layer of a backup file: a 64-byte header followed by chunks of at most 1 MiB, each
// with a 16-byte tag. Encrypted files (AES-128/256-GCM) derive their key from the password with
// scrypt and a random salt, so every file has its own key and a chunk counter is a safe nonce;
// the header and each chunk's index, length and end mark are authenticated with it, so a
// reordered, cut or altered file fails as damaged. Plain files carry a SHA-256 tag per chunk,
// which finds damage but is no protection against deliberate change.
//
//   header: "TSROBAK" 0x1a, version 1, method, kdf (1 scrypt), log2 N, r, p, 2 zero bytes,
//           salt (16), password check (16), 16 zero bytes
//   chunk:  little-endian uint32 (bit 31 marks the last chunk, the rest is the payload length),
//           payload, tag (16)

#include "provider/backup/backup_engine.h"
#include "provider/core/provider_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace provider::backup {

class ChunkCipher;

/// SHA-256 in steps.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, std::size_t size);
    /// The digest's first `size` bytes (at most 32) into `out`; the object is then spent.
    void Final(unsigned char* out, std::size_t size = 32);
    /// The digest in lower-case hex; the object is then spent.
    std::string Hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Writes the sealed form of what it is given to `out`; Finish writes the last chunk.
class SealedWriter {
public:
    SealedWriter(BackupWriter& out, Encryption method, const std::string& password);
    ~SealedWriter();
    SealedWriter(const SealedWriter&) = delete;
    SealedWriter& operator=(const SealedWriter&) = delete;

    void Write(const void* data, std::size_t size);
    void Finish();
    /// SHA-256 (lower-case hex) of every byte written to `out`; valid after Finish.
    const std::string& FileDigest() const { return digest_; }

private:
    void Flush(bool last);

    BackupWriter& out_;
    std::unique_ptr<ChunkCipher> cipher_;
    std::vector<unsigned char> buffer_;
    std::uint64_t index_ = 0;
    std::string digest_;
    Sha256 hash_;
};

/// The keys derived while one operation reads files with one password, so a file opened twice
/// (its manifest first, then the whole of it) costs one slow derivation. Wiped when destroyed.
class KeyCache {
public:
    KeyCache() = default;
    ~KeyCache();
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

private:
    friend class SealedReader;
    std::map<std::string, std::array<unsigned char, 48>> keys_;
};

/// Reads back what a SealedWriter wrote. The constructor reads the header and checks the
/// password: ProviderError with kReasonPasswordMissing / kReasonPasswordWrong, or saying the file
/// is no backup. Read fails with "damaged" when a chunk does not authenticate or the file ends
/// before its last chunk. `name` names the file in messages.
class SealedReader {
public:
    SealedReader(BackupReader& in, const std::optional<std::string>& password, std::string name,
                 KeyCache* cache = nullptr);
    ~SealedReader();
    SealedReader(const SealedReader&) = delete;
    SealedReader& operator=(const SealedReader&) = delete;

    /// Up to `size` bytes; 0 after the last chunk.
    std::size_t Read(void* data, std::size_t size);
    Encryption Method() const { return method_; }

private:
    bool NextChunk();

    BackupReader& in_;
    std::string name_;
    Encryption method_ = Encryption::None;
    std::unique_ptr<ChunkCipher> cipher_;
    std::vector<unsigned char> chunk_;
    std::size_t position_ = 0;
    std::uint64_t index_ = 0;
    bool ended_ = false;
};

/// "The backup file '<name>' is damaged or incomplete." with `details`.
ProviderError DamagedBackup(const std::string& name, const std::string& details);

/// SHA-256 (lower-case hex) of everything `in` yields from its current position.
std::string DigestOf(BackupReader& in);

} // namespace provider::backup
