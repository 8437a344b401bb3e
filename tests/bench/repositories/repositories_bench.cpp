// Repository listing and folder browsing through CModel over the provider daemon's socket,
// against the cheapest outside ways to learn the same facts, and the console's nodes against the
// model calls they make, measured in the same run:
//   ListRepositories of 1,000 repositories   vs  reading format, UUID, sharding, packing and
//                                                revisions straight from the repositories' files
//                                                (and the bare enumeration, to tell the provider's
//                                                share from the console's);
//   GetChildren of a folder of 1,000 entries vs  `svn ls file://` of that folder;
//   the Repositories node refilling its list   vs  ListRepositories;
//   a folder node of 1,000 children reloading  vs  GetEntry and GetChildren.
// The provider root with the repositories is made once and kept in the cache folder (the build
// folder).
//
// Usage: repositories_bench [--cache=DIR] [Google Benchmark options]

#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/resources/resources.h"
#include "manager/snapin/mmc_component_data.h"
#include "platform/base/class_factory.h"
#include "platform/mmc/headless/headless_console.h"
#include "platform/wmi/locator.h"
#include "provider/svn/repository.h"
#include "tests/bench/provider_daemon_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRepositories = 1000;
constexpr int kChildren = 1000;
constexpr const char* kWide = "wide";     // the repository holding the large folder
constexpr const char* kWideFolder = "big"; // its folder of kChildren entries

struct Setup {
    fs::path cache;
    fs::path root;
    fs::path repositories; // the local folder of the drive path C:\Repositories
    pid_t daemon = -1;
    std::unique_ptr<CModel> model;
    /// The snap-in in a headless console, with the Repositories node and the large folder's
    /// node expanded.
    std::unique_ptr<platform::HeadlessConsole> console;
    HSCOPEITEM repositoriesNode = 0;
};

Setup* g_setup = nullptr;

std::string RepositoryName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "r%04d", index);
    return name;
}

// Makes the repositories through the model, once per cache folder; an interrupted making is
// finished by the next run.
void MakeFixture(Setup& setup) {
    const fs::path complete = setup.cache / "ready";
    if (fs::exists(complete)) return;
    std::fprintf(stderr, "Making %d repositories and a folder of %d entries in %s (once)...\n", kRepositories,
                 kChildren, setup.cache.c_str());
    for (int index = 0; index < kRepositories; ++index) {
        const std::string name = RepositoryName(index);
        if (!setup.model->RepositoryExists(name)) setup.model->CreateRepository(name, /*withStructure=*/index % 2 == 0);
        // A repository whose profile was never chosen may report none, which the listing refuses.
        setup.model->SetActiveAuthorizationSet(name, 1);
    }
    if (!setup.model->RepositoryExists(kWide)) {
        setup.model->CreateRepository(kWide, false);
        std::vector<std::string> folders = {kWideFolder};
        for (int index = 0; index < kChildren; ++index) {
            char child[32];
            std::snprintf(child, sizeof child, "%s/e%04d", kWideFolder, index);
            folders.emplace_back(child);
        }
        setup.model->CreateFolders(kWide, folders, "A large folder.");
    }
    setup.model->SetActiveAuthorizationSet(kWide, 1);
    std::ofstream(complete) << "ok\n";
}

void OpenConsole(Setup& setup);
HSCOPEITEM FindWideFolder(Setup& setup);

