// A slave's requests to its master, against a small TLS server started here (tls_test_server.h): the answers a
// replication listener gives, answers that are not its, and the probable reasons of failed
// connections and handshakes.

#include "provider/replication/master_client.h"
#include "tests/provider/provider_commands.h"
#include "tests/provider/tls_test_server.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace replication = provider::replication;

// UUID that the master's answers carry; Find looks a repository up by it.
constexpr char kUuid[] = "4c0f8a2e-77d1-4e0b-8f43-1a2b3c4d5e6f";

class MasterClientTest : public testing::Test {
protected:
    void SetUp() override {
        // The TLS server serves files under www, so each answer is a file in .halyx/info named
        // after its repository.
        fs::create_directories(www_ / ".halyx" / "info");
        // The master's certificate names localhost, the host Client connects to by default. The
        // slave presents its own certificate and trusts only the master's.
        ASSERT_TRUE(MakeCertificate(temp_.path(), "master", "localhost"));
        ASSERT_TRUE(MakeCertificate(temp_.path(), "slave", "slave.example"));
        ASSERT_TRUE(MakeCertificate(temp_.path(), "stranger", "stranger.example"));
        identity_.certificatePem = temp_.path() / "slave.crt";
        identity_.keyPem = temp_.path() / "slave.key";
        identity_.trustBundle = temp_.path() / "master.crt";
    }
    void Answer(const std::string& repository, const std::string& body) {
        temp_.write("www/.halyx/info/" + repository, body);
    }
    // A master that trusts `client` certificates (the slave's by default).
    void StartMaster(const char* client = "slave") {
        // The server presents the master's certificate and key and accepts only clients that
        // present the named certificate.
        server_.emplace(www_, temp_.path() / "master.crt", temp_.path() / "master.key",
                        temp_.path() / (std::string(client) + ".crt"));
    }
    replication::MasterClient Client(bool mutual, const std::string& host = "localhost") {
        // The port is taken from the running server, so StartMaster must be called first.
        return replication::MasterClient({host, server_->Port()}, identity_, mutual);
    }
    // The probable reason the request fails with (0 when it does not fail).
    static std::uint32_t ReasonOf(const std::function<void()>& request) {
        // Only ProviderError is caught, so any other exception still fails the test; each failure
        // must also carry a description.
        try {
            request();
        } catch (const provider::ProviderError& error) {
            EXPECT_FALSE(error.Description().empty());
            return error.ProbableReason();
        }
        return 0;
    }

    testing_support::TempDir temp_;
    fs::path www_ = temp_.path() / "www";
    replication::ClientIdentity identity_;
    std::optional<TlsServer> server_;
};

TEST_F(MasterClientTest, ReadsTheListenersAnswersAndIgnoresUnknownKeys) {
    Answer("project", std::string("uuid=") + kUuid +
                          "\nyoungest=42\ngeneration=7\nurl=https://m/svn/project\n"
                          "added-later=1\n");
    StartMaster();
    // The same answer must be read with and without mutual authentication; added-later is a key
    // the client does not know.
    for (const bool mutual : {false, true}) {
        const replication::MasterInfo info = Client(mutual).Info("project");
        EXPECT_EQ(info.uuid, kUuid);
        EXPECT_EQ(info.youngest, 42u);
        EXPECT_EQ(info.generation, 7u);
        EXPECT_EQ(info.url, "https://m/svn/project");
    }
    // A master renamed on its server is found by its UUID.
    temp_.write(std::string("www/.halyx/find?uuid=") + kUuid, "name=renamed\n");
    EXPECT_EQ(Client(false).Find(kUuid), "renamed");
    // No answer is stored for this UUID, so Find fails with reason 5.
    EXPECT_EQ(ReasonOf([&] { Client(false).Find("0000"); }), 5u);
    // A name that would leave its folder is refused with the same reason.
    temp_.write("www/.halyx/find?uuid=1111", "name=../elsewhere\n");
    EXPECT_EQ(ReasonOf([&] { Client(false).Find("1111"); }), 5u);
}

