#pragma once

// The replication windows over the scripted provider, for what the real one cannot show on
// demand: an older server version, a slave repository and a master that refuses the slave with a
// given ProbableReason. Message boxes and task dialogs are recorded; pictures of the windows go to
// the artifacts folder.

#include "manager/client/error_presentation.h"
#include "manager/resources/resources.h"
#include "platform/base/presenter.h"
#include "tests/manager/client/scripted_model_fixture.h"

#include <QCoreApplication>
#include <QWidget>

#include <filesystem>
#include <string>

namespace replication_test {

using namespace wmi_fake;

inline constexpr const char* kHalyxServicePath = "Tessaro_HalyxService.Name=\"halyxsvc\"";

[[noreturn]] inline void FailWithReason(std::uint32_t reason) {
    throw CallFailure(WBEM_E_FAILED, "The master refused the connection.",
                      ExtendedError("The master refused the connection.", "Cannot connect to the master",
                                    "certificate chain not trusted", reason));
}

/// Shows `window`, writes its picture to the artifacts folder as `file` and hides it again.
inline void KeepScreenshot(QWidget& window, const std::string& file) {
    window.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::filesystem::create_directories(ARTIFACTS_DIR);
    const QString path = QString::fromStdString((std::filesystem::path(ARTIFACTS_DIR) / file).string());
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    window.hide();
}

class ScriptedReplicationTest : public scripted_model::ScriptedModelTest {
protected:
    ScriptedReplicationTest() {
        manager_resources::EnsureStringsRegistered();
        SetCertificateAuthentication(true);
    }

    /// This server's certificate-based authentication for replication.
    void SetCertificateAuthentication(bool enabled) {
        scripted.provider.instances.erase(kHalyxServicePath);
        scripted.provider.instances.emplace(
            kHalyxServicePath, MakeInstance("Tessaro_HalyxService",
                         {{"Name", Value::String("halyxsvc")}, {"EnableSchannel", Value::Boolean(enabled)}}));
    }

    /// The session is made again for a server reporting `version`.
    void UseVersion(const std::string& version) {
        scripted.SetVersion(version);
        model.Connect("", /*deferred=*/true);
    }

    /// Method calls named `method` that reached the provider.
    std::size_t CallsOf(const std::string& method) const {
        std::size_t count = 0;
        for (const std::string& call : methodCalls) count += call.ends_with(" " + method) ? 1 : 0;
        return count;
    }

    platform::RecordingPresenter presenter;
};

} // namespace replication_test
