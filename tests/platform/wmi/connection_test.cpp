// The client end of the protocol against a scripted provider (for what the real one does not
// do on demand: answers out of order, a broken stream, odd handshakes), and the locator's
// mapping of ssh failures.

#include "platform/base/win32_error.h"
#include "platform/wmi/connection.h"
#include "platform/wmi/in_process.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/transport.h"
#include "platform/wmi/wire_protocol.h"
#include "test_schema.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace wmi = platform::wmi;
namespace wire = platform::wmi::wire;
using nlohmann::json;
using wmi::CallFailure;

/// The provider's end of a scripted connection.
class Peer {
public:
    // Reads and writes use the same fd. frames_ reads from transport_, so transport_ must stay
    // declared before it.
    explicit Peer(int fd) : transport_(fd, fd), frames_(transport_) {}
    /// The next message, or an empty object at the end of the stream.
    json Next() {
        json message;
        std::string error;
        // Both the end of the stream and an unreadable frame give an empty object, so callers
        // check empty().
        return frames_.Next(message, error) == wmi::FrameReader::Status::Message ? message : json::object();
    }
    void Send(const json& message) { wmi::WriteFrame(transport_, message); }
    void Welcome() {
        // The client's hello is discarded. The welcome carries an extra key that the client must
        // tolerate.
        Next();
        Send({{"type", "welcome"}, {"version", 1}, {"server", "scripted"}, {"namespace", "root\\Tessaro"},
              {"extra", {1, 2}}});
    }
    /// Answers getClass requests from the test schema until another request arrives.
    json NextRequest() {
        // Class lookups are answered here from the test schema, so scripts see only the requests
        // they care about. The first other message, or an empty one at the end of the stream, is
        // returned.
        while (true) {
            json message = Next();
            if (message.empty() || message.value("op", "") != "getClass") return message;
            const auto cls = wmi_test::TessaroSchema().Find(message.value("class", ""));
            if (cls) {
                Send({{"type", "result"}, {"id", message["id"]}, {"hresult", 0}, {"classes", wire::ClassChainToJson(*cls)}});
            } else {
                // An unknown class is answered with WBEM_E_INVALID_CLASS.
                Send({{"type", "result"}, {"id", message["id"]}, {"hresult", wire::HResultToJson(WBEM_E_INVALID_CLASS)}});
            }
        }
    }
    // These bytes bypass framing, for feeding malformed input.
    void SendBytes(const std::vector<std::uint8_t>& bytes) { transport_.Write(bytes.data(), bytes.size()); }
    void Close() { transport_.Shutdown(); }

private:
    wmi::FdTransport transport_;
    wmi::FrameReader frames_;
};

std::shared_ptr<wmi::Services> Scripted(std::function<void(Peer&)> script) {
    // The script is moved into the provider callback, so the caller's copy may go away; the fd is
    // the provider's end.
    return wmi::ConnectInProcess([script = std::move(script)](int fd) {
        Peer peer(fd);
        script(peer);
    }, "\\\\.\\root\\Tessaro");
}

// Only CallFailure is caught; any other exception still propagates, and a call that returns gives
// S_OK.
HRESULT CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CallFailure& failure) {
        return failure.Code();
    }
    return S_OK;
}

// Builds GetStatus out-parameters whose ReturnValue embeds a status object with `text` as its
// description, so the two answers can be told apart.
wmi::Object StatusOut(const std::string& text) {
    const auto& method = wmi_test::TessaroSchema().Get("Tessaro_Activity")->GetMethod("GetStatus");
    wmi::Object status = wmi_test::TessaroSchema().Get("Tessaro_ActivityStatus")->SpawnInstance();
    status.Put("StatusDescription", wmi::Value::String(text));
    wmi::Object out = method.SpawnOutParameters();
    out.Put("ReturnValue", wmi::Value::EmbeddedObject(status));
    return out;
}

