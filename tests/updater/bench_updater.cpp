// Times an update of a working copy through the updater's engine (TLiveUpdate::Update, which runs
// the client through TShell) against the same `svn update` run directly, on one repository served
// by a private Apache httpd on a loopback port.
//
//   updater_bench [--files N] [--rounds R]
//
// Each round first brings both working copies back to revision 1 (untimed), then times the update
// to the newest revision, which changes every file; the order of the two runs alternates.
#include "tests/updater/svn_http_fixture.h"
#include "updater/ULiveUpdate2/ULiveUpdate2.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using updater_testing::RunChecked;
using updater_testing::TCommitFile;
using updater_testing::TSvnHttpServer;

namespace {

// Takes the vector by value, so sorting leaves the caller's timings in round order. For 10, 40,
// 20, 30 it sorts to 10, 20, 30, 40 and returns (20 + 30) / 2 = 25. main always passes at least
// one value because rounds is clamped to 1 or more.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Gives every direct client call the same credentials and certificate options that the engine's
// SvnCommand carries, so both timed runs do the same work.
std::vector<std::string> ClientCommand(const std::vector<std::string>& tail)
{
    std::vector<std::string> command = {"svn", "--username", "korin", "--password", "tkwFarnoce", "--non-interactive",
                                        "--trust-server-cert-failures",
                                        "unknown-ca,cn-mismatch,expired,not-yet-valid,other"};
    command.insert(command.end(), tail.begin(), tail.end());
    return command;
}

// Builds one release of `files` files spread over 40 folders by i % 40. Each file's first line
// names its `stamp`, so release "2" changes the content of every file of release "1".
std::vector<TCommitFile> Release(int files, const std::string& stamp)
{
    std::vector<TCommitFile> release;
    for (int i = 0; i < files; ++i) {
        std::string content = "file " + std::to_string(i) + " of release " + stamp + "\n";
        // Pads each file with 1024 copies of one letter chosen by i % 26 (file 27 gets 'b'), which
        // gives the 1 KiB reported in the banner.
        content.append(1024, static_cast<char>('a' + i % 26));
        release.push_back({"data/folder" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".txt", content, {}});
    }
    return release;
}

} // namespace

int main(int argc, char* argv[])
{
    int files = 1000;
    int rounds = 5;
    // Reads options as name/value pairs. An unknown name is skipped together with its value, and a
    // final name with no value is ignored because the loop needs i + 1 < argc.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files") {
            // atoi returns 0 for text that is not a number, so the clamp keeps at least one file;
            // rounds is clamped the same way.
            files = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }

    // Exit code 2 marks a missing prerequisite or scratch folder, while a failed run returns 1.
    const std::string missing = TSvnHttpServer::MissingPrerequisites();
    if (!missing.empty()) {
        std::fprintf(stderr, "updater_bench: %s\n", missing.c_str());
        return 2;
    }
    // mkdtemp rewrites the XXXXXX suffix in place, so afterwards scratch holds the created
    // folder's name.
    std::string scratch = (fs::temp_directory_path() / "korin-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        return 2;
    }
    // The client's configuration and the command journal stay in the scratch folder.
    setenv("HOME", scratch.c_str(), 1);
    setenv("TMPDIR", scratch.c_str(), 1);
    // Keeps requests to the loopback server away from any proxy set in the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    PrepareClientLocale();
    QCoreApplication application(argc, argv);

    int result = 0;
    try {
        TSvnHttpServer server{fs::path(scratch)};
        server.Start();
        std::printf("repository: %d files in 40 folders, 1 KiB each; %d rounds\n", files, rounds);
        server.Repository().Commit(Release(files, "1"), "5.0.0.1 [" + std::to_string(files) + "-00040] first");
        server.Repository().Commit(Release(files, "2"), "5.0.0.2 [" + std::to_string(files) + "-00000] second");

        const fs::path direct = fs::path(scratch) / "direct";
        const fs::path engineCopy = fs::path(scratch) / "engine";
        // Both copies are checked out at revision 1 with the plain client, so the only difference
        // between them is which tool updates them.
        RunChecked(ClientCommand({"checkout", "-q", "-r", "1", server.Url(), direct.string()}));
        RunChecked(ClientCommand({"checkout", "-q", "-r", "1", server.Url(), engineCopy.string()}));

        TLiveUpdate engine;
        engine.ProgramFolder = QString::fromStdString(scratch);
        engine.SetRepositoryURL(QString::fromStdString(server.Url()));
        engine.SetAppFolder(QString::fromStdString(engineCopy.string()));

        std::vector<double> directTimes;
        std::vector<double> engineTimes;
        for (int round = 0; round < rounds; ++round) {
            // Each round goes back to revision 1 before any timing, so every timed update fetches
            // the whole second release.
            RunChecked(ClientCommand({"update", "-q", "-r", "1", direct.string()}));
            RunChecked(ClientCommand({"update", "-q", "-r", "1", engineCopy.string()}));
            // Each lambda records its time before it checks the output. If revision 2 was not
            // reached it throws, which ends the whole run through the catch below with exit code
            // 1.
            const auto timeDirect = [&] {
                const auto start = Clock::now();
                const std::string output = RunChecked(ClientCommand({"update", direct.string()}));
                directTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (output.find("Updated to revision 2.") == std::string::npos) {
                    throw std::runtime_error("direct update did not reach revision 2:\n" + output);
                }
            };
            const auto timeEngine = [&] {
                const auto start = Clock::now();
                const QString output = engine.Update();
                engineTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (!output.contains(QStringLiteral("Updated to revision 2."))) {
                    throw std::runtime_error("engine update did not reach revision 2:\n" + output.toStdString());
                }
            };
            // Alternating the order spreads any advantage of running second over both tools: even
            // rounds run the direct client first, odd rounds run the engine first.
            if (round % 2 == 0) {
                timeDirect();
                timeEngine();
            } else {
                timeEngine();
                timeDirect();
            }
            std::printf("round %d: svn update %.0f ms, updater %.0f ms\n", round + 1, directTimes.back(),
                        engineTimes.back());
        }
        const double directMedian = Median(directTimes);
        const double engineMedian = Median(engineTimes);
        // The engine may exceed the direct median by 10 % plus one TShell poll interval. For
        // example, a direct median of 800 ms with a 50 ms interval allows 80 + 50 = 130 ms.
        const double allowance = directMedian * 0.10 + TShell::PollIntervalMs;
        std::printf("median: svn update %.0f ms, updater %.0f ms, difference %+.0f ms (%+.1f %%)\n", directMedian,
                    engineMedian, engineMedian - directMedian, 100.0 * (engineMedian - directMedian) / directMedian);
        std::printf("best: svn update %.0f ms, updater %.0f ms\n",
                    *std::min_element(directTimes.begin(), directTimes.end()),
                    *std::min_element(engineTimes.begin(), engineTimes.end()));
        // The verdict is only printed; the exit code stays 0 even when the aim is not met.
        std::printf("aim: within 10 %% + %d ms = %.0f ms -> %s\n", TShell::PollIntervalMs, allowance,
                    engineMedian - directMedian <= allowance ? "met" : "NOT met");
        server.Stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "updater_bench: %s\n", error.what());
        result = 1;
    }
    // The scratch folder is removed after both success and failure, and the error_code overload
    // keeps remove_all from throwing.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return result;
}
