/*
 * Serves one peer connection from start to end. Run performs the handshake, starts the writer
 * thread, then reads frames and passes each to Handle until the stream ends or breaks. Handle
 * checks the type, id, operation and permission of each message, records the call in calls_, and
 * submits it to the provider's worker pool; enumerations are held to kMaxEnumerationsAtOnce
 * through a waiting queue. Execute runs on a pool thread, answers through Send, and Finished
 * removes the call so that Run's final wait can end. mutex_ guards the call table and enumeration
 * counts, and outMutex_ guards the outgoing queue.
 */
#include "provider/core/session.h"

#include "platform/wmi/json_codec.h"
#include "platform/wmi/wire_protocol.h"
#include "provider/auth/delegated_access.h"
#include "provider/core/log.h"
#include "provider/core/provider.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace provider {

namespace wmi = platform::wmi;
namespace wire = platform::wmi::wire;
using nlohmann::json;

namespace {

// The whole hello must arrive within this time, and any later frame, once begun, within the
// other; a connection may stay idle between frames as long as it likes.
constexpr std::chrono::milliseconds kHelloTimeout = std::chrono::seconds(10);
constexpr std::chrono::milliseconds kFrameTimeout = std::chrono::seconds(60);
// A peer that takes no byte of our replies for this long is disconnected.
constexpr std::chrono::milliseconds kWriteTimeout = std::chrono::seconds(60);
// Objects per "items" message in an enumeration; a batch that is too large for one frame is halved
// by SendItems.
constexpr std::size_t kItemsPerBatch = 256;

// Why a reply could not be sent: it is over the frame limit.
std::string TooLarge(const char* what) {
    // Shifting by 20 divides by 1,048,576 and rounds down, so a limit of 3 * 2^20 + 5 bytes is
    // reported as 3 MiB.
    return std::string(what) + " is larger than the " + std::to_string(wire::kMaxFrameSize >> 20) +
           " MiB a message may hold.";
}

// Eight upper-case hex digits after "0x" for log lines; 16 bytes hold those ten characters plus
// the terminator.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", HResultBits(hr));
    return text;
}

// Describes a request's target for logs and error summaries: the class for enumerate and getClass,
// otherwise the path, with "::method" appended for ExecMethod and "?" for a missing field.
std::string Target(const json& request, std::string_view op) {
    const std::string* path = wire::StringField(request, op == wire::kEnumerate || op == wire::kGetClass ? "class" : "path");
    std::string target = path ? *path : "?";
    if (op == wire::kExecMethod) {
        const std::string* method = wire::StringField(request, "method");
        target += "::" + (method ? *method : std::string("?"));
    }
    // Keeps log lines bounded: a 350-character path becomes its first 300 characters followed by
    // "...".
    return target.size() > 300 ? target.substr(0, 300) + "..." : target;
}

// Test mode lets the tests shorten a timeout through the environment variable `name`.
std::chrono::milliseconds Timeout(const Provider& provider, const char* name, std::chrono::milliseconds fallback) {
    // Outside test mode, or without a context, the environment is not read at all.
    const ProviderContext* context = provider.Context();
    if (!context || !context->TestMode()) return fallback;
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // Only a whole string of positive decimal digits counts: "250" gives 250 ms, while "250ms",
    // "0" or "-5" give the fallback.
    return *end == '\0' && value > 0 ? std::chrono::milliseconds(value) : fallback;
}

} // namespace

// frames_ is built on *transport_, so transport_ must be initialised first; the header declares it
// before frames_, which guarantees that order.
Session::Session(Provider& provider, std::unique_ptr<wmi::Transport> transport, uid_t peer, std::uint64_t id)
    : provider_(provider), transport_(std::move(transport)), frames_(*transport_), peer_(peer), id_(id),
      writeTimeout_(Timeout(provider, "TESSARO_WRITE_TIMEOUT_MS", kWriteTimeout)) {
    // The same time-out covers the direct writes of the handshake and the writer thread's writes.
    transport_->SetWriteTimeout(writeTimeout_);
}

