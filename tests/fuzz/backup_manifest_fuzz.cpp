// A backup's manifest and its saved repository settings: damaged text fails with the provider's
// error, and what is read writes back to text that reads the same.

#include "fuzz_input.h"

#include "provider/backup/backup_manifest.h"
#include "provider/core/provider_error.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace backup = provider::backup;
    const std::string text(fuzz::Text(data, size));
    try {
        const backup::Manifest manifest = backup::ParseManifest(text, "fuzz");
        const std::string written = backup::ManifestText(manifest);
        if (backup::ManifestText(backup::ParseManifest(written, "fuzz")) != written) std::abort();
    } catch (const provider::ProviderError&) {
    }
    try {
        const backup::RepositorySettings settings = backup::ParseSettings(text, "fuzz");
        const std::string written = backup::SettingsText(settings);
        if (backup::SettingsText(backup::ParseSettings(written, "fuzz")) != written) std::abort();
    } catch (const provider::ProviderError&) {
    }
    return 0;
}
