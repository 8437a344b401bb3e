#pragma once

// libarchive, loaded when a backup is first written or read rather than linked: it brings ICU
// and other libraries of its own, and every start of the provider (each remote call starts one)
// would pay for loading them. The headers give the types; the functions come from the table.

#include <archive.h>
#include <archive_entry.h>

namespace provider::backup {

#define TESSARO_ARCHIVE_FUNCTIONS(X)                                                                                  \
    X(archive_entry_filetype)                                                                                         \
    X(archive_entry_free)                                                                                             \
    X(archive_entry_new)                                                                                              \
    X(archive_entry_pathname)                                                                                         \
    X(archive_entry_perm)                                                                                             \
    X(archive_entry_set_filetype)                                                                                     \
    X(archive_entry_set_mtime)                                                                                        \
    X(archive_entry_set_pathname)                                                                                     \
    X(archive_entry_set_perm)                                                                                         \
    X(archive_entry_set_size)                                                                                         \
    X(archive_entry_size)                                                                                             \
    X(archive_error_string)                                                                                           \
    X(archive_read_data)                                                                                              \
    X(archive_read_free)                                                                                              \
    X(archive_read_new)                                                                                               \
    X(archive_read_next_header)                                                                                       \
    X(archive_read_open)                                                                                              \
    X(archive_read_support_filter_zstd)                                                                               \
    X(archive_read_support_format_tar)                                                                                \
    X(archive_set_error)                                                                                              \
    X(archive_write_add_filter_zstd)                                                                                  \
    X(archive_write_close)                                                                                            \
    X(archive_write_data)                                                                                             \
    X(archive_write_free)                                                                                             \
    X(archive_write_header)                                                                                           \
    X(archive_write_new)                                                                                              \
    X(archive_write_open2)                                                                                            \
    X(archive_write_set_bytes_in_last_block)                                                                          \
    X(archive_write_set_format_pax_restricted)

/// The functions of libarchive this program calls, named as the library names them.
struct ArchiveLibrary {
#define TESSARO_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    TESSARO_ARCHIVE_FUNCTIONS(TESSARO_ARCHIVE_MEMBER)
#undef TESSARO_ARCHIVE_MEMBER

    /// The library, loaded on the first call (once per process; it stays loaded). Throws a
    /// ProviderError "... the archive library is not installed" when it cannot be loaded; the
    /// next call tries again.
    static const ArchiveLibrary& Get();
    /// Loads `fileName` afresh; the same error when it is missing or lacks a function.
    static ArchiveLibrary Load(const char* fileName);
};

} // namespace provider::backup