// The connection id and peer uid let the lines of concurrent connections be told apart.
void Session::LogLine(const std::string& text) {
    provider_.Logger().Write("conn=" + std::to_string(id_) + " uid=" + std::to_string(peer_) + " " + text);
}

// The frame is encoded before any lock is taken, so a std::length_error leaves the queue
// untouched.
bool Session::Send(const json& message) {
    std::vector<std::uint8_t> frame = wire::EncodeFrame(message);
    std::unique_lock lock(outMutex_);
    if (outClosed_) return false;
    // Before the writer runs, the frame is written directly. outMutex_ is released first so a
    // blocked write does not hold it, and writeMutex_ keeps two writes from interleaving.
    if (!writerRunning_) {
        lock.unlock();
        std::lock_guard write(writeMutex_);
        if (transport_->Write(frame.data(), frame.size())) return true;
        if (transport_->WriteTimedOut()) LogLine("write timed out after " + std::to_string(writeTimeout_.count()) + " ms");
        return false;
    }
    // The frame is added whatever its size once the queue is below the limit. For example, with 7
    // MiB queued a 5 MiB frame still gets in, making 12 MiB, and the next sender then waits.
    outChanged_.wait(lock, [&] { return outClosed_ || outBytes_ < kMaxQueuedBytes; });
    if (outClosed_) return false;
    outBytes_ += frame.size();
    out_.push_back(std::move(frame));
    outChanged_.notify_all();
    return true;
}

// writerRunning_ is set under outMutex_, which the new thread must also take, so Send cannot see
// the flag before the thread exists. If the thread cannot be created, the flag stays false and
// Send keeps writing directly.
void Session::StartWriter() {
    std::lock_guard lock(outMutex_);
    writer_ = std::thread([this] { WriterLoop(); });
    writerRunning_ = true;
}

// Frames are written one at a time with the lock released, so senders can queue meanwhile.
// outBytes_ drops only after a write, so the frame in flight still counts against the limit.
void Session::WriterLoop() {
    std::unique_lock lock(outMutex_);
    while (true) {
        outChanged_.wait(lock, [&] { return !out_.empty() || stopWriter_ || outClosed_; });
        // A stop request alone does not break the loop while frames remain, so StopWriter drains
        // the queue. outClosed_ breaks it at once and drops what is queued.
        if (outClosed_ || out_.empty()) break;
        std::vector<std::uint8_t> frame = std::move(out_.front());
        out_.pop_front();
        // Lets Flush tell that a frame taken off the queue has not yet been written.
        writing_ = true;
        lock.unlock();
        const bool written = transport_->Write(frame.data(), frame.size());
        lock.lock();
        writing_ = false;
        outBytes_ -= frame.size();
        outChanged_.notify_all();
        if (written) continue;

        // Senders waiting for room learn of the end before the calls are cancelled: one of them
        // may hold the lock of the call table.
        outClosed_ = true;
        out_.clear();
        outBytes_ = 0;
        outChanged_.notify_all();
        lock.unlock();
        if (transport_->WriteTimedOut()) {
            LogLine("write timed out: the peer took nothing for " + std::to_string(writeTimeout_.count()) +
                    " ms; closing the connection");
        }
        // The stream is shut down and the running calls are cancelled, since none of their replies
        // can reach the peer any more.
        transport_->Shutdown();
        CancelCalls();
        lock.lock();
        break;
    }
    // Whatever ended the loop, later Send calls return false and every waiting sender or Flush is
    // woken.
    outClosed_ = true;
    out_.clear();
    outBytes_ = 0;
    outChanged_.notify_all();
}

// Returns at once when the writer never started, because direct writes have already finished by
// then.
void Session::Flush() {
    std::unique_lock lock(outMutex_);
    outChanged_.wait(lock, [&] { return !writerRunning_ || outClosed_ || (out_.empty() && !writing_); });
}

