// Opening the Security page of a folder two levels deep on a server with 1,000 users and 10,000
// rules (every user on ten locations: the folder, the repository's /trunk and root, the global
// rules, and six other folders), against the model calls the page makes for it (the explicit rules of the folder and of each
// enclosing location), both over the provider daemon's socket in the same run. The root with
// the users and rules is made once and kept in the cache folder (the build folder).
//
// Usage: security_page_bench [--cache=DIR] [Google Benchmark options]

#include "manager/accounts/model_security_page_host.h"
#include "manager/accounts/security_page.h"
#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "platform/ui/property_sheet.h"
#include "tests/bench/provider_daemon_bench.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 1000;
constexpr const char* kRepository = "big";
const RemotePermissionLocation kFolder{kRepository, "/trunk/src"};
// The folder and the locations it inherits from, nearest first.
const std::vector<RemotePermissionLocation> kChain = {kFolder, {kRepository, "/trunk"}, {kRepository, "/"}, {"", ""}};

struct Setup {
    fs::path cache;
    fs::path root;
    pid_t daemon = -1;
    std::unique_ptr<CModel> model;
    RemoteServerSettings settings;
};

Setup* g_setup = nullptr;

std::string UserName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "u%04d", index);
    return name;
}

// A rule for every user, the levels cycling so that the page shows explicit and inherited levels
// of every kind.
std::vector<RemoteAccessRule> Rules(int offset) {
    std::vector<RemoteAccessRule> rules;
    for (int index = 0; index < kUsers; ++index) {
        rules.push_back({{RemoteAccountKind::User, UserName(index)},
                         static_cast<RemoteAccessLevel>((index + offset) % 3)});
    }
    return rules;
}

void MakeFixture(Setup& setup) {
    const fs::path complete = setup.cache / "ready";
    if (fs::exists(complete)) return;
    std::fprintf(stderr, "Making %d users and 10,000 rules in %s (once; the passwords take a minute)...\n", kUsers,
                 setup.cache.c_str());
    const std::vector<std::string> existing = setup.model->ListUsers();
    for (int index = 0; index < kUsers; ++index) {
        const std::string name = UserName(index);
        if (std::find(existing.begin(), existing.end(), name) == existing.end()) setup.model->CreateUser(name, "Secret#1");
    }
    if (!setup.model->RepositoryExists(kRepository)) {
        setup.model->CreateRepository(kRepository, false);
        setup.model->CreateFolders(kRepository, {"/trunk", "/trunk/src"}, "folders");
    }
    // 1,000 rules on each of ten locations: the folder, the three it inherits from, and six
    // others that the page must not read.
    int offset = 0;
    for (const RemotePermissionLocation& location : kChain) setup.model->SetPermissions(location, 1, Rules(offset++));
    const std::vector<std::string> others = {"/trunk/doc", "/trunk/test", "/branches", "/tags", "/branches/b1", "/tags/t1"};
    setup.model->CreateFolders(kRepository, others, "siblings");
    for (const std::string& path : others) setup.model->SetPermissions({kRepository, path}, 1, Rules(offset++));
    std::ofstream(complete) << "ok\n";
}

void StartAll(const fs::path& cache) {
    auto setup = std::make_unique<Setup>();
    setup->cache = fs::absolute(cache);
    setup->root = setup->cache / "root";
    fs::create_directories(setup->cache / "xdg");
    ::setenv("TESSARO_ROOT", setup->root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (setup->cache / "xdg").c_str(), 1);
    ::setenv("TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY, 1);
    if (!fs::exists(setup->root / "provider.db")) {
        const std::string install = std::string(TESSARO_PROVIDER_BINARY) + " --root '" + setup->root.string() + "' --install";
        if (std::system(install.c_str()) != 0) throw std::runtime_error("the provider root cannot be installed");
    }
    setup->daemon = bench_support::StartProviderDaemon(TESSARO_PROVIDER_BINARY, setup->root);
    setup->model = std::make_unique<CModel>();
    g_setup = setup.release();
    MakeFixture(*g_setup);
    g_setup->settings = g_setup->model->GetServerSettings();
}

void BM_OpenSecurityPage(benchmark::State& state) {
    for (auto _ : state) {
        CModelSecurityPageHost host(*g_setup->model, kFolder, g_setup->settings, DistributedRole::None, 1);
        CSecurityPage page(host);
        platform::PropertySheet sheet;
        sheet.AddPage(page);
        sheet.PrepareModal();
        if (page.VisibleList()->topLevelItemCount() != kUsers) state.SkipWithError("wrong number of rows");
    }
}
BENCHMARK(BM_OpenSecurityPage)->Unit(benchmark::kMillisecond);

void BM_ModelCalls(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t rules = 0;
        for (const RemotePermissionLocation& location : kChain) rules += g_setup->model->GetPermissions(location, 1).size();
        if (rules != 4 * kUsers) state.SkipWithError("wrong number of rules");
    }
}
BENCHMARK(BM_ModelCalls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return bench_support::RunWithProviderDaemon(
        argc, argv, TESSARO_BENCH_CACHE, StartAll,
        [](const bench_support::RecordingReporter& reporter) {
            reporter.PrintRatio("Security page of /trunk/src (page / model calls)", "BM_OpenSecurityPage",
                                "BM_ModelCalls");
        },
        [] {
            if (g_setup) {
                g_setup->model.reset();
                bench_support::StopProviderDaemon(g_setup->daemon);
            }
            delete g_setup;
            g_setup = nullptr;
        });
}
