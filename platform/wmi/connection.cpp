/*
 * Implements the client side of the provider protocol as a Services object. OpenConnection runs
 * the handshake on the caller's thread and then starts one reader thread, which decodes frames and
 * hands each reply to its waiting call by id. Each call registers a Pending entry under mutex_
 * before its request is written. It then blocks on that entry's condition variable until Dispatch
 * stores the result or MarkBroken fails it. Writes are serialized by a separate writeMutex_, and
 * class definitions are cached by lowercased name under cacheMutex_. Once the stream breaks, every
 * waiting and later call fails with RPC_E_DISCONNECTED.
 */
#include "platform/wmi/connection.h"

#include "platform/base/ascii.h"

#include "platform/base/win32_error.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/object_path.h"
#include "platform/wmi/wire_protocol.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform::wmi {

using nlohmann::json;

namespace {


// One call waiting for its answer. Guarded by the connection's mutex.
struct Pending {
    std::condition_variable changed;
    // Set by an "accepted" message. Only Wait with untilAccepted looks at it, which lets
    // ExecMethodAsync return before the call ends.
    bool accepted = false;
    // Set by Dispatch on a result or by MarkBroken, and each of these also drops the entry from
    // pending_. So once done is true nothing writes result or items again, and callers may read
    // them without the lock.
    bool done = false;
    json result;               // the "result" message, or a made-up one on disconnection
    std::vector<json> items;   // objects of an enumeration, in arrival order
};

class Connection final : public Services, public std::enable_shared_from_this<Connection> {
public:
    Connection(std::unique_ptr<Transport> transport, ConnectionOptions options)
        : transport_(std::move(transport)), options_(std::move(options)), frames_(*transport_) {}

    // Shutting the transport down first ends the reader's blocking read, so the join cannot hang.
    // MarkBroken afterwards fails any call still registered; it uses this reason only if the
    // stream had not already broken.
    ~Connection() override {
        transport_->Shutdown();
        if (reader_.joinable()) reader_.join();
        MarkBroken("the connection was closed");
    }

    void Handshake();
    // Must run after Handshake, which reads frames_ directly. The thread captures this, so the
    // destructor joins it before members go away.
    void StartReader() {
        reader_ = std::thread([this] { ReadLoop(); });
    }

    std::string NamespacePath() const override { return options_.namespacePath; }
    std::shared_ptr<const ClassDef> GetClass(std::string_view className) override;
    Object GetInstance(std::string_view path) override;
    std::vector<Object> EnumerateInstances(std::string_view className) override;
    Object ExecMethod(std::string_view path, std::string_view method, const std::optional<Object>& in,
                      const CallContext& context) override;
    std::shared_ptr<CallResult> ExecMethodAsync(std::string_view path, std::string_view method,
                                                const std::optional<Object>& in, const CallContext& context) override;

    // Sends a request and returns its pending entry (already failed when the stream is broken).
    std::pair<std::uint64_t, std::shared_ptr<Pending>> Send(json request);
    // Waits for the result; `untilAccepted` also returns once an asynchronous call was accepted.
    void Wait(const std::shared_ptr<Pending>& pending, bool untilAccepted = false);
    bool WaitFor(const std::shared_ptr<Pending>& pending, std::chrono::milliseconds timeout);
    bool IsDone(const std::shared_ptr<Pending>& pending);
    void SendCancel(std::uint64_t id);
    // The result message of a finished call; throws its failure.
    const json& Succeeded(const std::shared_ptr<Pending>& pending);
    Object DecodeOut(const json& result, std::string_view path, std::string_view method);

private:
    void ReadLoop();
    void Dispatch(const json& message);
    void MarkBroken(const std::string& reason);
    CallFailure FailureFrom(const json& result);
    ClassResolver Resolver();
    std::shared_ptr<const ClassDef> Cached(std::string_view className);
    Object DecodeObject(const json& object);

    std::unique_ptr<Transport> transport_;
    ConnectionOptions options_;
    // Read by Handshake before the reader starts, and after that only by ReadLoop.
    FrameReader frames_;
    std::thread reader_;
    // Serializes whole frames on the transport, so requests and cancels from different threads
    // never interleave. It is kept apart from mutex_ so that a slow write does not hold up
    // Dispatch.
    std::mutex writeMutex_;

    std::mutex mutex_;
    // Calls still waiting for their result, keyed by request id. An entry leaves on its result, on
    // MarkBroken, or when its request is too large to send.
    std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    // Starts at 1, so id 0, used by a refused asynchronous start, never names a request.
    std::uint64_t nextId_ = 1;
    // Once set it stays set: Send refuses new calls and SendCancel sends nothing.
    bool broken_ = false;
    std::string brokenReason_;