// Run calls this only after all calls have finished, so no new frames arrive while the writer
// drains and the join waits.
void Session::StopWriter() {
    std::unique_lock lock(outMutex_);
    if (!writerRunning_) return;
    stopWriter_ = true;
    outChanged_.notify_all();
    lock.unlock();
    writer_.join();
}

// Waits for the error frame to be written before shutting down, so the peer receives it.
// Exceptions from Send are swallowed so the shutdown always happens. Running calls are not
// cancelled here; Run does that after its loop.
void Session::Fatal(HRESULT code, const std::string& message) {
    LogLine("protocol error " + Hex(code) + ": " + message);
    try {
        Send({{"type", wire::kError}, {"hresult", wire::HResultToJson(code)}, {"message", message}});
    } catch (const std::exception&) {
    }
    Flush();
    transport_->Shutdown();
}

// Called only from Handshake, before the writer starts, so Send writes directly and no Flush is
// needed.
void Session::Refuse(HRESULT code, const std::string& message) {
    LogLine("refused " + Hex(code) + ": " + message);
    try {
        Send({{"type", wire::kRefused}, {"hresult", wire::HResultToJson(code)}, {"message", message}});
    } catch (const std::exception&) {
    }
    transport_->Shutdown();
}

void Session::Abort() {
    // The connection goes first, so that no call cancelled here can still send its answer.
    transport_->Shutdown();
    CancelCalls();
}

// Calls stay in the table until their pool task calls Finished. Waiting enumerations are in the
// table too, so each one finds itself cancelled when it starts.
void Session::CancelCalls() {
    std::lock_guard lock(mutex_);
    for (auto& [id, state] : calls_) state->RequestCancel();
}

// Checks, in this order: the frame, the type, the protocol version, shutdown, installation, the
// namespace and access. Each failure sends one "error" or "refused" frame, except End and
// TimedOut, which send nothing. dispatcher_ exists only after success. The result is false when
// the welcome cannot be written.
bool Session::Handshake() {
    json hello;
    std::string error;
    const wmi::FrameTimeouts timeouts{.whole = Timeout(provider_, "TESSARO_HELLO_TIMEOUT_MS", kHelloTimeout)};
    switch (frames_.Next(hello, error, wire::kMaxHelloFrameSize, timeouts)) {
    case wmi::FrameReader::Status::Message:
        break;
    case wmi::FrameReader::Status::End:
        return false;
    case wmi::FrameReader::Status::TimedOut:
        LogLine("no handshake in time: " + error);
        return false;
    case wmi::FrameReader::Status::TooLarge:
        Fatal(WBEM_E_QUOTA_VIOLATION, error);
        return false;
    case wmi::FrameReader::Status::Malformed:
        Fatal(WBEM_E_INVALID_STREAM, error);
        return false;
    }
    const std::string* type = wire::StringField(hello, "type");
    if (!type || *type != wire::kHello) {
        Fatal(wire::kProtocolError, "the first message must be a hello");
        return false;
    }
    bool versionKnown = false;
    // The field must be an array. Non-numbers and negative values are skipped, so [3, "x", 7] is
    // accepted when kProtocolVersion is 7.
    if (const json* versions = wire::Field(hello, "versions"); versions && versions->is_array()) {
        for (const json& version : *versions) {
            if (version.is_number_unsigned() && version.get<std::uint64_t>() == wire::kProtocolVersion) versionKnown = true;
        }
    }
    if (!versionKnown) {
        Refuse(wire::kProtocolError, "no protocol version in common; this provider speaks version " +
                                         std::to_string(wire::kProtocolVersion));
        return false;
    }
    const std::string* nameSpace = wire::StringField(hello, "namespace");
    // Checked after the version, so a peer with no common version gets the version refusal even
    // during shutdown.
    if (provider_.Stopping()) {
        Refuse(WBEM_E_SHUTTING_DOWN, "the provider is shutting down");
        return false;
    }
    if (!provider_.Installed()) {
        Refuse(WBEM_E_INVALID_NAMESPACE, "Tessaro Server is not installed on this computer");
        return false;
    }
    // Without a namespace field the refusal reads "(none)". The peer's string is escaped before it
    // appears in the message and the log.
    HandlerTable* table = nameSpace ? provider_.Namespace(*nameSpace) : nullptr;
    if (!table) {
        Refuse(WBEM_E_INVALID_NAMESPACE,
               "the namespace " + (nameSpace ? Log::Escape(*nameSpace) : std::string("(none)")) + " does not exist");
        return false;
    }
    const ProviderContext& context = *provider_.Context();
    // Any delegation at all lets a non-admin connect; what each request may do is decided later by
    // Permits.
    if (!context.Access().Allows(peer_) && !auth::DelegationOf(context.Db(), peer_, context.Access().Membership()).Any()) {
        Refuse(WBEM_E_ACCESS_DENIED, "the user " + std::to_string(peer_) + " may not administer this server");
        return false;
    }
    dispatcher_ = std::make_unique<Dispatcher>(*table, context);
    // The impersonation level is only logged, and defaults to 0.
    const auto impersonation = wire::UnsignedField(hello, "impersonation").value_or(0);
    LogLine("connected to " + table->Namespace() + " (impersonation level " + std::to_string(impersonation) + ")");
    return Send({{"type", wire::kWelcome},
                 {"version", wire::kProtocolVersion},
                 {"namespace", table->Namespace()},
                 {"server", context.ComputerName()},
                 {"provider", context.Version()}});
}