TEST(Connection, AnswersFindTheirCallsInAnyOrder) {
    auto services = Scripted([](Peer& peer) {
        peer.Welcome();
        const json first = peer.NextRequest();
        peer.Send({{"type", "accepted"}, {"id", first["id"]}});
        const json second = peer.NextRequest();
        peer.Send({{"type", "accepted"}, {"id", second["id"]}});
        // The second call is answered first, and the unknown id 999 is ignored. Each result must
        // still reach the call with its own id.
        peer.Send({{"type", "result"}, {"id", second["id"]}, {"hresult", 0}, {"methodClass", "Tessaro_Activity"},
                   {"out", wmi::ToJson(StatusOut("second"))}});
        peer.Send({{"type", "result"}, {"id", 999}, {"hresult", 0}});  // for no call: ignored
        peer.Send({{"type", "result"}, {"id", first["id"]}, {"hresult", 0}, {"methodClass", "Tessaro_Activity"},
                   {"out", wmi::ToJson(StatusOut("first"))}});
        const json enumerate = peer.NextRequest();
        // Each items message adds objects; the closing result ends the enumeration, giving two
        // users in order.
        peer.Send({{"type", "items"}, {"id", enumerate["id"]}, {"objects", {{{"class", "Tessaro_User"}, {"properties", {{"Name", "a"}}}}}}});
        peer.Send({{"type", "items"}, {"id", enumerate["id"]}, {"objects", {{{"class", "Tessaro_User"}, {"properties", {{"Name", "b"}}}}}}});
        peer.Send({{"type", "result"}, {"id", enumerate["id"]}, {"hresult", 0}});
        // Waits for one more message, so the stream stays open until the client sends again or
        // closes.
        peer.NextRequest();
    });
    auto first = services->ExecMethodAsync("Tessaro_Activity", "GetStatus", std::nullopt, {});
    auto second = services->ExecMethodAsync("Tessaro_Activity", "GetStatus", std::nullopt, {});
    ASSERT_TRUE(first->Wait(std::chrono::seconds(5)));
    ASSERT_TRUE(second->Wait(std::chrono::seconds(5)));
    EXPECT_EQ(first->Result().Get("ReturnValue").GetObject().Get("StatusDescription").GetString(), "first");
    EXPECT_EQ(second->Result().Get("ReturnValue").GetObject().Get("StatusDescription").GetString(), "second");
    const auto users = services->EnumerateInstances("Tessaro_User");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].Get("Name").GetString(), "b");
}

TEST(Connection, FailuresBringTheirErrorObject) {
    auto services = Scripted([](Peer& peer) {
        peer.Welcome();
        const json request = peer.NextRequest();
        wmi::Object error = wmi_test::TessaroSchema().Get("Tessaro_ExtendedError")->SpawnInstance();
        error.Put("Description", wmi::Value::String("The repository is locked."));
        error.Put("ProbableReason", wmi::Value::UInt32(3));
        peer.Send({{"type", "result"}, {"id", request["id"]}, {"hresult", wire::HResultToJson(WBEM_E_FAILED)},
                   {"message", "The repository is locked."}, {"error", wmi::ToJson(error)}});
        const json unreadable = peer.NextRequest();
        peer.Send({{"type", "result"}, {"id", unreadable["id"]}, {"hresult", wire::HResultToJson(WBEM_E_FAILED)},
                   {"error", {{"class", "No_Such_Class"}}}});
        // This keeps the stream open until the client is done with the second answer.
        peer.Next();
    });
    try {
        services->GetInstance("Tessaro_Repository.Name=\"r\"");
        FAIL();
    } catch (const CallFailure& failure) {
        EXPECT_EQ(failure.Code(), WBEM_E_FAILED);
        EXPECT_STREQ(failure.what(), "The repository is locked.");
        ASSERT_TRUE(failure.ErrorObject());
        EXPECT_EQ(failure.ErrorObject()->Get("ProbableReason").GetUInt32(), 3u);
    }
    try {
        services->GetInstance("Tessaro_Repository.Name=\"r\"");
        FAIL();
    } catch (const CallFailure& failure) {
        EXPECT_EQ(failure.Code(), WBEM_E_FAILED);
        EXPECT_FALSE(failure.ErrorObject()) << "an unreadable error object is left out, the failure stays";
    }
}