    std::mutex cacheMutex_;
    // Keyed by the ASCII-lowercased class name, so lookups ignore case. Holds every class of each
    // fetched chain, superclasses included.
    std::unordered_map<std::string, std::shared_ptr<const ClassDef>> classes_;
};

// Shaped like a provider's result message, so Succeeded turns it into a CallFailure through the
// same path, with RPC_E_DISCONNECTED as its code.
json DisconnectedResult(const std::string& reason) {
    return json{{"type", wire::kResult},
                {"hresult", wire::HResultToJson(RPC_E_DISCONNECTED)},
                {"message", "the connection to the provider was lost: " + reason}};
}

// Handle of an asynchronous method call. Its shared pointer keeps the connection alive for as long
// as the caller holds the handle.
class AsyncCallResult final : public CallResult {
public:
    AsyncCallResult(std::shared_ptr<Connection> connection, std::uint64_t id, std::shared_ptr<Pending> pending,
                    std::string path, std::string method)
        : connection_(std::move(connection)), id_(id), pending_(std::move(pending)), path_(std::move(path)),
          method_(std::move(method)) {}

    bool Wait(std::chrono::milliseconds timeout) override {
        // A negative timeout waits with no limit, so it always reports the call as ended.
        if (timeout.count() < 0) {
            connection_->Wait(pending_);
            return true;
        }
        return connection_->WaitFor(pending_, timeout);
    }

    Object Result() override {
        if (!connection_->IsDone(pending_)) {
            throw CallFailure(WBEM_E_INVALID_OPERATION, "the call '" + method_ + "' has not ended yet");
        }
        // Decodes the out-parameters once and keeps them, so repeated calls return the same
        // object. A failed call throws again each time, since nothing is stored.
        std::lock_guard lock(mutex_);
        if (!decoded_) decoded_ = connection_->DecodeOut(connection_->Succeeded(pending_), path_, method_);
        return *decoded_;
    }