void Session::Run() {
    // A failed handshake skips the read loop but still goes through the cleanup below.
    if (Handshake()) {
        StartWriter();
        const wmi::FrameTimeouts timeouts{.started = Timeout(provider_, "TESSARO_FRAME_TIMEOUT_MS", kFrameTimeout)};
        while (true) {
            json message;
            std::string error;
            const auto status = frames_.Next(message, error, wire::kMaxFrameSize, timeouts);
            if (status == wmi::FrameReader::Status::End) break;
            if (status == wmi::FrameReader::Status::TimedOut) {
                Fatal(WBEM_E_INVALID_STREAM, error);
                break;
            }
            if (status == wmi::FrameReader::Status::TooLarge) {
                Fatal(WBEM_E_QUOTA_VIOLATION, error);
                break;
            }
            if (status == wmi::FrameReader::Status::Malformed) {
                Fatal(WBEM_E_INVALID_STREAM, error);
                break;
            }
            // A false result follows a Fatal that has already shut the transport down.
            if (!Handle(message)) break;
        }
        LogLine("disconnected");
    }
    // The order matters: calls are cancelled, then Run waits until every pool task has called
    // Finished (queued enumerations included), and only then is the writer stopped. This way the
    // final replies of those calls are still written.
    CancelCalls();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return calls_.empty(); });
    lock.unlock();
    StopWriter();
    transport_->Shutdown();
}

// Server admins may do everything; others what their delegation allows, decided afresh for
// every request so that a change of the lists takes effect at once.
bool Session::Permits(const json& request, std::string_view op) {
    // Admins pass without a database lookup. For others, the delegation is read from the database
    // again for each request, and a missing target or method is passed as an empty view.
    const ProviderContext& context = *provider_.Context();
    if (context.Access().Allows(peer_)) return true;
    const std::string* target = wire::StringField(request, op == wire::kEnumerate || op == wire::kGetClass ? "class" : "path");
    const std::string* method = wire::StringField(request, "method");
    return auth::DelegationAllows(auth::DelegationOf(context.Db(), peer_, context.Access().Membership()),
                                  {op, target ? *target : std::string_view(), method ? *method : std::string_view()});
}

