/*
 * Writes and reads the chunked backup format described in the header. SealedWriter writes the
 * header once, buffers input into chunks of up to 1 MiB behind a 4-byte length word, and seals
 * each chunk with ChunkCipher under a running index; Finish seals what remains as the last chunk.
 * SealedReader checks the header and the password and derives the key or takes it from a KeyCache.
 * It then opens chunks one at a time with the same index sequence, so a dropped, repeated or
 * reordered chunk fails to authenticate. Sha256 serves both the plain-file tags and the digest of
 * the whole written file.
 */
#include "provider/backup/sealed_stream.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace provider::backup {

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kChunkSize = 1024 * 1024;
// Bit 31 of a chunk's length word; the lower bits hold the payload length, which is at most
// kChunkSize.
constexpr std::uint32_t kLastChunk = 0x80000000u;
constexpr unsigned char kMagic[8] = {'T', 'S', 'R', 'O', 'B', 'A', 'K', 0x1a};
constexpr unsigned char kVersion = 1;
constexpr unsigned char kScrypt = 1;
// scrypt cost: about 32 MiB and a tenth of a second per file.
constexpr unsigned char kLog2N = 15;
constexpr unsigned char kR = 8;
constexpr unsigned char kP = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kCheckSize = 16;

using Header = std::array<unsigned char, kHeaderSize>;

// Two lower-case digits per byte, high half first: the bytes 0xa5 and 0x01 give "a501".
std::string Hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Least significant byte first: the value 0x01020304 with 4 bytes gives 04 03 02 01, and bits
// above the given byte count are dropped.
void PutLittle(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i, value >>= 8) out[i] = static_cast<unsigned char>(value & 0xff);
}

std::uint32_t GetLittle32(const unsigned char* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

ProviderError Failed(const std::string& description) { return ProviderError(WBEM_E_FAILED, description); }

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

} // namespace

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, ContextFree> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
        throw Failed("A checksum cannot be computed.");
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->context.get(), data, size); }

void Sha256::Final(unsigned char* out, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context.get(), digest, &length);
    // Copies no more than the digest length, so Final(out, 16) keeps the first 16 of SHA-256's 32
    // bytes, as the plain chunk tags do.
    std::memcpy(out, digest, std::min<std::size_t>(size, length));
}

std::string Sha256::Hex() {
    unsigned char digest[32];
    Final(digest, sizeof digest);
    return backup::Hex(digest, sizeof digest);
}

// Seals and opens chunks: AES-GCM under the file's key, or a SHA-256 tag for plain files. The
// additional data of a chunk is the header, its index and its length word.
class ChunkCipher {
public:
    // For Encryption::None no OpenSSL context is made and Apply falls back to PlainTag. Otherwise
    // the key is set once here and only the nonce and direction change per chunk; AES-128 reads
    // the first 16 bytes of key.
    ChunkCipher(const Header& header, Encryption method, const unsigned char* key) : header_(header) {
        if (method == Encryption::None) return;
        context_.reset(EVP_CIPHER_CTX_new());
        const EVP_CIPHER* cipher = method == Encryption::Aes128 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
        if (!context_ || EVP_CipherInit_ex(context_.get(), cipher, nullptr, key, nullptr, -1) != 1) {
            throw Failed("The encryption of the backup file cannot be set up.");
        }
    }

