#pragma once

// One connection of the provider: the handshake, then a reader that hands each request to the
// worker pool, so that calls of one connection run side by side and a long call never holds up
// the others. Replies are written whole under one lock. A stream that breaks the protocol (a
// frame too large, bytes that are not a frame, a message out of place) gets an "error" frame
// and is closed; the calls it started are cancelled. The whole hello must arrive within 10 s and
// any later frame, once begun, within 60 s; the connection may idle between frames.

#include "platform/wmi/transport.h"
#include "provider/core/activities.h"
#include "provider/core/dispatcher.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace provider {

class Provider;

class Session : public std::enable_shared_from_this<Session> {
public:
    /// Most calls one connection may have running; more are refused with WBEM_E_SERVER_TOO_BUSY.
    static constexpr std::size_t kMaxCallsInFlight = 256;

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
    void Execute(const nlohmann::json& request, std::uint64_t id, std::shared_ptr<CallState> state);
    void Finished(std::uint64_t id);
    void CancelCalls();

    bool Send(const nlohmann::json& message);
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

    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::uint64_t, std::shared_ptr<CallState>> calls_;
};

} // namespace provider