bool Session::Handle(const json& message) {
    const std::string* type = wire::StringField(message, "type");
    if (!type) {
        Fatal(WBEM_E_INVALID_STREAM, "a message without a type");
        return false;
    }
    // A cancel without an id, or for an id that is not running, is silently ignored.
    if (*type == wire::kCancel) {
        if (const auto id = wire::UnsignedField(message, "id")) {
            std::lock_guard lock(mutex_);
            if (const auto found = calls_.find(*id); found != calls_.end()) found->second->RequestCancel();
        }
        return true;
    }
    if (*type == wire::kHello) {
        Fatal(wire::kProtocolError, "a second hello");
        return false;
    }
    if (*type != wire::kRequest) return true;  // a message of a later version, not for us

    const auto id = wire::UnsignedField(message, "id");
    if (!id) {
        Fatal(WBEM_E_INVALID_STREAM, "a request without a valid id");
        return false;
    }
    const std::string* op = wire::StringField(message, "op");
    // An unsupported operation gets a failure reply, but the connection stays open.
    if (!op || (*op != wire::kGetClass && *op != wire::kGetInstance && *op != wire::kEnumerate &&
                *op != wire::kExecMethod)) {
        SendFailure(*id, ProviderError(WBEM_E_NOT_SUPPORTED, "The operation is not supported by this provider."),
                    op ? Log::Escape(*op) : "?", "");
        return true;
    }
    if (!Permits(message, *op)) {
        SendFailure(*id, ProviderError(WBEM_E_ACCESS_DENIED, "Access denied."), *op, Target(message, *op));
        return true;
    }
    // GetClass runs on the reader thread and never enters calls_, so it cannot be cancelled and
    // does not count towards kMaxCallsInFlight.
    if (*op == wire::kGetClass) {
        const std::string* className = wire::StringField(message, "class");
        try {
            json chain = dispatcher_->GetClass(className ? *className : std::string());
            Send({{"type", wire::kResult}, {"id", *id}, {"hresult", 0}, {"classes", std::move(chain)}});
        } catch (...) {
            SendFailure(*id, Dispatcher::Normalise(std::current_exception()), *op, Target(message, *op));
        }
        return true;
    }

    auto state = std::make_shared<CallState>();
    {
        std::lock_guard lock(mutex_);
        // An id may be reused only after its call has left the table in Finished.
        if (calls_.count(*id)) {
            Fatal(WBEM_E_INVALID_STREAM, "the request id " + std::to_string(*id) + " is already in use");
            return false;
        }
        // This failure is sent while mutex_ is held, so it may wait in Send for queue room. That
        // is why WriterLoop wakes senders before CancelCalls takes mutex_.
        if (calls_.size() >= kMaxCallsInFlight) {
            SendFailure(*id, ProviderError(WBEM_E_SERVER_TOO_BUSY, "Too many calls are running on this connection."),
                        *op, Target(message, *op));
            return true;
        }
        // The call is registered before it is submitted, so an immediate cancel finds it and Run's
        // final wait covers it.
        calls_.emplace(*id, state);
    }
    Call call{message, *id, std::move(state)};
    if (*op == wire::kEnumerate) {
        StartEnumeration(std::move(call));
    } else {
        Submit(std::move(call), false);
    }
    return true;
}

void Session::Submit(Call call, bool enumeration) {
    // The task holds shared_from_this, so the Session must be owned by a shared_ptr and lives
    // until every task has finished. Execute catches everything, so the task itself does not
    // throw.
    provider_.Pool().Submit([self = shared_from_this(), call = std::move(call), enumeration] {
        self->Execute(call);
        // The next enumeration is on its way before this call leaves the table, so the table is
        // never empty while one waits.
        if (enumeration) self->EnumerationEnded();
        self->Finished(call.id);
    });
}

void Session::StartEnumeration(Call call) {
    {
        std::lock_guard lock(mutex_);
        // With four enumerations running, a fifth goes into the waiting queue. It stays in calls_
        // without a thread until one of the four ends.
        if (enumerationsRunning_ >= kMaxEnumerationsAtOnce) {
            waitingEnumerations_.push_back(std::move(call));
            return;
        }
        ++enumerationsRunning_;
    }
    Submit(std::move(call), true);
}

