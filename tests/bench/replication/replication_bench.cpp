// Commits on a master with the real svn client, each timed on its own, and the time from the
// commit returning to the revision being readable on the slave (its youngest revision polled
// every 5 ms), and until the slave also has its revision properties (svnsync copies author, date
// and log message after the revision). Prints the median and the 95th percentile of each.
//
//   replication_bench [--commits N]     (default 100)

#include "tests/support/replication_pair.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The value at fraction `p` of the sorted samples (nearest rank).
double Percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(samples.size()))));
    return samples[std::min(rank, samples.size()) - 1];
}

int Usage() {
    std::fprintf(stderr, "usage: replication_bench [--commits N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long commits = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--commits") == 0 && i + 1 < argc) {
            char* end = nullptr;
            commits = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || commits < 1 || commits > 100000) return Usage();
        } else {
            return Usage();
        }
    }
    // The servers' own long poll of 25 seconds, not the one the tests shorten.
    ::setenv("TESSARO_REPLICATION_WAIT_LIMIT", "25", 0);
    try {
        std::fprintf(stderr, "setting up a master and a slave server...\n");
        testing_support::ReplicationPair pair;
        pair.Master().CreateMaster("bench", {testing_support::ReplicationPair::kSlaveName});
        pair.Slave().CreateSlave("bench", pair.Master().ReplicationAddress(), "bench");
        testing_support::CommitLoop loop(pair, pair.Master().RepositoryUrl("bench"), pair.Folder() / "bench-wc");

        std::vector<double> commitTimes;
        std::vector<double> replicationTimes;
        std::vector<double> completeTimes;
        for (long i = 1; i <= commits; ++i) {
            std::chrono::nanoseconds commitTime{};
            const std::uint64_t revision = loop.Commit("Benchmark commit " + std::to_string(i) + ".", &commitTime);
            const auto returned = std::chrono::steady_clock::now();
            if (!pair.Slave().WaitForRevision("bench", revision, 60s, 5ms)) {
                std::fprintf(stderr, "revision %llu did not reach the slave within 60 s\n%s",
                             static_cast<unsigned long long>(revision), pair.Slave().ReplicationLog().c_str());
                return 1;
            }
            replicationTimes.push_back(Milliseconds(std::chrono::steady_clock::now() - returned).count());
            if (!pair.Slave().WaitForSynchronised("bench", revision, 60s, 5ms)) {
                std::fprintf(stderr, "the properties of revision %llu did not reach the slave within 60 s\n",
                             static_cast<unsigned long long>(revision));
                return 1;
            }
            completeTimes.push_back(Milliseconds(std::chrono::steady_clock::now() - returned).count());
            commitTimes.push_back(Milliseconds(commitTime).count());
        }
        std::printf("commits: %ld (svn commit over HTTPS to the master; slave polled every 5 ms)\n", commits);
        std::printf("%-40s median %8.1f ms   95th percentile %8.1f ms\n", "svn commit on the master",
                    Percentile(commitTimes, 0.5), Percentile(commitTimes, 0.95));
        std::printf("%-40s median %8.1f ms   95th percentile %8.1f ms\n", "commit returned -> readable on slave",
                    Percentile(replicationTimes, 0.5), Percentile(replicationTimes, 0.95));
        std::printf("%-40s median %8.1f ms   95th percentile %8.1f ms\n", "  ... with its author, date and log",
                    Percentile(completeTimes, 0.5), Percentile(completeTimes, 0.95));
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "replication_bench: %s\n", failure.what());
        return 1;
    }
}
