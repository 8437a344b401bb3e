#pragma once

// What the provider asks of a repository worker process and what the worker answers, as JSON
// texts: the request on the worker's standard input; on its standard output one line per event,
// progress lines first, the answer last.

#include "provider/svn/repository.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace provider::svn {

/// CommitFolderChanges of a repository.
struct CommitRequest {
    std::filesystem::path repository;
    FolderChanges changes;
    std::string author;
    std::string message;
};

/// HotCopy of `source` to `target`.
struct HotCopyRequest {
    std::filesystem::path source;
    std::filesystem::path target;
};

/// SetRevisionProperty of a repository (no hook runs).
struct RevisionPropertyRequest {
    std::filesystem::path repository;
    std::uint64_t revision = 0;
    std::string name;
    std::optional<std::string> value;
};

using WorkerRequest = std::variant<CommitRequest, HotCopyRequest, RevisionPropertyRequest>;

std::string EncodeRequest(const WorkerRequest& request);

/// Throws std::invalid_argument for a text that is not a well-formed request.
WorkerRequest DecodeRequest(std::string_view text);

/// The path the request works on and the worker must be able to reach (commit and revision
/// property: the repository, hot copy: the source).
const std::filesystem::path& PathToReach(const WorkerRequest& request);

/// One line of the worker's output (each ends with "\n").
std::string EncodeProgress(std::int64_t revision);
/// The answer of a request that was done: the commit's revision, 0 for the others.
std::string EncodeDone(std::uint64_t revision);
std::string EncodeFailed(const Failure& failure);
/// The answer of a worker whose identity cannot reach PathToReach at all.
std::string EncodeUnreachable();

struct WorkerEvent {
    enum class Kind { Progress, Done, Unreachable } kind = Kind::Done;
    std::int64_t value = 0;  // the revision of Progress and Done
};

/// Reads one line; a failed answer is rethrown as its Failure, and a line that cannot be read
/// fails with a Failure quoting it.
WorkerEvent DecodeLine(std::string_view line);

} // namespace provider::svn
