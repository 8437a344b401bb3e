#pragma once

// The one-off backup and restore windows over the real provider on a temporary root, seen through
// a connection that records the method calls and their in-parameters, can report an older
// server version, and can fail SetDefaultBackupDir with a chosen ProbableReason.

#include "manager/client/model.h"
#include "manager/client/ui/async_call_monitor_dlg.h"
#include "platform/wmi/class_def.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/services.h"
#include "tests/manager/repository/create_wizard_fixture.h"
#include "tests/support/wmi_interposer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace backup_test {

using platform::wmi::CallContext;
using platform::wmi::CallResult;
using platform::wmi::ClassDef;
using platform::wmi::ConnectOptions;
using platform::wmi::Object;
using platform::wmi::Services;

struct MethodCall {
    std::string method;
    std::optional<Object> in;
};

/// What the test lays over the provider's connections and what it saw of them.
struct Connection {
    /// Reported as the server's version when not empty.
    std::string version;
    /// SetDefaultBackupDir fails with this ProbableReason while set (only without SkipCheck).
    std::optional<std::uint32_t> backupDirFailure;

    std::vector<MethodCall> Calls() const {
        std::lock_guard lock(mutex);
        return calls;
    }
    void Record(std::string_view method, const std::optional<Object>& in) {
        std::lock_guard lock(mutex);
        calls.push_back({std::string(method), in});
    }

    mutable std::mutex mutex;
    std::vector<MethodCall> calls;
};

/// Records every method call, reports `Connection::version` and fails SetDefaultBackupDir as asked.
class RecordingServices final : public testing_support::ForwardingServices {
public:
    RecordingServices(std::shared_ptr<Services> inner, Connection& connection)
        : ForwardingServices(std::move(inner)), connection_(connection) {}

    Object GetInstance(std::string_view path) override {
        return GetInstanceReportingVersion(path, connection_.version);
    }
    Object ExecMethod(std::string_view path, std::string_view method, const std::optional<Object>& in,
                      const CallContext& context) override {
        connection_.Record(method, in);
        if (method == "SetDefaultBackupDir" && connection_.backupDirFailure &&
            (!in || in->IsNull("SkipCheck") || !in->Get("SkipCheck").GetBoolean())) {
            Object error = GetClass("Tessaro_ExtendedError")->SpawnInstance();
            error.Put("Description", platform::wmi::Value::String("Access to the folder cannot be checked."));
            error.Put("ProbableReason", platform::wmi::Value::UInt32(*connection_.backupDirFailure));
            throw platform::wmi::CallFailure(WBEM_E_FAILED, "unchecked", std::make_shared<const Object>(error));
        }
        return ForwardingServices::ExecMethod(path, method, in, context);
    }
    std::shared_ptr<CallResult> ExecMethodAsync(std::string_view path, std::string_view method,
                                                const std::optional<Object>& in, const CallContext& context) override {
        connection_.Record(method, in);
        return ForwardingServices::ExecMethodAsync(path, method, in, context);
    }

private:
    Connection& connection_;
};

class BackupWizardTest : public wizard_test::WizardTest {
protected:
    BackupWizardTest()
        : recording_(*locator_, [this](std::shared_ptr<Services> inner) {
              return std::make_shared<RecordingServices>(std::move(inner), connection_);
          }) { platform::wmi::SetLocator(&recording_); }
    ~BackupWizardTest() override {
        // The model's session holds the recording connection: it goes first.
        model_.reset();
        platform::wmi::SetLocator(locator_.get());
    }

    /// A new model on a connection that reports `version` as the server's.
    void ReconnectAs(const std::string& version) {
        model_.reset();
        connection_.version = version;
        model_ = std::make_unique<CModel>();
    }

    /// The names of the methods called so far, in order.
    std::vector<std::string> Methods() const {
        std::vector<std::string> names;
        for (const MethodCall& call : connection_.Calls()) names.push_back(call.method);
        return names;
    }
    /// How many times `method` was called.
    std::size_t Count(const std::string& method) const {
        const std::vector<std::string> names = Methods();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), method));
    }
    /// The in-parameters of the last call of `method`.
    std::optional<Object> LastIn(const std::string& method) const {
        std::optional<Object> found;
        for (const MethodCall& call : connection_.Calls())
            if (call.method == method) found = call.in;
        return found;
    }

    /// The text parameter `parameter` of the last call of `method`; "<null>" when not sent.
    std::string Sent(const char* method, const char* parameter) const {
        const std::optional<Object> in = LastIn(method);
        return in && !in->IsNull(parameter) ? in->Get(parameter).GetString() : "<null>";
    }

    /// A folder on drive C: that exists.
    static std::string Folder(const std::string& drivePath) {
        std::filesystem::create_directories(LocalPath(drivePath + "\\x").parent_path());
        return drivePath;
    }

    /// Backs `repository` up into `path` through the model, under the progress dialog.
    void Backup(const std::string& repository, const std::string& path, const std::optional<std::string>& password) {
        CAsyncCallMonitorDlg progress(nullptr, "", "", "", false, "", "");
        modal_.Then(wizard_test::WaitForProgress());
        model_->BackupRepository(repository, path, password ? 2 : 0, password, std::nullopt, progress);
    }

    /// Whether `svnadmin verify` passes on the repository folder at the drive path.
    static bool Verifies(const std::string& drivePath) {
        const std::string command = "svnadmin verify -q '" + LocalPath(drivePath).string() + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    Connection connection_;
    testing_support::InterposingLocator recording_;
};

} // namespace backup_test