    void Cancel() override {
        // A finished call sends nothing, and that includes a refused start with id 0. SendCancel
        // also skips ids that are no longer pending.
        if (!connection_->IsDone(pending_)) connection_->SendCancel(id_);
    }

private:
    std::shared_ptr<Connection> connection_;
    std::uint64_t id_;
    std::shared_ptr<Pending> pending_;
    std::string path_;
    std::string method_;
    std::mutex mutex_;
    std::optional<Object> decoded_;
};

// Sends a hello offering only kProtocolVersion, waits up to handshakeTimeout for the first frame
// and reads it with the hello size limit. A refusal or error throws the provider's code when it is
// a failure code, else E_FAIL. Anything but a welcome naming exactly our version throws
// kProtocolError.
void Connection::Handshake() {
    const json hello = {{"type", wire::kHello},
                        {"versions", json::array({wire::kProtocolVersion})},
                        {"namespace", options_.nameSpace},
                        {"impersonation", options_.impersonationLevel},
                        {"client", "platform-wmi"}};
    // Prefers the transport's own diagnosis of why the stream ended over a generic disconnection.
    const auto ended = [&](const std::string& what) -> CallFailure {
        if (auto diagnosis = transport_->Diagnose()) return *diagnosis;
        return CallFailure(RPC_E_DISCONNECTED, "the provider closed the connection " + what);
    };
    if (!WriteFrame(*transport_, hello)) throw ended("before the handshake");
    // Only this first read has a time limit; reads in ReadLoop wait until data arrives or the
    // transport is shut down.
    if (!transport_->WaitReadable(options_.handshakeTimeout)) {
        throw CallFailure(HResultFromWin32(RPC_S_SERVER_UNAVAILABLE), "the provider did not answer in time");
    }
    json message;
    std::string error;
    const auto status = frames_.Next(message, error, wire::kMaxHelloFrameSize);
    if (status == FrameReader::Status::End) throw ended("during the handshake");
    if (status != FrameReader::Status::Message) {
        throw CallFailure(wire::kProtocolError, "malformed answer from the provider: " + error);
    }
    const std::string* type = wire::StringField(message, "type");
    const std::string* text = wire::StringField(message, "message");
    if (type && (*type == wire::kRefused || *type == wire::kError)) {
        const auto code = wire::HResultFromJson(message.value("hresult", json()));
        throw CallFailure(code && FAILED(*code) ? *code : E_FAIL,
                          text ? *text : "the provider refused the connection");
    }
    if (!type || *type != wire::kWelcome) {
        throw CallFailure(wire::kProtocolError, "unexpected answer to the handshake");
    }
    const auto version = wire::UnsignedField(message, "version");
    if (!version || *version != wire::kProtocolVersion) {
        throw CallFailure(wire::kProtocolError, "the provider chose a protocol version we do not speak");
    }
}

// Runs on the reader thread until the stream ends, a frame cannot be read, or the provider sends
// an error message. The reason is kept for MarkBroken, which fails every pending call with it.
void Connection::ReadLoop() {
    std::string reason = "the stream ended";
    while (true) {
        json message;
        std::string error;
        const auto status = frames_.Next(message, error);
        if (status == FrameReader::Status::End) break;
        if (status != FrameReader::Status::Message) {
            reason = error;
            break;
        }
        const std::string* type = wire::StringField(message, "type");
        if (type && *type == wire::kError) {
            const std::string* text = wire::StringField(message, "message");
            reason = "the provider ended the connection: " + (text ? *text : std::string("protocol error"));
            break;
        }
        Dispatch(message);
    }
    MarkBroken(reason);
}

// Drops messages that lack a type or id, or whose id is no longer pending, such as a late reply
// after MarkBroken. Items accumulate until the result arrives. The result completes the call and
// removes its entry, so any later message for that id is ignored, while the caller's shared
// pointer keeps the Pending alive.
void Connection::Dispatch(const json& message) {
    const std::string* type = wire::StringField(message, "type");
    const auto id = wire::UnsignedField(message, "id");
    if (!type || !id) return;
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(*id);
    if (found == pending_.end()) return;
    Pending& pending = *found->second;
    if (*type == wire::kAccepted) {
        pending.accepted = true;
        pending.changed.notify_all();
    } else if (*type == wire::kItems) {
        if (const json* objects = wire::Field(message, "objects"); objects && objects->is_array()) {
            for (const json& object : *objects) pending.items.push_back(object);
        }
    } else if (*type == wire::kResult) {
        pending.result = message;
        pending.done = true;
        pending.changed.notify_all();
        pending_.erase(found);
    }
}

// Keeps the first reason when called more than once, for example from ReadLoop and then from the
// destructor. Shutting the transport down also ends the reader's loop when the break came from a
// failed write.
void Connection::MarkBroken(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (!broken_) {
        broken_ = true;
        brokenReason_ = reason;
    }
    for (auto& [id, pending] : pending_) {
        pending->result = DisconnectedResult(brokenReason_);
        pending->done = true;
        pending->changed.notify_all();
    }
    pending_.clear();
    transport_->Shutdown();
}

// The entry is registered before the frame is written, so a reply that arrives before Send returns
// still finds it.
std::pair<std::uint64_t, std::shared_ptr<Pending>> Connection::Send(json request) {
    auto pending = std::make_shared<Pending>();
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        if (broken_) throw CallFailure(RPC_E_DISCONNECTED, "the connection to the provider was lost: " + brokenReason_);
        id = nextId_++;
        pending_[id] = pending;
    }
    request["type"] = wire::kRequest;
    request["id"] = id;
    bool written;
    try {
        std::lock_guard lock(writeMutex_);
        written = WriteFrame(*transport_, request);
    } catch (const std::length_error& error) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
        throw CallFailure(WBEM_E_QUOTA_VIOLATION, std::string("the request is too large: ") + error.what());
    }
    // A failed write breaks the connection, which also fails this call's entry. The caller still
    // gets the entry back, and its Wait returns at once with RPC_E_DISCONNECTED.
    if (!written) MarkBroken("cannot write to the provider");
    return {id, pending};
}

void Connection::Wait(const std::shared_ptr<Pending>& pending, bool untilAccepted) {
    std::unique_lock lock(mutex_);
    pending->changed.wait(lock, [&] { return pending->done || (untilAccepted && pending->accepted); });
}

bool Connection::WaitFor(const std::shared_ptr<Pending>& pending, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // False when the timeout passes before the call ends.
    return pending->changed.wait_for(lock, timeout, [&] { return pending->done; });
}

bool Connection::IsDone(const std::shared_ptr<Pending>& pending) {
    std::lock_guard lock(mutex_);
    return pending->done;
}

void Connection::SendCancel(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        // There is nothing to cancel once the call has ended or the stream has broken.
        if (broken_ || !pending_.count(id)) return;
    }
    const json cancel = {{"type", wire::kCancel}, {"id", id}};
    std::lock_guard lock(writeMutex_);
    // A failed cancel write shuts the transport down, which ends the reader's loop and so breaks
    // the connection.
    if (!WriteFrame(*transport_, cancel)) transport_->Shutdown();
}

