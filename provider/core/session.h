#pragma once

// One connection of the provider: the handshake, then a reader that hands each request to the
// worker pool, so that calls of one connection run side by side and a long call never holds up
// the others. Replies go into a bounded outgoing queue that a writer thread of the connection
// empties, so no worker waits on a peer that reads slowly; a call whose reply finds the queue
// full waits for room (an enumeration is thereby paced by its reader). A peer that takes no byte
// for the write time-out (60 s) is disconnected and its calls cancelled. A stream that breaks the protocol (a
// frame too large, bytes that are not a frame, a message out of place) gets an "error" frame
// and is closed; the calls it started are cancelled. The whole hello must arrive within 10 s and
// any later frame, once begun, within 60 s; the connection may idle between frames.

#include "platform/wmi/transport.h"
#include "provider/core/activities.h"
#include "provider/core/dispatcher.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace provider {

class Provider;

class Session : public std::enable_shared_from_this<Session> {
public:
    /// Most calls one connection may have running; more are refused with WBEM_E_SERVER_TOO_BUSY.
    static constexpr std::size_t kMaxCallsInFlight = 256;
    /// Bytes the outgoing queue of one connection holds before senders wait for room (one
    /// frame more may be queued, so a frame of any allowed size always gets in).
    static constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;
    /// Most enumerations one connection has running at once; later ones wait their turn without
    /// a thread. Their answers are the large ones, so a peer that does not read holds at most
    /// this many of the provider's threads (and their objects) until the write time-out.
    static constexpr std::size_t kMaxEnumerationsAtOnce = 4;

    Session(Provider& provider, std::unique_ptr<platform::wmi::Transport> transport, uid_t peer, std::uint64_t id);

    /// Serves the connection; returns when it has ended and its calls have finished.
    void Run();
    /// Ends the stream and cancels the calls (any thread). Run then returns.
    void Abort();

private:
    bool Handshake();
    // False when the connection must end.
    bool Handle(const nlohmann::json& message);
    /// Whether the peer may make the request.
    bool Permits(const nlohmann::json& request, std::string_view op);
    struct Call {
        nlohmann::json request;
        std::uint64_t id = 0;
        std::shared_ptr<CallState> state;
    };
    // Runs the call on the provider's threads; an enumeration frees its place when it ends.
    void Submit(Call call, bool enumeration);
    void StartEnumeration(Call call);
    void EnumerationEnded();
    void Execute(const Call& call);
    void Finished(std::uint64_t id);
    void CancelCalls();

    // Queues the message once the writer runs, else writes it at once. False when the
    // connection is closed or closing. Throws std::length_error, before anything is queued,
    // for a message too large for a frame.
    bool Send(const nlohmann::json& message);
    void StartWriter();
    void WriterLoop();
    // Waits until what was queued has been written (or the connection closed).
    void Flush();
    // Lets the writer write what is queued, then stops it.
    void StopWriter();
    void SendFailure(std::uint64_t id, const ProviderError& error, const std::string& operation,
                     const std::string& target);
    void SendItems(std::uint64_t id, std::vector<nlohmann::json>& batch);
    void Fatal(HRESULT code, const std::string& message);
    void Refuse(HRESULT code, const std::string& message);
    void LogLine(const std::string& text);

    Provider& provider_;
    std::unique_ptr<platform::wmi::Transport> transport_;
    platform::wmi::FrameReader frames_;
    uid_t peer_;
    std::uint64_t id_;
    std::unique_ptr<Dispatcher> dispatcher_;

    std::mutex writeMutex_;  // writes before the writer runs
    std::chrono::milliseconds writeTimeout_;
    std::mutex outMutex_;
    std::condition_variable outChanged_;
    std::deque<std::vector<std::uint8_t>> out_;
    std::size_t outBytes_ = 0;
    bool writerRunning_ = false;
    bool writing_ = false;     // the writer holds a frame taken from the queue
    bool outClosed_ = false;   // nothing more is accepted (the stream broke or the session ends)
    bool stopWriter_ = false;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::uint64_t, std::shared_ptr<CallState>> calls_;
    std::size_t enumerationsRunning_ = 0;
    std::deque<Call> waitingEnumerations_;
};

} // namespace provider
