#pragma once

// Streams of the cryptographic library: over a file opened for binary reading, or over a
// growable block of memory. Text is UTF-8 throughout (the console's code page).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct bio_st;

/// Owns one library stream and frees it on destruction.
class SSLBio {
public:
    SSLBio(const SSLBio&) = delete;
    SSLBio& operator=(const SSLBio&) = delete;
    virtual ~SSLBio();

    bio_st* Get() const { return bio_; }

protected:
    /// Takes `bio`; throws SSLException when it is null (the library could not create it).
    explicit SSLBio(bio_st* bio);

private:
    bio_st* bio_;
};

/// Reads a file. Throws Win32Exception "Cannot open file '%s'" (with the system's error code)
/// when the file cannot be opened, SSLException when the stream cannot be created.
class SSLBioFile final : public SSLBio {
public:
    explicit SSLBioFile(const std::string& path);
};

/// A memory stream. Throws SSLException when it cannot be created or filled.
class SSLBioMemory final : public SSLBio {
public:
    SSLBioMemory();
    explicit SSLBioMemory(std::span<const std::uint8_t> bytes);
    explicit SSLBioMemory(std::string_view text);

    /// Everything written to the stream (and not yet read), as text.
    std::string Text() const;

private:
    void Write(const void* data, std::size_t size);
};