TEST_F(MasterClientTest, AnswersMapToTheirProbableReasons) {
    Answer("refused", "reason=9\nmessage=This server is not a replicator of 'refused'.\n");
    Answer("html", "<html><body>It works!</body></html>\n");
    Answer("no-youngest", std::string("uuid=") + kUuid + "\n");
    Answer("bad-youngest", std::string("uuid=") + kUuid + "\nyoungest=12x\n");
    // 200 KiB of text follow valid fields, so the body is too large as a whole even though its
    // fields parse.
    Answer("huge", std::string("uuid=") + kUuid + "\nyoungest=1\n" + std::string(200 * 1024, 'x'));
    // Values that would reach role files and the web server's configuration.
    Answer("uuid-with-blank", "uuid=4c0f8a2e 77d1\nyoungest=1\n");
    Answer("url-with-quote", std::string("uuid=") + kUuid + "\nyoungest=1\nurl=https://m/svn/r\"\n");
    Answer("url-with-blank", std::string("uuid=") + kUuid + "\nyoungest=1\nurl=https://m/svn/r x\n");
    Answer("url-not-http", std::string("uuid=") + kUuid + "\nyoungest=1\nurl=file:///etc\n");
    StartMaster();
    const struct {
        const char* repository;
        std::uint32_t reason;
    } cases[] = {{"refused", 9},         {"html", 5},           {"no-youngest", 5},    {"bad-youngest", 5},
                 {"huge", 5},            {"missing", 5},        {"uuid-with-blank", 5}, {"url-with-quote", 5},
                 {"url-with-blank", 5},  {"url-not-http", 5}};
    // "missing" has no file at all. Every case but "refused" gives 5, while "refused" passes on
    // the reason the master itself sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repository);
        EXPECT_EQ(ReasonOf([&] { Client(false).Info(c.repository); }), c.reason);
    }
    // The master's message must reach the error's description as well as its reason.
    try {
        Client(false).Info("refused");
        FAIL();
    } catch (const provider::ProviderError& error) {
        EXPECT_NE(error.Description().find("This server is not a replicator of 'refused'."), std::string::npos);
    }
}

TEST_F(MasterClientTest, HandshakeFailuresAreReason9) {
    Answer("project", std::string("uuid=") + kUuid + "\nyoungest=1\n");
    // The master does not trust this server's certificate.
    StartMaster("stranger");
    // This master trusts only the stranger's certificate, so the slave's is rejected even without
    // mutual authentication.
    EXPECT_EQ(ReasonOf([&] { Client(false).Info("project"); }), 9u);
    // Stops this master before starting one that trusts the slave.
    server_.reset();
    // With mutual authentication, this server does not trust the master's certificate...
    StartMaster();
    identity_.trustBundle = temp_.path() / "stranger.crt";
    EXPECT_EQ(ReasonOf([&] { Client(true).Info("project"); }), 9u);
    // ...or the master's certificate does not name the host.
    identity_.trustBundle = temp_.path() / "master.crt";
    // The certificate names localhost, not 127.0.0.1. The mismatch fails only with mutual
    // authentication, and the same request without it is expected to succeed.
    EXPECT_EQ(ReasonOf([&] { Client(true, "127.0.0.1").Info("project"); }), 9u);
    EXPECT_EQ(ReasonOf([&] { Client(false, "127.0.0.1").Info("project"); }), 0u);
}

TEST_F(MasterClientTest, UnreachableMastersAreReason2) {
    // A loopback port with nothing listening and a name under .invalid, which never resolves, both
    // count as unreachable.
    const replication::MasterClient nobody({"127.0.0.1", testing_support::FreeLoopbackPort()}, identity_, false);
    EXPECT_EQ(ReasonOf([&] { nobody.Info("project"); }), 2u);
    const replication::MasterClient unknown({"no-such-host.invalid", 4489}, identity_, false);
    EXPECT_EQ(ReasonOf([&] { unknown.Info("project"); }), 2u);
}

// A listener that accepts connections and never answers: a wait ends soon after it is cancelled.
TEST_F(MasterClientTest, WaitStopsWhenCancelled) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the kernel choose a port; getsockname below reads which
    // one it chose.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections from the backlog without accept, so the client connects but
    // never gets an answer.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const replication::MasterClient silent({"127.0.0.1", ntohs(address.sin_port)}, identity_, false);

    std::atomic<bool> cancel{false};
    // Sets the flag after 300 ms, while the wait is still blocked on the silent peer.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf([&] { silent.Wait("project", 3, 0, cancel); }), WBEM_E_CALL_CANCELLED);
    // The wait must end within 2 seconds of its start: after the flag is set, without waiting for
    // an answer that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    canceller.join();
    ::close(listener);
}

} // namespace
} // namespace provider_test