    // Fills `tag`; `data` is encrypted (or decrypted with `seal` false) in place. Opening
    // returns false when the chunk does not authenticate.
    bool Apply(bool seal, std::uint64_t index, std::uint32_t word, unsigned char* data, std::size_t size,
               unsigned char* tag) {
        // extra is the chunk index (8 bytes) followed by its length word (4 bytes); together with
        // the header it forms the authenticated data, so moving a chunk or changing its end mark
        // breaks its tag.
        unsigned char extra[12];
        PutLittle(extra, index, 8);
        PutLittle(extra + 8, word, 4);
        if (!context_) return PlainTag(seal, extra, data, size, tag);
        // The 12-byte nonce is four zero bytes followed by the chunk index, so no index repeats
        // within a file, and each file has its own derived key.
        unsigned char nonce[12] = {};
        PutLittle(nonce + 4, index, 8);
        EVP_CIPHER_CTX* c = context_.get();
        int length = 0;
        // An empty chunk skips the data update yet is still authenticated through the header and
        // extra.
        bool ok = EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, nonce, seal ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(c, nullptr, &length, header_.data(), static_cast<int>(header_.size())) == 1 &&
                  EVP_CipherUpdate(c, nullptr, &length, extra, sizeof extra) == 1 &&
                  (size == 0 || EVP_CipherUpdate(c, data, &length, data, static_cast<int>(size)) == 1);
        if (!ok) return false;
        // When opening, the expected tag must be set before the final step, which then fails if
        // the computed tag differs.
        if (!seal && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1) return false;
        unsigned char rest[16];
        if (EVP_CipherFinal_ex(c, rest, &length) != 1) return false;
        if (seal && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) return false;
        return true;
    }

private:
    // Without encryption the tag is the first 16 bytes of SHA-256 over the header, extra and data,
    // and the data is left unchanged.
    bool PlainTag(bool seal, const unsigned char* extra, const unsigned char* data, std::size_t size,
                  unsigned char* tag) {
        unsigned char digest[kTagSize];
        Sha256 hash;
        hash.Update(header_.data(), header_.size());
        hash.Update(extra, 12);
        hash.Update(data, size);
        hash.Final(digest, sizeof digest);
        if (seal) {
            std::memcpy(tag, digest, kTagSize);
            return true;
        }
        return std::memcmp(tag, digest, kTagSize) == 0;
    }

    Header header_;
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context_;
};

namespace {

// The key (first 32 bytes, of which AES-128 uses 16) and the password check (last 16).
std::array<unsigned char, 48> DeriveKey(const std::string& password, const unsigned char* salt, unsigned char log2n,
                                        unsigned char r, unsigned char p) {
    std::array<unsigned char, 48> out{};
    const std::uint64_t n = std::uint64_t{1} << log2n;
    // The memory limit given to scrypt is 128·N·r·p bytes plus 4 MiB; with the writer's settings
    // (N = 2^15, r = 8, p = 1) that is 32 MiB + 4 MiB.
    const std::uint64_t memory = 128 * n * r * p + (std::uint64_t{1} << 20) * 4;
    if (EVP_PBE_scrypt(password.data(), password.size(), salt, kSaltSize, n, r, p, memory, out.data(), out.size()) !=
        1) {
        throw Failed("The key of the backup file cannot be derived from the password.");
    }
    return out;
}

// OPENSSL_cleanse clears the bytes in a way the compiler does not remove as a dead store.
void Wipe(std::array<unsigned char, 48>& key) { OPENSSL_cleanse(key.data(), key.size()); }

} // namespace

SealedWriter::SealedWriter(BackupWriter& out, Encryption method, const std::string& password) : out_(out) {
    Header header{};
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    header[8] = kVersion;
    header[9] = static_cast<unsigned char>(method);
    std::array<unsigned char, 48> key{};
    if (method != Encryption::None) {
        if (password.empty()) {
            throw ProviderError(WBEM_E_INVALID_PARAMETER, "An encrypted backup needs a password.", {},
                                kReasonPasswordMissing);
        }
        header[10] = kScrypt;
        header[11] = kLog2N;
        header[12] = kR;
        header[13] = kP;
        // The random salt fills header bytes 16..31.
        if (RAND_bytes(header.data() + 16, kSaltSize) != 1) throw Failed("No random salt could be made.");
        key = DeriveKey(password, header.data() + 16, kLog2N, kR, kP);
        // Derivation bytes 32..47 become the password check at header offset 32; only the first 32
        // bytes key the cipher.
        std::memcpy(header.data() + 32, key.data() + 32, kCheckSize);
    }
    // The cipher gets a copy of the fully built header, since every chunk authenticates it; for
    // None the key stays all zero and is not used.
    cipher_ = std::make_unique<ChunkCipher>(header, method, key.data());
    Wipe(key);
    out_.Write(header.data(), header.size());
    // The hash takes every byte passed to out_, header included, so FileDigest equals the SHA-256
    // of the finished file.
    hash_.Update(header.data(), header.size());
    buffer_.reserve(4 + kChunkSize + kTagSize);
    // The first four bytes of buffer_ are held for the length word; the reserve leaves room for
    // the tag, so Flush does not reallocate.
    buffer_.resize(4);
}