TEST(Connection, BrokenStreamFailsPendingAndLaterCalls) {
    // Four ways the stream can break after the first request: a close, an error message without an
    // id, a frame cut off, and a frame the reader refuses.
    const std::function<void(Peer&)> endings[] = {
        [](Peer& peer) { peer.Close(); },
        [](Peer& peer) { peer.Send({{"type", "error"}, {"hresult", wire::HResultToJson(WBEM_E_INVALID_STREAM)}}); },
        [](Peer& peer) {
            peer.Send({{"type", "accepted"}, {"id", 1}});
            peer.SendBytes({0, 0, 1, 0, 0xA1});  // a frame that never ends
            peer.Close();
        },
        [](Peer& peer) { peer.SendBytes({0x7F, 0, 0, 0}); },  // a frame over the limit
    };
    for (const auto& ending : endings) {
        auto services = Scripted([&](Peer& peer) {
            peer.Welcome();
            peer.NextRequest();
            ending(peer);
        });
        auto pending = services->ExecMethodAsync("Tessaro_Activity", "GetStatus", std::nullopt, {});
        ASSERT_TRUE(pending->Wait(std::chrono::seconds(5)));
        // The pending call, a later synchronous call and a later async call all fail with
        // RPC_E_DISCONNECTED.
        EXPECT_EQ(CodeOf([&] { pending->Result(); }), RPC_E_DISCONNECTED);
        EXPECT_EQ(CodeOf([&] { services->GetInstance("Tessaro_VersionInfo=@"); }), RPC_E_DISCONNECTED);
        auto later = services->ExecMethodAsync("Tessaro_Activity", "GetStatus", std::nullopt, {});
        // An async call on a dead connection is already finished, so a zero wait succeeds.
        EXPECT_TRUE(later->Wait(std::chrono::milliseconds(0)));
        EXPECT_EQ(CodeOf([&] { later->Result(); }), RPC_E_DISCONNECTED);
    }
}

TEST(Connection, HandshakeOutcomes) {
    const struct {
        const char* what;
        std::function<void(Peer&)> script;
        HRESULT code;
    } cases[] = {
        {"refused", [](Peer& peer) {
             peer.Next();
             peer.Send({{"type", "refused"}, {"hresult", wire::HResultToJson(WBEM_E_ACCESS_DENIED)}, {"message", "no"}});
         }, WBEM_E_ACCESS_DENIED},
        {"closed before answering", [](Peer& peer) { peer.Next(); }, RPC_E_DISCONNECTED},
        {"another version", [](Peer& peer) {
             peer.Next();
             peer.Send({{"type", "welcome"}, {"version", 2}});
         }, wire::kProtocolError},
        {"not a welcome", [](Peer& peer) {
             peer.Next();
             peer.Send({{"type", "result"}, {"id", 1}});
         }, wire::kProtocolError},
        {"welcome", [](Peer& peer) {
             const json hello = peer.Next();
             EXPECT_EQ(hello["namespace"], "root\\Tessaro");
             // The hello carries the namespace taken from the path and the list of versions the
             // client supports.
             EXPECT_EQ(hello["versions"], json::array({1}));
             peer.Send({{"type", "welcome"}, {"version", 1}});
         }, S_OK},
    };
    for (const auto& c : cases) {
        // A handshake failure is thrown from Scripted itself, while the connection is being made.
        EXPECT_EQ(HResultBits(CodeOf([&] { Scripted(c.script); })), HResultBits(c.code)) << c.what;
    }
}

