/*
 * Loading the archive library must fail with one fixed description and details naming the cause,
 * whether the file is missing or lacks an expected symbol, and Get must return one shared instance
 * whose writer functions work.
 */
#include "provider/backup/archive_library.h"
#include "provider/core/provider_error.h"

#include <gtest/gtest.h>

namespace {

using provider::ProviderError;
using provider::backup::ArchiveLibrary;

TEST(ArchiveLibrary, MissingOrWrongLibraryIsReportedWithTheReason) {
    struct Case {
        const char* file;
        const char* details;
    };
    // The second file exists but lacks archive_entry_filetype, so the details must name that
    // symbol and not only the file.
    for (const Case& c : {Case{"libtessaro-no-such-library.so.13", "libtessaro-no-such-library.so.13"},
                          Case{"libc.so.6", "libc.so.6 lacks archive_entry_filetype"}}) {
        try {
            ArchiveLibrary::Load(c.file);
            ADD_FAILURE() << c.file << " loaded";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.Description(), "Backups cannot be written or read: the archive library is not installed.");
            EXPECT_NE(error.Details().find(c.details), std::string::npos) << error.Details();
        }
    }
}

TEST(ArchiveLibrary, LoadedOnce) {
    const ArchiveLibrary& library = ArchiveLibrary::Get();
    // The same address on both calls shows that the library is loaded once and then shared.
    EXPECT_EQ(&library, &ArchiveLibrary::Get());
    archive* writer = library.archive_write_new();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(library.archive_write_free(writer), ARCHIVE_OK);
}

} // namespace
