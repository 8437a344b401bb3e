#pragma once

// Byte streams that carry the provider protocol, and the frame reader and writer over them.
// Both ends use them: the client over a Unix socket, a child process's pipes (ssh) or one end
// of a socket pair (in-process); the provider over an accepted socket or its standard streams.

#include "platform/wmi/services.h"
#include "platform/wmi/wire_frame.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace platform::wmi {

/// A bidirectional byte stream. Read and Write may run on different threads at once; Shutdown
/// may be called from any thread at any time and makes every blocked or later Read and Write
/// return at once.
class Transport {
public:
    virtual ~Transport() = default;

    /// Reads what is available (blocking until something is). Returns the byte count; 0 at the
    /// end of the stream, after a failure, or after Shutdown.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
    /// Waits until Read would not block; false when the timeout passed first. A negative
    /// timeout waits without limit.
    virtual bool WaitReadable(std::chrono::milliseconds timeout) = 0;
    /// Writes everything; false when the stream is broken or shut down, or when the peer took
    /// no byte for the write timeout (see SetWriteTimeout).
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    /// How long Write waits for the peer to take bytes before it gives up (negative: without
    /// limit, the default). Transports that cannot block on their peer ignore it.
    virtual void SetWriteTimeout(std::chrono::milliseconds timeout) { (void)timeout; }
    /// Whether a Write failed because the write timeout passed.
    virtual bool WriteTimedOut() const { return false; }
    /// Ends the stream in both directions. Idempotent.
    virtual void Shutdown() = 0;
    /// Why the stream ended, when the transport knows better than "disconnected" (for example
    /// the exit status of ssh). Called after Read returned 0 during the handshake.
    virtual std::optional<CallFailure> Diagnose() { return std::nullopt; }
};

/// A transport over file descriptors: one socket (readFd == writeFd) or a pair of pipes.
class FdTransport : public Transport {
public:
    /// Takes ownership of the descriptors when `owned`. Sockets are told apart from pipes, so
    /// Shutdown also shuts a socket down (the peer then sees the end of the stream).
    FdTransport(int readFd, int writeFd, bool owned = true);
    ~FdTransport() override;
    FdTransport(const FdTransport&) = delete;
    FdTransport& operator=(const FdTransport&) = delete;

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    bool WaitReadable(std::chrono::milliseconds timeout) override;
    bool Write(const std::uint8_t* data, std::size_t size) override;
    void SetWriteTimeout(std::chrono::milliseconds timeout) override { writeTimeout_ = timeout; }
    bool WriteTimedOut() const override { return writeTimedOut_.load(); }
    void Shutdown() override;

    int ReadFd() const { return readFd_; }
    int WriteFd() const { return writeFd_; }
    /// Closes the descriptors now (the destructor does it otherwise). Only after Shutdown and
    /// once no other thread uses the transport.
    void CloseDescriptors();

private:
    // 1 readable/writable, 0 timed out, -1 shut down or failed.
    int Poll(int fd, short events, int timeoutMs);

    int readFd_;
    int writeFd_;
    bool owned_;
    bool socket_ = false;
    int wakeFd_ = -1;
    std::atomic<bool> shutdown_{false};
    std::chrono::milliseconds writeTimeout_{-1};
    std::atomic<bool> writeTimedOut_{false};
};

/// A child process whose standard input and output are the stream (ssh, or a script standing in
/// for it). Its standard error is collected (the last few KiB) for Diagnose.
class ProcessTransport final : public FdTransport {
public:
    /// Starts `program` (a path, or a name searched in PATH) with `arguments` (argv[0] first).
    /// Throws CallFailure with the HRESULT of the Win32 error when it cannot be started.
    static std::unique_ptr<ProcessTransport> Start(const std::string& program, const std::vector<std::string>& arguments);
    ~ProcessTransport() override;

    /// Maps the child's end onto the codes callers expect: exit 255 with ssh's "Permission
    /// denied" or "Host key verification failed" -> E_ACCESSDENIED; exit 255 otherwise (unknown
    /// host, refused, unreachable) -> RPC_S_SERVER_UNAVAILABLE; exit 127 (no provider there) ->
    /// WBEM_E_INVALID_NAMESPACE; anything else -> RPC_S_SERVER_UNAVAILABLE. Waits briefly for
    /// the child to end.
    std::optional<CallFailure> Diagnose() override;

    pid_t Pid() const { return pid_; }
    /// What the child wrote to standard error so far (its last few KiB).
    std::string ErrorOutput() const;

private:
    ProcessTransport(int readFd, int writeFd, int errorFd, pid_t pid);
    // The exit status (0-255, or 128 + signal), or nothing when the child did not end in time.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    pid_t pid_;
    int errorFd_;
    int stopFd_ = -1;
    std::thread errorReader_;
    mutable std::mutex mutex_;
    std::string errorText_;
    std::mutex waitMutex_;
    std::optional<int> exitStatus_;
};

/// Connects to a Unix socket. Returns null and sets `error` (an errno value) on failure.
std::unique_ptr<FdTransport> ConnectUnixSocket(const std::filesystem::path& socketPath, int& error);

/// Starts a program in a session of its own that is not this process's child (it outlives the
/// caller and is never left as a zombie), with its standard streams on /dev/null. Returns 0 or
/// an errno value.
int StartDetached(const std::string& program, const std::vector<std::string>& arguments);

/// The full path of `name` found in PATH (a name with '/' is only checked); empty when absent.
std::string SearchPath(const std::string& name);

/// How long FrameReader::Next waits; a negative duration waits without limit.
struct FrameTimeouts {
    /// For the whole frame, counted from the call (a peer that must speak first, such as the
    /// hello, gets this much time in all).
    std::chrono::milliseconds whole{-1};
    /// For the rest of a frame once its first byte has arrived: a peer may stay silent between
    /// frames, but one that stops inside a frame is given up on.
    std::chrono::milliseconds started{-1};
};

/// Reads frames from a transport. The buffer grows with the bytes that actually arrive, never
/// by the length a header merely announces.
class FrameReader {
public:
    enum class Status { Message, End, TooLarge, Malformed, TimedOut };

    explicit FrameReader(Transport& transport) : transport_(transport) {}

    /// The next message. End when the stream ended (cleanly or not) between or inside frames;
    /// TooLarge or Malformed (with `error`) when the bytes cannot be a frame; TimedOut (with
    /// `error`) when a timeout passed before the frame was whole. After any of the last three
    /// the stream must be closed.
    Status Next(nlohmann::json& message, std::string& error, std::size_t maxSize = wire::kMaxFrameSize,
                FrameTimeouts timeouts = {});

private:
    Transport& transport_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    // When the first byte of the frame at `start_` arrived (meaningful while bytes are pending).
    std::chrono::steady_clock::time_point frameBegan_;
};

/// Encodes and writes one frame; false when the stream is broken. Throws std::length_error
/// (from EncodeFrame) when the message is too large, before anything is written.
bool WriteFrame(Transport& transport, const nlohmann::json& message);

} // namespace platform::wmi
