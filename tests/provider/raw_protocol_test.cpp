// The provider against a client that speaks the protocol by hand: what a faulty or hostile
// peer sends must end in an error answer or a closed connection, never a crash.

#include "platform/wmi/transport.h"
#include "platform/wmi/wire_protocol.h"
#include "provider_harness.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace provider_test {
namespace {

namespace wmi = platform::wmi;
namespace wire = platform::wmi::wire;
using nlohmann::json;

// One raw connection to an in-process provider.
class RawPeer {
public:
    // Serves one end of a socket pair on its own thread, as if the given uid had connected. The
    // lambda holds a reference to the provider, so the provider must outlive this peer.
    RawPeer(provider::Provider& server, uid_t peer) {
        int fds[2];
        // A failure throws before the server thread starts, and a constructor that throws never
        // reaches the destructor, so nothing is left to join.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        server_ = std::thread([&server, fd = fds[1], peer] { server.ServeSocket(fd, peer); });
        // The client uses fds[0] for both reading and writing, while fds[1] belongs to the server
        // thread.
        transport_ = std::make_unique<wmi::FdTransport>(fds[0], fds[0]);
        frames_ = std::make_unique<wmi::FrameReader>(*transport_);
    }
    ~RawPeer() {
        // Shutting the transport down first ends the server's stream so ServeSocket can return;
        // join would otherwise wait on a thread that is still serving.
        transport_->Shutdown();
        server_.join();
    }