void StartAll(const fs::path& cache) {
    auto setup = std::make_unique<Setup>();
    setup->cache = fs::absolute(cache);
    setup->root = setup->cache / "root";
    setup->repositories = setup->root / "drive_c" / "Repositories";
    fs::create_directories(setup->cache / "xdg");
    fs::create_directories(setup->cache / "svn-config");
    ::setenv("TESSARO_ROOT", setup->root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (setup->cache / "xdg").c_str(), 1);
    ::setenv("TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY, 1);
    setup->daemon = bench_support::StartProviderDaemon(TESSARO_PROVIDER_BINARY, setup->root);
    setup->model = std::make_unique<CModel>();
    g_setup = setup.release();
    MakeFixture(*g_setup);
    if (!fs::is_directory(g_setup->repositories)) {
        throw std::runtime_error("no repositories folder at " + g_setup->repositories.string());
    }
    OpenConsole(*g_setup);
}

void OpenConsole(Setup& setup) {
    manager_resources::EnsureStringsRegistered();
    setup.console = std::make_unique<platform::HeadlessConsole>();
    setup.console->RegisterClass(CLSID_MMCStandaloneData,
                                 platform::MakeObject<platform::ClassFactory<CMMCStandaloneData>>());
    HSCOPEITEM root = 0;
    std::string error;
    if (setup.console->AddSnapin(CLSID_MMCStandaloneData, &root, &error) != S_OK) throw std::runtime_error(error);
    setup.console->Expand(root);
    setup.repositoriesNode = setup.console->FindChild(root, "Repositories");
    setup.console->Expand(setup.repositoriesNode);
    if (setup.console->Children(setup.repositoriesNode).size() < kRepositories || FindWideFolder(setup) == 0) {
        throw std::runtime_error("the console does not show the repositories and the large folder");
    }
}

// The large folder's node, expanded; found anew, as a refill of the Repositories node makes new
// repository nodes.
HSCOPEITEM FindWideFolder(Setup& setup) {
    const HSCOPEITEM wide = setup.console->FindChild(setup.repositoriesNode, kWide);
    setup.console->Expand(wide);
    const HSCOPEITEM folder = setup.console->FindChild(wide, kWideFolder);
    setup.console->Expand(folder);
    return setup.console->Children(folder).size() == kChildren ? folder : 0;
}

// --- Reading the facts straight from the files -------------------------------------------------

struct Facts {
    std::string name;
    std::uint32_t format = 0;
    std::string uuid;
    std::uint32_t shardSize = 0;
    std::uint32_t totalShards = 0;
    std::uint32_t packedShards = 0;
    std::uint64_t revisions = 0;
    bool logAddressing = false;
};

std::optional<std::string> FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::optional<Facts> ReadFacts(const fs::path& folder) {
    Facts facts;
    facts.name = folder.filename().string();
    const auto fsType = FirstLine(folder / "db" / "fs-type");
    if (!FirstLine(folder / "format") || fsType != "fsfs") return std::nullopt;
    std::ifstream format(folder / "db" / "format");
    std::string line;
    if (!std::getline(format, line)) return std::nullopt;
    facts.format = static_cast<std::uint32_t>(std::stoul(line));
    while (std::getline(format, line)) {
        if (line.starts_with("layout sharded ")) facts.shardSize = static_cast<std::uint32_t>(std::stoul(line.substr(15)));
        if (line == "addressing logical") facts.logAddressing = true;
    }
    const auto uuid = FirstLine(folder / "db" / "uuid");
    const auto current = FirstLine(folder / "db" / "current");
    if (!uuid || !current) return std::nullopt;
    facts.uuid = *uuid;
    facts.revisions = std::stoull(*current);
    if (facts.shardSize > 0) {
        facts.totalShards = static_cast<std::uint32_t>(facts.revisions / facts.shardSize + 1);
        const auto minUnpacked = FirstLine(folder / "db" / "min-unpacked-rev");
        facts.packedShards = minUnpacked ? static_cast<std::uint32_t>(std::stoull(*minUnpacked) / facts.shardSize) : 0;
    }
    return facts;
}

// --- svn ls ------------------------------------------------------------------------------------

// Runs `svn ls` of the folder and returns the number of lines it printed.
std::size_t SvnListLines(const std::string& url, const fs::path& configDir) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execlp("svn", "svn", "ls", "--non-interactive", "--config-dir", configDir.c_str(), url.c_str(), nullptr);
        _exit(127);
    }
    ::close(pipeEnds[1]);
    std::size_t lines = 0;
    char buffer[65536];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (ssize_t i = 0; i < count; ++i) lines += buffer[i] == '\n';
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("svn ls failed");
    return lines;
}

// --- Benchmarks --------------------------------------------------------------------------------

void BM_ListRepositories_Model(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<RemoteRepositoryInfo> list = g_setup->model->ListRepositories();
        if (list.size() < kRepositories) state.SkipWithError("too few repositories");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ListRepositories_Model)->Unit(benchmark::kMillisecond);

// The same enumeration without the console's reading of the instances: what the provider and the
// connection cost alone.
void BM_ListRepositories_Enumeration(benchmark::State& state) {
    const auto services = platform::wmi::CurrentLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    for (auto _ : state) {
        const std::vector<platform::wmi::Object> instances = services->EnumerateInstances("Tessaro_Repository");
        if (instances.size() < kRepositories) state.SkipWithError("too few repositories");
        benchmark::DoNotOptimize(instances.data());
    }
}
BENCHMARK(BM_ListRepositories_Enumeration)->Unit(benchmark::kMillisecond);