TEST(Connection, NamespacePathsAreSplit) {
    const struct {
        const char* path;
        bool ok;
        const char* server;
        const char* nameSpace;
    } cases[] = {
        {"\\\\.\\root\\Tessaro", true, ".", "root\\Tessaro"},
        {"\\\\build-01.example.org\\root\\CIMV2", true, "build-01.example.org", "root\\CIMV2"},
        {"//host/root/Tessaro", true, "host", "root\\Tessaro"},
        {"root\\Tessaro", true, ".", "root\\Tessaro"},
        {"\\\\-oProxyCommand=evil\\root\\Tessaro", false, "", ""},
        {"\\\\host name\\root", false, "", ""},
        {"\\\\host\\root\\..\\x", false, "", ""},
        {"Tessaro_VersionInfo=@", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string server;
        std::string nameSpace;
        EXPECT_EQ(wmi::SplitNamespacePath(c.path, server, nameSpace), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(server, c.server) << c.path;
            EXPECT_EQ(nameSpace, c.nameSpace) << c.path;
        }
    }
}

class RemoteLocator : public testing::Test {
protected:
    // Points TESSARO_SSH at a script with `body`.
    void Ssh(const std::string& body) {
        // The script is made executable and exported with overwrite, so each case replaces the
        // previous one.
        const auto script = temp_.write("ssh", "#!/bin/sh\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
        ::setenv("TESSARO_SSH", script.c_str(), 1);
    }
    // Unsetting the variable keeps the script from reaching later tests.
    ~RemoteLocator() override { ::unsetenv("TESSARO_SSH"); }

    HRESULT Connect(const std::string& path, std::uint32_t level = wmi::RPC_C_IMP_LEVEL_IMPERSONATE) {
        wmi::ConnectOptions options;
        options.impersonationLevel = level;
        // Only CallFailure from ConnectServer becomes a code; the default level is impersonate.
        return CodeOf([&] { wmi::RealLocator().ConnectServer(path, options); });
    }

    testing_support::TempRoot temp_;
};

TEST_F(RemoteLocator, SshFailuresMapToTheExpectedCodes) {
    const HRESULT unavailable = HResultFromWin32(RPC_S_SERVER_UNAVAILABLE);
    const struct {
        const char* script;
        HRESULT code;
    } cases[] = {
        {"echo 'ssh: Could not resolve hostname nohost: Name or service not known' >&2; exit 255", unavailable},
        {"echo 'ssh: connect to host h port 22: Connection refused' >&2; exit 255", unavailable},
        {"echo 'user@h: Permission denied (publickey,password).' >&2; exit 255", E_ACCESSDENIED},
        {"echo 'Host key verification failed.' >&2; exit 255", E_ACCESSDENIED},
        {"echo 'sh: tessaro-provider: not found' >&2; exit 127", WBEM_E_INVALID_NAMESPACE},
        {"exit 1", unavailable},
    };
    for (const auto& c : cases) {
        Ssh(c.script);
        EXPECT_EQ(HResultBits(Connect("\\\\server7\\root\\Tessaro")), HResultBits(c.code)) << c.script;
    }
    ::setenv("TESSARO_SSH", (temp_.path() / "no-such-ssh").c_str(), 1);
    // With the ssh path pointing at a missing file, the code is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(HResultBits(Connect("\\\\server7\\root\\Tessaro")), HResultBits(HResultFromWin32(ERROR_FILE_NOT_FOUND)));
    // The dash host gives WBEM_E_INVALID_NAMESPACE rather than file-not-found, so it is refused
    // before ssh is started.
    EXPECT_EQ(HResultBits(Connect("\\\\-oProxyCommand=x\\root\\Tessaro")), HResultBits(WBEM_E_INVALID_NAMESPACE));
}

TEST_F(RemoteLocator, RunsSshInBatchModeAndForwardsTheAgentOnlyToDelegate) {
    const auto arguments = temp_.path() / "arguments";
    // The script appends its arguments and fails, so Connect fails but the command line is
    // recorded, one line per attempt.
    Ssh("echo \"$@\" >> '" + arguments.string() + "'; exit 255");
    Connect("\\\\server7\\root\\Tessaro");
    Connect("\\\\server7\\root\\Tessaro", wmi::RPC_C_IMP_LEVEL_DELEGATE);
    std::ifstream in(arguments);
    std::string plain;
    std::string delegating;
    std::getline(in, plain);
    std::getline(in, delegating);
    const std::string shared = "-o ControlMaster=auto -o ControlPath=" + std::string(std::getenv("XDG_RUNTIME_DIR")) +
                               "/tessaro-ssh/%C -o ControlPersist=60";
    EXPECT_EQ(plain, "-o BatchMode=yes " + shared + " server7 tessaro-provider --stdio");
    // Batch mode is always passed; agent forwarding is added only at the delegate level, and both
    // runs share the connection-sharing options and the remote provider command.
    EXPECT_EQ(delegating, "-o BatchMode=yes -o ForwardAgent=yes " + shared + " server7 tessaro-provider --stdio");
}

} // namespace