// A missing or non-failure hresult becomes E_FAIL, so the returned failure always carries a
// failure code. The optional error object is decoded with the class resolver, which may fetch
// classes from the provider. A disconnection skips this step, since the stream can no longer
// answer.
CallFailure Connection::FailureFrom(const json& result) {
    const auto code = wire::HResultFromJson(result.value("hresult", json()));
    const std::string* text = wire::StringField(result, "message");
    const HRESULT hr = code && FAILED(*code) ? *code : E_FAIL;
    std::shared_ptr<const Object> errorObject;
    if (hr != RPC_E_DISCONNECTED) {
        if (const json* error = wire::Field(result, "error"); error && error->is_object()) {
            try {
                errorObject = std::make_shared<const Object>(ObjectFromJson(*error, Resolver()));
            } catch (const std::exception&) {
                // A failure whose error object cannot be read is still the same failure.
            }
        }
    }
    return CallFailure(hr, text ? *text : "the provider call failed", std::move(errorObject));
}

// Reading result outside the lock is fine because a done entry is never written again. A result
// with no readable hresult counts as a failure.
const json& Connection::Succeeded(const std::shared_ptr<Pending>& pending) {
    {
        std::lock_guard lock(mutex_);
        if (!pending->done) throw CallFailure(WBEM_E_INVALID_OPERATION, "the call has not ended");
    }
    const json& result = pending->result;
    const auto code = wire::HResultFromJson(result.value("hresult", json()));
    if (!code || FAILED(*code)) throw FailureFrom(result);
    return result;
}

std::shared_ptr<const ClassDef> Connection::Cached(std::string_view className) {
    std::lock_guard lock(cacheMutex_);
    const auto found = classes_.find(platform::AsciiLower(className));
    return found == classes_.end() ? nullptr : found->second;
}

// Decoding may need classes that are not cached yet. A class the provider cannot supply becomes
// null instead of aborting the decode with a CallFailure.
ClassResolver Connection::Resolver() {
    return [this](std::string_view className) -> std::shared_ptr<const ClassDef> {
        try {
            return GetClass(className);
        } catch (const CallFailure&) {
            return nullptr;
        }
    };
}

// Provider failures pass through unchanged. Other decoding errors keep their code but are rethrown
// as CallFailure.
Object Connection::DecodeObject(const json& object) {
    try {
        return ObjectFromJson(object, Resolver());
    } catch (const CallFailure&) {
        throw;
    } catch (const Error& error) {
        throw CallFailure(error.Code(), std::string("unreadable object from the provider: ") + error.what());
    }
}

// Superclasses already cached are taken from the cache while the chain is rebuilt, and the answer
// must name the requested class, compared ignoring case. Because emplace keeps an entry another
// thread stored first, the result is read back from the cache, so every caller shares one
// definition per class name.
std::shared_ptr<const ClassDef> Connection::GetClass(std::string_view className) {
    if (auto cls = Cached(className)) return cls;
    auto [id, pending] = Send({{"op", wire::kGetClass}, {"class", className}});
    Wait(pending);
    const json& result = Succeeded(pending);
    const json* chain = wire::Field(result, "classes");
    if (!chain) throw CallFailure(WBEM_E_INVALID_CLASS, "the provider sent no class definition");
    std::shared_ptr<const ClassDef> cls;
    try {
        cls = wire::ClassChainFromJson(*chain, [this](std::string_view name) { return Cached(name); });
    } catch (const Error& error) {
        throw CallFailure(error.Code(), error.what());
    }
    if (!EqualNames(cls->Name(), className)) {
        throw CallFailure(WBEM_E_INVALID_CLASS, "the provider answered with another class");
    }
    std::lock_guard lock(cacheMutex_);
    for (const ClassDef* current = cls.get(); current; current = current->Superclass().get()) {
        classes_.emplace(platform::AsciiLower(current->Name()), current->shared_from_this());
    }
    return classes_.at(platform::AsciiLower(cls->Name()));
}

Object Connection::GetInstance(std::string_view path) {
    auto [id, pending] = Send({{"op", wire::kGetInstance}, {"path", path}});
    Wait(pending);
    const json& result = Succeeded(pending);
    const json* object = wire::Field(result, "object");
    if (!object) throw CallFailure(WBEM_E_INVALID_OBJECT, "the provider sent no object");
    return DecodeObject(*object);
}

