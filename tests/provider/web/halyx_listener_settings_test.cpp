// The replication listener's settings of the "halyxsvc" instance through the provider in this
// process: its port, and the access file the web server module reads after every change.

#include "provider/core/provider.h"
#include "platform/base/hresult.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

// The object path of the one Halyx instance that every call below targets.
constexpr char kHalyx[] = "Tessaro_HalyxService.Name=\"halyxsvc\"";

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

class HalyxListenerSettings : public testing::Test {
protected:
    // Each test gets a fresh root in test mode, so defaults such as port 4489 hold at the start of
    // every test.
    HalyxListenerSettings() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }

    // The caller fills only the parameters it wants to change; a refused call leaves ExecMethod
    // throwing CallFailure, as the refusal test catches.
    void Set(const std::function<void(Object&)>& fill) {
        Object in = services_->GetClass("Tessaro_HalyxService")->GetMethod("Set").SpawnInParameters();
        fill(in);
        services_->ExecMethod(kHalyx, "Set", in, {});
    }
    Object Halyx() { return services_->GetInstance(kHalyx); }
    fs::path AccessFile() const { return temp_.path() / "root" / "conf" / "replication-access"; }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(HalyxListenerSettings, PortAndReplicatorsReachTheWebServer) {
    // 4489 is the default on a fresh root.
    EXPECT_EQ(Halyx().Get("ReplicationPort").GetUInt32(), 4489u);

    // A port free on loopback at this moment, so the new value differs from the web server's port.
    const std::uint16_t port = testing_support::FreeLoopbackPort();
    Set([&](Object& in) {
        in.Put("EnableSchannel", Value::Boolean(true));
        in.Put("SchannelReplicators", Value::StringArray({"Slave-One", "slave-two", "SLAVE-ONE"}));
        in.Put("ReplicationPort", Value::UInt32(port));
    });
    EXPECT_EQ(Halyx().Get("ReplicationPort").GetUInt32(), port);
    // "SLAVE-ONE" repeats "Slave-One" without regard to case and is dropped, with the first
    // spelling kept. EnableSchannel true is written as schannel=1.
    EXPECT_EQ(ReadFile(AccessFile()), "schannel=1\nserver=Slave-One,slave-two\n");
    // Mode 0640: owner read and write, group read, nothing for others.
    EXPECT_EQ(fs::status(AccessFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(HalyxListenerSettings, BadValuesAreRefusedAndChangeNothing) {
    // The web port is read at run time, so the clash case follows whatever default the web server
    // has.
    const std::uint32_t webPort = services_->GetInstance("Tessaro_Service.Name=\"TessaroServer\"").Get("UnsecurePort").GetUInt32();
    const struct {
        const char* what;
        std::function<void(Object&)> fill;
    } cases[] = {
        {"port 0", [](Object& in) { in.Put("ReplicationPort", Value::UInt32(0)); }},
        {"port above 65535", [](Object& in) { in.Put("ReplicationPort", Value::UInt32(70000)); }},
        {"the web server's port", [&](Object& in) { in.Put("ReplicationPort", Value::UInt32(webPort)); }},
        {"a name the access file cannot carry",
         [](Object& in) { in.Put("SchannelReplicators", Value::StringArray({"a,b"})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Set([&](Object& in) {
                // Every case also turns schannel on, so seeing it still off after the refusal
                // shows that no part of the call was applied.
                in.Put("EnableSchannel", Value::Boolean(true));
                c.fill(in);
            });
            ADD_FAILURE() << "accepted";
        } catch (const CallFailure& failure) {
            EXPECT_EQ(failure.Code(), WBEM_E_INVALID_PARAMETER);
        }
        // After each refused Set, the port is still the default of 4489.
        EXPECT_EQ(Halyx().Get("ReplicationPort").GetUInt32(), 4489u);
        EXPECT_FALSE(Halyx().Get("EnableSchannel").GetBoolean());
    }
}

// The partners allowed by their system accounts: kept by Set and SetReplicationPartners, read by
// both getters (servers before certificate-based replication know only the second pair).
TEST_F(HalyxListenerSettings, ReplicationPartnersAreKept) {
    // Builds account objects that carry only a SID; that is all the replicator lists are checked
    // by.
    auto accounts = [&](std::vector<std::string> sids) {
        std::vector<Object> list;
        for (const auto& sid : sids) {
            Object account = services_->GetClass("Tessaro_WindowsAccount")->SpawnInstance();
            account.Put("SID", Value::String(sid));
            list.push_back(std::move(account));
        }
        return Value::ObjectArray(std::move(list));
    };
    auto read = [&](const char* method, const char* out) {
        std::vector<std::string> sids;
        const Value list = services_->ExecMethod(kHalyx, method, std::nullopt, {}).Get(out);
        for (const auto& account : list.GetObjectArray()) {
            sids.push_back(account.Get("SID").GetString());
        }
        return sids;
    };
    // The repeated "S-1-22-1-0" is dropped and the first-seen order kept.
    Set([&](Object& in) { in.Put("WinNTReplicators", accounts({"S-1-22-1-0", "S-1-22-2-0", "S-1-22-1-0"})); });
    EXPECT_EQ(read("GetWinNTReplicators", "WinNTReplicators"), (std::vector<std::string>{"S-1-22-1-0", "S-1-22-2-0"}));

    Object in = services_->GetClass("Tessaro_HalyxService")->GetMethod("SetReplicationPartners").SpawnInParameters();
    in.Put("Partners", accounts({"S-1-5-32-544"}));
    services_->ExecMethod(kHalyx, "SetReplicationPartners", in, {});
    // SetReplicationPartners replaces the whole list rather than adding to it.
    EXPECT_EQ(read("GetReplicationPartners", "Partners"), std::vector<std::string>{"S-1-5-32-544"});

    // "S-1-x" is not a valid SID, so the call is refused and the earlier list is kept.
    in.Put("Partners", accounts({"S-1-x"}));
    EXPECT_THROW(services_->ExecMethod(kHalyx, "SetReplicationPartners", in, {}), CallFailure);
    // The other getter returns the same list, which shows both pairs read one stored list.
    EXPECT_EQ(read("GetWinNTReplicators", "WinNTReplicators"), std::vector<std::string>{"S-1-5-32-544"});
}

} // namespace
} // namespace provider_test