SealedWriter::~SealedWriter() = default;

void SealedWriter::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // For example, writing 2.5 MiB fills and flushes two full chunks and leaves 0.5 MiB
        // buffered for the next Write or Finish; writing exactly 1 MiB flushes one chunk, and
        // Finish then writes an empty last chunk.
        const std::size_t room = 4 + kChunkSize - buffer_.size();
        const std::size_t part = std::min(room, size);
        buffer_.insert(buffer_.end(), bytes, bytes + part);
        bytes += part;
        size -= part;
        if (buffer_.size() == 4 + kChunkSize) Flush(false);
    }
}

void SealedWriter::Flush(bool last) {
    // buffer_ always holds the length word in front, so the payload length is its size minus 4.
    const auto length = static_cast<std::uint32_t>(buffer_.size() - 4);
    const std::uint32_t word = length | (last ? kLastChunk : 0);
    PutLittle(buffer_.data(), word, 4);
    buffer_.resize(buffer_.size() + kTagSize);
    unsigned char* tag = buffer_.data() + 4 + length;
    // The payload is sealed in place and the tag goes right after it; index_ counts from 0, and
    // the reader must step through the same sequence.
    if (!cipher_->Apply(true, index_++, word, buffer_.data() + 4, length, tag)) {
        throw Failed("A block of the backup file cannot be encrypted.");
    }
    out_.Write(buffer_.data(), buffer_.size());
    hash_.Update(buffer_.data(), buffer_.size());
    // Only the word slot is kept, ready for the next chunk.
    buffer_.resize(4);
}

void SealedWriter::Finish() {
    // Without Finish no chunk carries the last mark, and a reader reports the file as ending
    // before its last block.
    Flush(true);
    digest_ = hash_.Hex();
}

ProviderError DamagedBackup(const std::string& name, const std::string& details) {
    return ProviderError(WBEM_E_FAILED, "The backup file '" + name + "' is damaged or incomplete.", details);
}

namespace {

// Reads exactly `size` bytes unless the file ends first; returns what was read.
std::size_t ReadFully(BackupReader& in, unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t count = in.Read(data + done, size - done);
        if (count == 0) break;
        done += count;
    }
    return done;
}

} // namespace

KeyCache::~KeyCache() {
    for (auto& [salt, key] : keys_) Wipe(key);
}