std::vector<Object> Connection::EnumerateInstances(std::string_view className) {
    auto [id, pending] = Send({{"op", wire::kEnumerate}, {"class", className}});
    Wait(pending);
    // Called only for its check: a failure throws before any item is decoded, and items gathered
    // before a failure are discarded.
    Succeeded(pending);
    std::vector<Object> objects;
    objects.reserve(pending->items.size());
    for (const json& item : pending->items) objects.push_back(DecodeObject(item));
    return objects;
}

// The out-signature comes from the provider's methodClass when it is sent, otherwise from the
// class named in the path. A missing or null "out" yields the method's empty out-parameter object
// rather than an error.
Object Connection::DecodeOut(const json& result, std::string_view path, std::string_view method) {
    std::string className;
    if (const std::string* declaring = wire::StringField(result, "methodClass")) {
        className = *declaring;
    } else {
        try {
            className = ObjectPath::Parse(path).ClassName();
        } catch (const Error& error) {
            throw CallFailure(error.Code(), error.what());
        }
    }
    const auto cls = GetClass(className);
    const MethodDef* def = cls->FindMethod(method);
    if (!def) throw CallFailure(WBEM_E_INVALID_METHOD, "class '" + cls->Name() + "' has no method '" + std::string(method) + "'");
    const json* out = wire::Field(result, "out");
    if (!out || out->is_null()) return def->SpawnOutParameters();
    try {
        return ObjectFromJson(*out, def->OutSignature(), Resolver());
    } catch (const Error& error) {
        throw CallFailure(error.Code(), std::string("unreadable out-parameters from the provider: ") + error.what());
    }
}

namespace {

json MethodRequest(std::string_view path, std::string_view method, const std::optional<Object>& in,
                   const CallContext& context, bool async) {
    // Context entries become members of a JSON object, and an absent in-object is sent as null.
    json contextJson = json::object();
    for (const auto& [name, value] : context) contextJson[name] = value;
    return {{"op", wire::kExecMethod}, {"path", path},         {"method", method},
            {"in", in ? ToJson(*in) : json()}, {"context", contextJson}, {"async", async}};
}

} // namespace

Object Connection::ExecMethod(std::string_view path, std::string_view method, const std::optional<Object>& in,
                              const CallContext& context) {
    auto [id, pending] = Send(MethodRequest(path, method, in, context, false));
    Wait(pending);
    return DecodeOut(Succeeded(pending), path, method);
}

std::shared_ptr<CallResult> Connection::ExecMethodAsync(std::string_view path, std::string_view method,
                                                        const std::optional<Object>& in, const CallContext& context) {
    // A Send that throws, for a broken connection or a too-large request, becomes an already
    // finished handle with id 0 whose Result throws that failure.
    json request = MethodRequest(path, method, in, context, true);
    std::pair<std::uint64_t, std::shared_ptr<Pending>> sent;
    try {
        sent = Send(std::move(request));
    } catch (const CallFailure& failure) {
        // The outcome of an asynchronous call, even a refused start, is told by its result.
        auto pending = std::make_shared<Pending>();
        pending->done = true;
        pending->result = {{"type", wire::kResult},
                           {"hresult", wire::HResultToJson(failure.Code())},
                           {"message", failure.what()}};
        return std::make_shared<AsyncCallResult>(shared_from_this(), 0, pending, std::string(path), std::string(method));
    }
    // Returns once the provider accepts the call or the call ends, whichever comes first.
    Wait(sent.second, true);
    return std::make_shared<AsyncCallResult>(shared_from_this(), sent.first, sent.second, std::string(path),
                                             std::string(method));
}

} // namespace

// The reader starts only after a successful handshake. If Handshake throws, the connection is
// destroyed with no thread to join.
std::shared_ptr<Services> OpenConnection(std::unique_ptr<Transport> transport, const ConnectionOptions& options) {
    auto connection = std::make_shared<Connection>(std::move(transport), options);
    connection->Handshake();
    connection->StartReader();
    return connection;
}

// Turns '/' into '\' before parsing, so "//srv/root/x" and "\\srv\root\x" give the same result. An
// empty server becomes ".", and any parse error is reported as false.
bool SplitNamespacePath(std::string_view path, std::string& server, std::string& nameSpace) {
    std::string text(path);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    try {
        const ObjectPath parsed = ObjectPath::Parse(text);
        if (!parsed.IsNamespacePath()) return false;
        server = parsed.Server().empty() ? "." : parsed.Server();
        nameSpace = parsed.Namespace();
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace platform::wmi