// The provider's own reading of the same facts, without its database, objects and connection.
void BM_ListRepositories_ProviderFacts(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(g_setup->repositories)) {
            if (entry.path().filename().string().starts_with(".") || !entry.is_directory()) continue;
            count += provider::svn::ReadFsfsFacts(entry.path()).has_value();
        }
        if (count < kRepositories) state.SkipWithError("too few repositories");
    }
}
BENCHMARK(BM_ListRepositories_ProviderFacts)->Unit(benchmark::kMillisecond);

void BM_ListRepositories_Files(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Facts> list;
        for (const fs::directory_entry& entry : fs::directory_iterator(g_setup->repositories)) {
            if (entry.path().filename().string().starts_with(".") || !entry.is_directory()) continue;
            if (auto facts = ReadFacts(entry.path())) list.push_back(std::move(*facts));
        }
        if (list.size() < kRepositories) state.SkipWithError("too few repositories");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ListRepositories_Files)->Unit(benchmark::kMillisecond);

void BM_GetChildren_Model(benchmark::State& state) {
    const std::string folder = std::string("/") + kWideFolder;
    for (auto _ : state) {
        const std::vector<RemoteRepositoryEntry> children = g_setup->model->GetChildren(kWide, folder);
        if (children.size() != kChildren) state.SkipWithError("wrong number of children");
        benchmark::DoNotOptimize(children.data());
    }
}
BENCHMARK(BM_GetChildren_Model)->Unit(benchmark::kMillisecond);

void BM_GetChildren_SvnLs(benchmark::State& state) {
    const std::string url = "file://" + (g_setup->repositories / kWide).string() + "/" + kWideFolder;
    for (auto _ : state) {
        if (SvnListLines(url, g_setup->cache / "svn-config") != kChildren) state.SkipWithError("wrong svn ls output");
    }
}
BENCHMARK(BM_GetChildren_SvnLs)->Unit(benchmark::kMillisecond);

// The node of `item` selected in the console's view and refreshed as the user would: the node
// drops its children and lists, makes and inserts them again, and the view lists them.
void RefreshNode(benchmark::State& state, HSCOPEITEM item, std::size_t expected) {
    platform::HeadlessView& view = g_setup->console->View(1);
    if (view.Select(item) != S_OK) state.SkipWithError("cannot select the node");
    for (auto _ : state) {
        if (view.Refresh() != S_OK) state.SkipWithError("the refresh failed");
        if (view.Rows().size() < expected) state.SkipWithError("the view lists too few rows");
    }
}

void BM_RepositoriesNode_Refill(benchmark::State& state) { RefreshNode(state, g_setup->repositoriesNode, kRepositories); }
BENCHMARK(BM_RepositoriesNode_Refill)->Unit(benchmark::kMillisecond);

void BM_FolderNode_Reload(benchmark::State& state) { RefreshNode(state, FindWideFolder(*g_setup), kChildren); }
BENCHMARK(BM_FolderNode_Reload)->Unit(benchmark::kMillisecond);

// The model calls of the folder node's reload: its own record, then its children.
void BM_FolderNode_ModelCalls(benchmark::State& state) {
    const std::string folder = std::string("/") + kWideFolder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_setup->model->GetEntry(kWide, folder));
        const std::vector<RemoteRepositoryEntry> children = g_setup->model->GetChildren(kWide, folder);
        if (children.size() != kChildren) state.SkipWithError("wrong number of children");
    }
}
BENCHMARK(BM_FolderNode_ModelCalls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return bench_support::RunWithProviderDaemon(
        argc, argv, TESSARO_BENCH_CACHE, StartAll,
        [](const bench_support::RecordingReporter& reporter) {
            reporter.PrintRatio("ListRepositories (CModel / files)", "BM_ListRepositories_Model",
                                "BM_ListRepositories_Files");
            reporter.PrintRatio("  provider and connection alone / files", "BM_ListRepositories_Enumeration",
                                "BM_ListRepositories_Files");
            reporter.PrintRatio("  provider's file reading alone / files", "BM_ListRepositories_ProviderFacts",
                                "BM_ListRepositories_Files");
            reporter.PrintRatio("GetChildren (CModel / svn ls file://)", "BM_GetChildren_Model",
                                "BM_GetChildren_SvnLs");
            reporter.PrintRatio("Repositories node refill / ListRepositories", "BM_RepositoriesNode_Refill",
                                "BM_ListRepositories_Model");
            reporter.PrintRatio("Folder node reload / its model calls", "BM_FolderNode_Reload",
                                "BM_FolderNode_ModelCalls");
        },
        [] {
            if (g_setup) {
                g_setup->console.reset();
                g_setup->model.reset();
                bench_support::StopProviderDaemon(g_setup->daemon);
            }
            delete g_setup;
            g_setup = nullptr;
        });
}