// The ending enumeration hands its place straight to the oldest waiting one, so the count changes
// only when none is waiting.
void Session::EnumerationEnded() {
    Call next;
    {
        std::lock_guard lock(mutex_);
        if (waitingEnumerations_.empty()) {
            --enumerationsRunning_;
            return;
        }
        next = std::move(waitingEnumerations_.front());
        waitingEnumerations_.pop_front();
    }
    Submit(std::move(next), true);
}

// Wakes Run, which waits for the table to empty.
void Session::Finished(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    calls_.erase(id);
    idle_.notify_all();
}

// Without a summary, one is built such as "The operation 'X' on 'Y' failed.". An error object is
// attached only when the handshake created a dispatcher and it supplies one.
void Session::SendFailure(std::uint64_t id, const ProviderError& error, const std::string& operation,
                          const std::string& target) {
    ProviderError failure = error;
    if (failure.Summary().empty()) {
        failure.WithSummary("The operation '" + operation + "' on '" + target + "' failed.");
    }
    json reply = {{"type", wire::kResult},
                  {"id", id},
                  {"hresult", wire::HResultToJson(failure.Code())},
                  {"message", failure.Description()}};
    if (dispatcher_) {
        if (auto object = dispatcher_->ErrorObject(failure, operation, target)) reply["error"] = wmi::ToJson(*object);
    }
    try {
        Send(reply);
    } catch (const std::exception&) {
        // A reply that is too large with its error object is retried without it. If the retry also
        // throws, the exception reaches the caller.
        reply.erase("error");
        Send(reply);
    }
}

// The batch is moved into the message and cleared for reuse. If the message is too large it is
// split in halves, recursively (256 objects become 128 + 128, and so on). A single object that is
// too large ends the enumeration with WBEM_E_QUOTA_VIOLATION; items already sent stay sent.
void Session::SendItems(std::uint64_t id, std::vector<json>& batch) {
    if (batch.empty()) return;
    json message = {{"type", wire::kItems}, {"id", id}, {"objects", std::move(batch)}};
    // A moved-from vector is valid but unspecified; clear makes it empty for the caller to refill.
    batch.clear();
    try {
        Send(message);
    } catch (const std::length_error&) {
        auto& objects = message["objects"].get_ref<json::array_t&>();
        if (objects.size() == 1) {
            throw ProviderError(WBEM_E_QUOTA_VIOLATION, TooLarge("An object"));
        }
        const auto middle = objects.begin() + static_cast<std::ptrdiff_t>(objects.size() / 2);
        std::vector<json> first(std::make_move_iterator(objects.begin()), std::make_move_iterator(middle));
        std::vector<json> second(std::make_move_iterator(middle), std::make_move_iterator(objects.end()));
        SendItems(id, first);
        SendItems(id, second);
    }
}