    void SendBytes(const std::vector<std::uint8_t>& bytes) { transport_->Write(bytes.data(), bytes.size()); }
    void Send(const json& message) { wmi::WriteFrame(*transport_, message); }
    void Hello(const std::string& nameSpace = "root\\Tessaro") {
        Send({{"type", "hello"}, {"versions", {1}}, {"namespace", nameSpace}});
    }
    void Welcome() {
        Hello();
        const json answer = Next();
        ASSERT_EQ(answer.value("type", ""), "welcome") << answer.dump();
    }
    /// The next message; an empty object when the stream ended.
    json Next() {
        // Five seconds bounds every read, so a provider that neither answers nor closes fails the
        // test with an exception instead of hanging it.
        if (!transport_->WaitReadable(std::chrono::seconds(5))) throw std::runtime_error("no answer in time");
        json message;
        std::string error;
        // Any status other than a whole message, whether the stream ended or the frame could not
        // be read, gives an empty object and drops the error text. The tests use this to see that
        // the provider closed the connection.
        if (frames_->Next(message, error) != wmi::FrameReader::Status::Message) return json::object();
        return message;
    }
    /// The answer to a request, skipping "items" and "accepted".
    json ResultOf(std::uint64_t id) {
        // Loops until the stream ends, an error arrives, or a result carries the wanted id. Errors
        // are returned whatever their id, and results for other ids are skipped like progress
        // messages.
        while (true) {
            json message = Next();
            if (message.empty() || message.value("type", "") == "error") return message;
            if (message.value("type", "") == "result" && message.value("id", 0u) == id) return message;
        }
    }

private:
    std::thread server_;
    std::unique_ptr<wmi::FdTransport> transport_;
    std::unique_ptr<wmi::FrameReader> frames_;
};

HRESULT CodeIn(const json& message) {
    // A message without an "hresult" field reads as S_OK, so both a plain result and the end of
    // the stream count as success here.
    return wire::HResultFromJson(message.value("hresult", json())).value_or(S_OK);
}

// Writes the length as four bytes, most significant first; 32 MiB, 0x02000000, becomes 02 00 00
// 00.
std::vector<std::uint8_t> Header(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Prefixes the payload with its true length, so the frame is well formed even when the payload is
// not.
std::vector<std::uint8_t> RawFrame(const std::vector<std::uint8_t>& payload) {
    auto frame = Header(static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

class RawProtocol : public testing::Test {
protected:
    RawProtocol() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        // Membership holds only when the SID is this prefix followed by the peer's decimal uid, so
        // uid 4242 matches "S-1-22-1-4242" and nothing else.
        options.membership = [](uid_t uid, const std::string& sid) { return sid == "S-1-22-1-" + std::to_string(uid); };
        server_ = std::make_unique<provider::Provider>(options);
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
};

TEST_F(RawProtocol, HandshakeRefusalsCarryTheirCodes) {
    const struct {
        const char* what;
        json hello;
        uid_t peer;
        const char* answer;
        HRESULT code;
    } cases[] = {
        {"request before hello", {{"type", "request"}, {"id", 1}, {"op", "getClass"}}, ::getuid(), "error", wire::kProtocolError},
        {"no common version", {{"type", "hello"}, {"versions", {7, 8}}, {"namespace", "root\\Tessaro"}}, ::getuid(),
         "refused", wire::kProtocolError},
        {"unknown namespace", {{"type", "hello"}, {"versions", {1}}, {"namespace", "root\\Nothing"}}, ::getuid(),
         "refused", WBEM_E_INVALID_NAMESPACE},
        {"user who may not administer", {{"type", "hello"}, {"versions", {1}}, {"namespace", "root\\Tessaro"}}, 4242,
         "refused", WBEM_E_ACCESS_DENIED},
    };
    // Every case gets a new connection, because each refusal is expected to close the connection
    // it came on.
    for (const auto& c : cases) {
        RawPeer peer(*server_, c.peer);
        peer.Send(c.hello);
        const json answer = peer.Next();
        EXPECT_EQ(answer.value("type", ""), c.answer) << c.what;
        EXPECT_EQ(HResultBits(CodeIn(answer)), HResultBits(c.code)) << c.what;
        // A second read must find the end of the stream, not another message.
        EXPECT_TRUE(peer.Next().empty()) << c.what << ": the connection should be closed";
    }

    // Once in the admins list, the same user is welcome.
    server_->Context()->Access().SetAdmins({"S-1-22-1-4242"});
    // The membership rule maps uid 4242 to the SID just made an administrator, so this handshake
    // must succeed where the last case was refused.
    RawPeer admin(*server_, 4242);
    admin.Welcome();
}

TEST_F(RawProtocol, BadFramesCloseTheConnectionWithAnError) {
    // Only the depth limit is under test; all 100000 levels fit inside one small frame.
    std::vector<std::uint8_t> deep(100000, 0x81);  // arrays nested 100000 deep
    deep.push_back(0xF6);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        HRESULT code;
    } cases[] = {
        {"frame over the limit", Header(32 * 1024 * 1024), WBEM_E_QUOTA_VIOLATION},
        {"empty frame", Header(0), WBEM_E_INVALID_STREAM},
        {"bytes that are not CBOR", RawFrame({0xFF, 0xFE, 0xFD}), WBEM_E_INVALID_STREAM},
        {"CBOR that is not a map", RawFrame(json::to_cbor(json::array({1, 2}))), WBEM_E_INVALID_STREAM},
        {"trailing bytes", [] {
             // A valid map followed by one extra byte in the same frame, so the decoder must
             // notice bytes left over instead of stopping after the first item.
             auto payload = json::to_cbor(json{{"type", "cancel"}, {"id", 1}});
             payload.push_back(0x00);
             return RawFrame(payload);
         }(), WBEM_E_INVALID_STREAM},
        {"nesting too deep", RawFrame(deep), WBEM_E_INVALID_STREAM},
        {"request without an id", RawFrame(json::to_cbor(json{{"type", "request"}, {"op", "getClass"}})),
         WBEM_E_INVALID_STREAM},
        {"second hello", RawFrame(json::to_cbor(json{{"type", "hello"}, {"versions", {1}}})), wire::kProtocolError},
    };
    for (const auto& c : cases) {
        RawPeer peer(*server_, ::getuid());
        // Each bad frame follows a completed handshake, so the "second hello" case is refused for
        // coming after welcome, even though it also lacks a namespace.
        peer.Welcome();
        // For the oversized case only the header is sent. The error must come from the length
        // alone, since no payload follows and Next would otherwise time out.
        peer.SendBytes(c.bytes);
        const json answer = peer.Next();
        EXPECT_EQ(answer.value("type", ""), "error") << c.what;
        EXPECT_EQ(HResultBits(CodeIn(answer)), HResultBits(c.code)) << c.what;
        EXPECT_TRUE(peer.Next().empty()) << c.what << ": the connection should be closed";
    }
    // A fresh connection after all the bad ones shows that the provider kept serving.
    RawPeer after(*server_, ::getuid());
    after.Welcome();
}

TEST_F(RawProtocol, ParametersAreCheckedBeforeTheHandlerRuns) {
    RawPeer peer(*server_, ::getuid());
    peer.Welcome();
    // Builds an execMethod request for Sleep with the given input properties; each case gets its
    // request id below.
    const auto sleep = [](json properties) {
        return json{{"type", "request"}, {"op", "execMethod"}, {"path", "Tessaro_Diagnostics"}, {"method", "Sleep"},
                    {"in", {{"class", "__PARAMETERS"}, {"properties", std::move(properties)}}}};
    };
    const struct {
        const char* what;
        json request;
        HRESULT code;
    } cases[] = {
        {"text for a number", sleep({{"Milliseconds", "ten"}}), WBEM_E_TYPE_MISMATCH},
        {"negative number for uint32", sleep({{"Milliseconds", -1}}), WBEM_E_TYPE_MISMATCH},
        {"array for a number", sleep({{"Milliseconds", {1, 2}}}), WBEM_E_TYPE_MISMATCH},
        {"unknown parameter", sleep({{"Milliseconds", 1}, {"Speed", 3}}), WBEM_E_INVALID_PARAMETER},
        {"parameters of another class",
         json{{"type", "request"}, {"op", "execMethod"}, {"path", "Tessaro_Diagnostics"}, {"method", "Sleep"},
              {"in", {{"class", "Tessaro_VersionInfo"}, {"properties", json::object()}}}},
         WBEM_E_INVALID_PARAMETER},
        {"embedded object of an unknown class",
         json{{"type", "request"}, {"op", "execMethod"}, {"path", "Tessaro_Diagnostics"}, {"method", "Echo"},
              {"in", {{"class", "__PARAMETERS"}, {"properties", {{"Items", {{{"class", "Nope"}}}}}}}}},
         WBEM_E_INVALID_PARAMETER},
        {"embedded object of the wrong class",
         json{{"type", "request"}, {"op", "execMethod"}, {"path", "Tessaro_Diagnostics"}, {"method", "Echo"},
              {"in", {{"class", "__PARAMETERS"}, {"properties", {{"Item", {{"class", "Tessaro_VersionInfo"}}}}}}}},
         WBEM_E_TYPE_MISMATCH},
        {"unknown operation", json{{"type", "request"}, {"op", "deleteEverything"}}, WBEM_E_NOT_SUPPORTED},
        {"class name that is no name", json{{"type", "request"}, {"op", "getClass"}, {"class", "../x"}},
         WBEM_E_INVALID_CLASS},
    };
    // Ids start at 2 because of the pre-increment. Each case has its own id, so ResultOf cannot
    // take an earlier answer for a later request.
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        json request = c.request;
        request["id"] = ++id;
        peer.Send(request);
        // A refusal may come as an "error" message or as a result carrying an hresult; ResultOf
        // returns either one.
        const json answer = peer.ResultOf(id);
        EXPECT_EQ(HResultBits(CodeIn(answer)), HResultBits(c.code)) << c.what << ": " << answer.dump();
    }

    // Fields and messages the provider does not know are passed over.
    peer.Send({{"type", "telemetry"}, {"id", 99}});
    // "priority" is a field the request format does not use, and the request must still succeed.
    peer.Send({{"type", "request"}, {"id", 100}, {"op", "getInstance"}, {"path", "Tessaro_VersionInfo=@"},
               {"priority", "high"}});
    const json answer = peer.ResultOf(100);
    EXPECT_EQ(CodeIn(answer), S_OK);
    EXPECT_EQ(answer["object"]["class"], "Tessaro_VersionInfo");
}

TEST_F(RawProtocol, RequestIdsMayNotBeReusedWhileInFlight) {
    RawPeer peer(*server_, ::getuid());
    peer.Welcome();
    // The request is async and sleeps 5000 ms, so the first one is still in flight when the same
    // id arrives again.
    const json sleep = {{"type", "request"}, {"id", 5}, {"op", "execMethod"}, {"path", "Tessaro_Diagnostics"},
                        {"method", "Sleep"}, {"async", true},
                        {"in", {{"class", "__PARAMETERS"}, {"properties", {{"Milliseconds", 5000}}}}}};
    peer.Send(sleep);
    // An async request is first answered with "accepted", before any result.
    EXPECT_EQ(peer.Next().value("type", ""), "accepted");
    peer.Send(sleep);
    // This error answers the duplicate; the first request's result is never read.
    const json answer = peer.ResultOf(5);
    EXPECT_EQ(answer.value("type", ""), "error");
}

TEST(RawProtocolRoot, UninstalledRootIsReportedAsMissingNamespace) {
    testing_support::TempRoot temp;
    provider::ProviderOptions options;
    options.root = temp.path() / "root";
    // With installIfNew off, the root stays uninstalled, so the namespace is expected to be
    // missing.
    options.installIfNew = false;
    provider::Provider server(options);
    EXPECT_FALSE(server.Installed());
    // Declared after the provider so it is destroyed first, joining the serving thread before the
    // provider it refers to goes away.
    RawPeer peer(server, ::getuid());
    peer.Hello();
    const json answer = peer.Next();
    EXPECT_EQ(answer.value("type", ""), "refused");
    EXPECT_EQ(CodeIn(answer), WBEM_E_INVALID_NAMESPACE);
    // The refused hello must not create the provider's database as a side effect.
    EXPECT_FALSE(std::filesystem::exists(options.root / "provider.db"));
}

} // namespace
} // namespace provider_test