SealedReader::SealedReader(BackupReader& in, const std::optional<std::string>& password, std::string name,
                           KeyCache* cache)
    : in_(in), name_(std::move(name)) {
    Header header{};
    const std::size_t got = ReadFully(in_, header.data(), header.size());
    // A file shorter than the magic or with other leading bytes is no backup at all; a file that
    // starts correctly but is cut within the header is reported as damaged.
    if (got < sizeof kMagic || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
        throw ProviderError(WBEM_E_FAILED, "The file '" + name_ + "' is not a repository backup file.");
    }
    if (got < header.size()) throw DamagedBackup(name_, "The file ends inside its header.");
    if (header[8] != kVersion) {
        throw ProviderError(WBEM_E_FAILED, "The backup file '" + name_ +
                                               "' was written by a newer version of the server (format " +
                                               std::to_string(header[8]) + ").");
    }
    if (header[9] > static_cast<unsigned char>(Encryption::Aes256)) {
        throw DamagedBackup(name_, "Unknown encryption method " + std::to_string(header[9]) + ".");
    }
    method_ = static_cast<Encryption>(header[9]);
    std::array<unsigned char, 48> key{};
    if (method_ != Encryption::None) {
        // Accepted settings are kdf 1 (scrypt), log2 N from 10 to 22, r from 1 to 32 and p from 1
        // to 16.
        if (header[10] != kScrypt || header[11] < 10 || header[11] > 22 || header[12] == 0 || header[12] > 32 ||
            header[13] == 0 || header[13] > 16) {
            throw DamagedBackup(name_, "The key derivation settings are not valid.");
        }
        if (!password || password->empty()) {
            throw ProviderError(WBEM_E_ACCESS_DENIED,
                                "The backup file '" + name_ + "' is encrypted. Enter its password to open it.", {},
                                kReasonPasswordMissing);
        }
        // The cache key is header bytes 10..31, which are the kdf settings, two zero bytes and the
        // salt, so two opens of the same file share one entry; the password is not part of the key
        // because one cache serves one password.
        const std::string parameters(reinterpret_cast<const char*>(header.data()) + 10, 22);
        bool cached = false;
        if (cache) {
            if (const auto found = cache->keys_.find(parameters); found != cache->keys_.end()) {
                key = found->second;
                cached = true;
            }
        }
        if (!cached) {
            key = DeriveKey(*password, header.data() + 16, header[11], header[12], header[13]);
            // Only a key that passes the password check is cached, so a wrong password leaves no
            // entry.
            if (cache && CRYPTO_memcmp(key.data() + 32, header.data() + 32, kCheckSize) == 0) cache->keys_[parameters] = key;
        }
        // A cached key is checked too; CRYPTO_memcmp compares in constant time.
        if (CRYPTO_memcmp(key.data() + 32, header.data() + 32, kCheckSize) != 0) {
            Wipe(key);
            throw ProviderError(WBEM_E_ACCESS_DENIED, "The password of the backup file '" + name_ + "' is not correct.",
                                {}, kReasonPasswordWrong);
        }
    }
    cipher_ = std::make_unique<ChunkCipher>(header, method_, key.data());
    Wipe(key);
}

SealedReader::~SealedReader() = default;

bool SealedReader::NextChunk() {
    unsigned char wordBytes[4];
    // Each chunk starts with its 4-byte word, so running out here means no last chunk was seen.
    const std::size_t got = ReadFully(in_, wordBytes, sizeof wordBytes);
    if (got < sizeof wordBytes) throw DamagedBackup(name_, "The file ends before its last block.");
    const std::uint32_t word = GetLittle32(wordBytes);
    const std::uint32_t length = word & ~kLastChunk;
    // Checking the length before the resize keeps the buffer to at most 1 MiB plus the tag.
    if (length > kChunkSize) throw DamagedBackup(name_, "A block of the file has an impossible length.");
    chunk_.resize(length + kTagSize);
    if (ReadFully(in_, chunk_.data(), chunk_.size()) < chunk_.size()) {
        throw DamagedBackup(name_, "The file ends inside a block.");
    }
    // The chunk is decrypted in place against the 16 bytes that follow the payload; index_ is
    // already incremented in the message, so blocks are counted from 1.
    if (!cipher_->Apply(false, index_++, word, chunk_.data(), length, chunk_.data() + length)) {
        throw DamagedBackup(name_, "Block " + std::to_string(index_) + " of the file does not match its checksum.");
    }
    chunk_.resize(length);
    position_ = 0;
    if (word & kLastChunk) {
        unsigned char extra;
        // After the last chunk, one more read must find nothing; any extra byte counts as damage.
        if (ReadFully(in_, &extra, 1) != 0) throw DamagedBackup(name_, "Data follows the end of the backup.");
        ended_ = true;
    }
    return true;
}

std::size_t SealedReader::Read(void* data, std::size_t size) {
    // The loop steps past empty chunks and returns 0 once the last chunk is used up; NextChunk
    // throws on failure and does not return false.
    while (position_ == chunk_.size()) {
        if (ended_) return 0;
        NextChunk();
    }
    const std::size_t part = std::min(size, chunk_.size() - position_);
    std::memcpy(data, chunk_.data() + position_, part);
    position_ += part;
    return part;
}

std::string DigestOf(BackupReader& in) {
    Sha256 hash;
    std::vector<unsigned char> buffer(kChunkSize);
    // Reads in 1 MiB pieces until Read returns 0.
    for (std::size_t count; (count = in.Read(buffer.data(), buffer.size())) > 0;) hash.Update(buffer.data(), count);
    return hash.Hex();
}

} // namespace provider::backup