// Runs on a pool thread. Every exception is normalised, logged with the elapsed time and sent as a
// failure, and a failure to send that is swallowed, so the task still reaches EnumerationEnded and
// Finished.
void Session::Execute(const Call& call) {
    const json& request = call.request;
    const std::uint64_t id = call.id;
    const std::shared_ptr<CallState>& state = call.state;
    const auto started = std::chrono::steady_clock::now();
    // Handle only submits requests whose op is one of the supported strings, so the field is
    // present here.
    const std::string op = *wire::StringField(request, "op");
    const std::string target = Target(request, op);
    const Caller caller{peer_, id_};
    const auto elapsed = [&] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count()) +
               " ms";
    };
    std::string activity;
    try {
        if (op == wire::kGetInstance) {
            const std::string* path = wire::StringField(request, "path");
            Object object = dispatcher_->GetInstance(caller, path ? *path : std::string());
            json reply = {{"type", wire::kResult}, {"id", id}, {"hresult", 0}, {"object", wmi::ToJson(object)}};
            try {
                Send(reply);
            } catch (const std::length_error&) {
                throw ProviderError(WBEM_E_QUOTA_VIOLATION, TooLarge("The object"));
            }
        } else if (op == wire::kEnumerate) {
            // Cancelled while it waited its turn: by the peer, or with a connection that ended.
            if (state->IsCancelled()) throw ProviderError::Cancelled();
            const std::string* className = wire::StringField(request, "class");
            // All objects are produced first, then sent in batches of kItemsPerBatch, followed by
            // a final result with no objects.
            std::vector<Object> objects = dispatcher_->Enumerate(caller, className ? *className : std::string());
            std::vector<json> batch;
            for (const Object& object : objects) {
                batch.push_back(wmi::ToJson(object));
                if (batch.size() == kItemsPerBatch) SendItems(id, batch);
            }
            SendItems(id, batch);
            Send({{"type", wire::kResult}, {"id", id}, {"hresult", 0}});
        } else {
            const std::string* path = wire::StringField(request, "path");
            const std::string* method = wire::StringField(request, "method");
            wmi::CallContext context;
            // Only string values of the context object are kept; other types are dropped.
            if (const json* values = wire::Field(request, "context"); values && values->is_object()) {
                for (const auto& [name, value] : values->items()) {
                    if (value.is_string()) context[name] = value.get<std::string>();
                }
            }
            // For an async call, "accepted" is sent once PrepareMethod succeeds, and the result
            // follows after Run. A duplicate ActivityId yields WBEM_E_ALREADY_EXISTS instead of
            // "accepted".
            const bool async = wire::BoolField(request, "async").value_or(false);
            auto prepared = dispatcher_->PrepareMethod(caller, path ? *path : std::string(), method ? *method : std::string(),
                                                       wire::Field(request, "in"), context, state);
            if (async) {
                if (const auto found = context.find("ActivityId"); found != context.end()) {
                    if (!provider_.Context()->Activities().Register(found->second, state)) {
                        throw ProviderError(WBEM_E_ALREADY_EXISTS, "An activity with this identifier is running already.");
                    }
                    activity = found->second;
                }
                Send({{"type", wire::kAccepted}, {"id", id}});
            }
            // Unregisters the activity even when Run throws. An empty id means nothing was
            // registered. It refers to activity, which outlives this block.
            struct Unlist {
                ActivityTable& table;
                const std::string& id;
                const CallState* state;
                ~Unlist() {
                    if (!id.empty()) table.Unregister(id, state);
                }
            };
            {
                // The activity is gone before its completion is sent, so a caller that saw the
                // completion may reuse the identifier at once.
                Unlist unlist{provider_.Context()->Activities(), activity, state.get()};
                dispatcher_->Run(*prepared);
            }
            json reply = {{"type", wire::kResult},
                          {"id", id},
                          {"hresult", 0},
                          {"methodClass", prepared->Method().ClassName()},
                          {"out", wmi::ToJson(prepared->Out())}};
            try {
                Send(reply);
            } catch (const std::length_error&) {
                throw ProviderError(WBEM_E_QUOTA_VIOLATION, TooLarge("The result"));
            }
        }
        LogLine(op + " " + target + (activity.empty() ? "" : " activity " + activity) + " -> 0x00000000 " + elapsed());
    } catch (...) {
        // Turns whatever was thrown into a ProviderError, which gives the code and text for the
        // log line and the reply.
        const ProviderError error = Dispatcher::Normalise(std::current_exception());
        LogLine(op + " " + target + (activity.empty() ? "" : " activity " + activity) + " -> " + Hex(error.Code()) +
                " " + elapsed() + ": " + error.Description() + (error.Details().empty() ? "" : " (" + error.Details() + ")"));
        try {
            SendFailure(id, error, op, target);
        } catch (const std::exception&) {
        }
    }
}

} // namespace provider
