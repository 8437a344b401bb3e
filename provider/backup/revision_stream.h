#pragma once

// The libsvn operations backups need beyond provider/svn: a range of revisions written as a
// dump stream (with deltas, relative to the revision before the range), such a stream loaded
// into an existing repository, and the verification of every revision. Failures are
// svn::Failure; a progress callback returning false cancels with svn::CancelledCode().

#include "provider/svn/repository.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace provider::backup {

/// Receives the dump in pieces.
using DumpSink = std::function<void(const char* data, std::size_t size)>;
/// Fills up to `size` bytes; 0 at the end of the stream.
using DumpSource = std::function<std::size_t(char* data, std::size_t size)>;

/// Writes revisions `first`..`last` of the repository as an incremental dump with deltas.
void DumpRevisions(const std::filesystem::path& repository, std::uint64_t first, std::uint64_t last,
                   const DumpSink& sink, const svn::Progress& progress);

/// Loads a dump into the existing repository, keeping revision dates and the repository's UUID,
/// without running hooks.
void LoadRevisions(const std::filesystem::path& repository, const DumpSource& source, const svn::Progress& progress);

/// Checks every revision as `svnadmin verify` does; the first fault found is thrown.
void VerifyRevisions(const std::filesystem::path& repository, const svn::Progress& progress);

} // namespace provider::backup
