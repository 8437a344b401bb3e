// Backups and restores of a repository of 20,000 files (20 revisions of 1,000 files each)
// through the backup engine, against the plain tools doing the same work, in the same run:
//   backup, plain and AES-256   vs  `svnadmin hotcopy` of the repository, then `tar --zstd` of
//                                   the copy;
//   restore, plain and AES-256  vs  `tar --zstd -x` into a work folder, then a move into place;
//   and the key derivation alone, the fixed cost of every encrypted file.
// The repository is made once and kept in the cache folder (the build folder's bench-cache).
//
// Usage: backup_bench [Google Benchmark options]

#include "provider/backup/backup_engine.h"
#include "provider/backup/backup_restore.h"
#include "provider/backup/sealed_stream.h"
#include "provider/core/folder_handle.h"
#include "provider/web/web_access.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace backup = provider::backup;

constexpr int kRevisions = 20;
constexpr int kFilesPerRevision = 1000;
constexpr char kPassword[] = "bench password";

const fs::path kCache = TESSARO_BENCH_CACHE;

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path Repositories() { return kCache / "repositories"; }
fs::path Repository() { return Repositories() / "repo"; }

// Made once; an interrupted making starts again.
void MakeRepository() {
    if (fs::exists(kCache / "ready")) return;
    std::fprintf(stderr, "Making a repository of %d files in %s (once)...\n", kRevisions * kFilesPerRevision,
                 kCache.c_str());
    fs::remove_all(kCache);
    fs::create_directories(Repositories());
    Run("svnadmin create " + Quote(Repository()));
    for (int r = 0; r < kRevisions; ++r) {
        const fs::path tree = kCache / "import";
        fs::remove_all(tree);
        for (int f = 0; f < kFilesPerRevision; ++f) {
            const fs::path file = tree / ("d" + std::to_string(f % 10)) / ("file" + std::to_string(f) + ".txt");
            fs::create_directories(file.parent_path());
            std::ofstream out(file);
            for (int line = 0; line < 8 + f % 40; ++line) out << "Revision " << r << ", file " << f << ", line " << line << "\n";
        }
        Run("svn import -q -m 'Part " + std::to_string(r) + "' " + Quote(tree) + " 'file://" + Repository().string() +
            "/part" + std::to_string(r) + "'");
        fs::remove_all(tree);
    }
    // As a served repository: run as root, the engine copies it as the web server's account.
    if (const auto account = provider::WorkerAccount()) {
        const provider::UniqueFd folder = provider::OpenFolderAt(AT_FDCWD, Repository().c_str());
        provider::ApplyServingLayout(*account, folder.Get());
    }
    std::ofstream(kCache / "ready") << "ready\n";
}

fs::path BackupFile(backup::Encryption encryption) {
    return kCache / (encryption == backup::Encryption::None ? "plain.tsrobak" : "aes256.tsrobak");
}

void Backup(backup::Encryption encryption) {
    backup::RepositorySource source{Repositories(), "repo", nullptr, {}};
    backup::BackupOptions options;
    options.encryption = encryption;
    if (encryption != backup::Encryption::None) options.password = kPassword;
    backup::BackupToFile(source, BackupFile(encryption).string(), options);
}

void BM_EngineBackup(benchmark::State& state) {
    MakeRepository();
    const auto encryption = static_cast<backup::Encryption>(state.range(0));
    for (auto _ : state) Backup(encryption);
    state.counters["MB"] = static_cast<double>(fs::file_size(BackupFile(encryption))) / 1e6;
}
BENCHMARK(BM_EngineBackup)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HotcopyThenTar(benchmark::State& state) {
    MakeRepository();
    const fs::path copy = kCache / "hotcopy";
    const fs::path archive = kCache / "hotcopy.tar.zst";
    for (auto _ : state) {
        Run("svnadmin hotcopy " + Quote(Repository()) + " " + Quote(copy) + " && tar --zstd -cf " + Quote(archive) +
            " -C " + Quote(kCache) + " hotcopy");
        state.PauseTiming();
        fs::remove_all(copy);
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
}
BENCHMARK(BM_HotcopyThenTar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineRestore(benchmark::State& state) {
    MakeRepository();
    const auto encryption = static_cast<backup::Encryption>(state.range(0));
    if (!fs::exists(BackupFile(encryption))) Backup(encryption);
    const fs::path work = kCache / "restore-work";
    const fs::path target = kCache / "restored";
    for (auto _ : state) {
        fs::create_directories(work);
        const std::optional<std::string> password =
            encryption == backup::Encryption::None ? std::nullopt : std::optional<std::string>(kPassword);
        backup::RestoreBackup(BackupFile(encryption).string(), password, std::nullopt, work / "repository", {}, {});
        fs::rename(work / "repository", target);
        state.PauseTiming();
        fs::remove_all(work);
        fs::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineRestore)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UntarThenMove(benchmark::State& state) {
    MakeRepository();
    const fs::path archive = kCache / "hotcopy.tar.zst";
    if (!fs::exists(archive)) {
        Run("svnadmin hotcopy " + Quote(Repository()) + " " + Quote(kCache / "hotcopy") + " && tar --zstd -cf " +
            Quote(archive) + " -C " + Quote(kCache) + " hotcopy");
        fs::remove_all(kCache / "hotcopy");
    }
    const fs::path work = kCache / "untar-work";
    const fs::path target = kCache / "untarred";
    for (auto _ : state) {
        fs::create_directories(work);
        Run("tar --zstd -xf " + Quote(archive) + " -C " + Quote(work) + " && mv " + Quote(work / "hotcopy") + " " +
            Quote(target));
        state.PauseTiming();
        fs::remove_all(work);
        fs::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UntarThenMove)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed share of an encrypted file: deriving its key from the password (deliberately slow).
void BM_KeyDerivation(benchmark::State& state) {
    class Discard final : public backup::BackupWriter {
    public:
        void Write(const void*, std::size_t) override {}
        void Commit() override {}
    } out;
    for (auto _ : state) backup::SealedWriter sealed(out, backup::Encryption::Aes256, kPassword);
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
