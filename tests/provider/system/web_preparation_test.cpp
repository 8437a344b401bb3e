// Preparing the web server's start from several processes at once (a unit's start step while
// the provider regenerates the configuration): each ends well and the configuration is whole.

#include "platform/shell/process.h"
#include "provider/core/provider.h"
#include "provider/web/httpd_config.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace provider_test {
namespace {

namespace fs = std::filesystem;

// Three rounds of four overlapping runs, twelve in all. Each runs --prepare-service TessaroServer
// on the same root.
TEST(WebPreparation, ConcurrentPreparationsAllSucceedAndLeaveOneWholeConfiguration) {
    testing_support::TempRoot root;
    const fs::path rootFolder = root.path() / "root";
    provider::ProviderOptions options;
    options.root = rootFolder;
    options.testMode = true;
    // The provider is built here first so the root exists and its layout tells where the
    // configuration file lives.
    provider::Provider server(options);
    ASSERT_NE(server.Context(), nullptr);
    const provider::WebServerFiles files = provider::WebFiles(server.Context()->Layout());

    constexpr int kRounds = 3;
    constexpr int kProcesses = 4;
    for (int round = 0; round < kRounds; ++round) {
        // All four children are spawned before any is waited on, so their preparations overlap.
        std::vector<platform::ChildProcess> children(kProcesses);
        for (auto& child : children) {
            platform::SpawnRequest request;
            request.program = TESSARO_PROVIDER_BINARY;
            request.arguments = {TESSARO_PROVIDER_BINARY, "--root", rootFolder.string(), "--prepare-service",
                                 "TessaroServer"};
            request.input = platform::StdinMode::Null;
            request.output = platform::OutputMode::Pipe;
            ASSERT_EQ(platform::Spawn(request, child), 0u);
        }
        for (auto& child : children) {
            // The output is read before Wait, so a child that fills its pipe is not left blocked
            // while the test waits on it.
            const std::string output = child.ReadOutput();
            EXPECT_EQ(child.Wait(), 0) << "round " << round << ": " << output;
        }
    }
    std::ifstream in(files.config);
    std::stringstream text;
    text << in.rdbuf();
    // "Listen" must be present, which shows the file was not left empty or cut short by a racing
    // writer.
    EXPECT_NE(text.str().find("Listen"), std::string::npos) << text.str();
    // Any ".new" candidate must have been renamed into place or removed by the end of the run.
    EXPECT_FALSE(fs::exists(files.config.string() + ".new")) << "no candidate is left behind";
}

} // namespace
} // namespace provider_test
