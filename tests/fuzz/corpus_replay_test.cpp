// The committed fuzz inputs (seeds and the inputs of past findings) replayed through each
// target's own checks, built with the ordinary compiler: a target's check that fails aborts.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declares one entry function per target listed in fuzz_targets.inc, named after the target with
// _Entry appended; the same list is expanded again below to build the table, so the declarations
// and the table stay in step.
#define TESSARO_FUZZ_TARGET(name) extern "C" int name##_Entry(const std::uint8_t* data, std::size_t size);
#include "fuzz_targets.inc"
#undef TESSARO_FUZZ_TARGET

namespace {

// The name serves as the target's corpus subfolder and as the suffix of its test instance's name.
struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
#define TESSARO_FUZZ_TARGET(name) {#name, name##_Entry},
#include "fuzz_targets.inc"
#undef TESSARO_FUZZ_TARGET
};

class CorpusReplay : public testing::TestWithParam<Target> {};

// Each file in the target's folder is read whole, in binary, and passed to the entry; a non-zero
// return fails the expectation and names the file through the trace.
TEST_P(CorpusReplay, EveryCommittedInputPassesTheTargetsChecks) {
    const std::filesystem::path folder = std::filesystem::path(TESSARO_FUZZ_CORPUS) / GetParam().name;
    // A target with no folder of inputs is skipped rather than failed.
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no committed inputs for " << GetParam().name;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
    }
}

// Instances are named after their targets, so each target's name must also be a valid test name.
INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

} // namespace
