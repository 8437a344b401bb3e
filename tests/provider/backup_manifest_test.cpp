// The JSON entries of a backup file as read back: a number that is not a whole number of its
// field's range marks the file damaged instead of passing as another value.

#include "provider/backup/backup_manifest.h"
#include "provider/core/provider_error.h"

#include <gtest/gtest.h>

#include <string>

namespace provider_test {
namespace {

namespace backup = provider::backup;

std::string ManifestWith(const std::string& field, const std::string& number) {
    std::string text = R"({"format": 1, "kind": "full", "repository": "docs", "uuid": "u", "type": 0,
                           "firstRevision": 0, "youngestRevision": 7, "created": 1781000000, "id": "a",
                           "chainStart": "a"})";
    const std::size_t at = text.find("\"" + field + "\": ") + field.size() + 4;
    return text.replace(at, text.find_first_of(",}", at) - at, number);
}

TEST(BackupManifest, NumbersOutOfTheirFieldsRangeMarkTheFileDamaged) {
    const backup::Manifest plain = backup::ParseManifest(ManifestWith("type", "2"), "docs.tsrobak");
    EXPECT_EQ(plain.description.type, 2u);
    EXPECT_EQ(plain.description.youngest, 7u);

    const struct {
        const char* field;
        const char* number;
    } cases[] = {
        {"format", "1.5"},            // a fraction of the known format
        {"format", "2.1e75"},         // no integer can hold it
        {"type", "4294967298"},       // wraps to 2 in 32 bits
        {"type", "-1"},
        {"firstRevision", "-5"},      // wraps to a huge revision
        {"youngestRevision", "7.9"},
        {"created", "18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.number);
        EXPECT_THROW(backup::ParseManifest(ManifestWith(c.field, c.number), "docs.tsrobak"), provider::ProviderError);
    }
}

TEST(BackupManifest, SettingsWithNumbersOutOfRangeAreRefused) {
    const std::string good = R"({"activeAuthorizationSet": 2, "accessRules": [{"set": 2, "path": "/trunk",
        "rules": [{"kind": 0, "name": "alice", "level": 2}]}], "delegation": {"enabled": false, "managers": []}})";
    EXPECT_EQ(backup::ParseSettings(good, "docs.tsrobak").activeSet, 2u);
    for (const auto& [from, to] : {std::pair{"\"set\": 2", "\"set\": 4294967298"},
                                   std::pair{"\"level\": 2", "\"level\": -3"},
                                   std::pair{"\"kind\": 0", "\"kind\": 0.5"},
                                   std::pair{"\"activeAuthorizationSet\": 2", "\"activeAuthorizationSet\": 2.5"}}) {
        std::string text = good;
        text.replace(text.find(from), std::string(from).size(), to);
        SCOPED_TRACE(text);
        EXPECT_THROW(backup::ParseSettings(text, "docs.tsrobak"), provider::ProviderError);
    }
}

} // namespace
} // namespace provider_test
