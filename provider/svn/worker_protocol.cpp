/*
 * Turns worker requests and worker answers into single-line JSON texts and back. Requests carry an
 * "operation" of "commit", "revprop" or "hotcopy". Answers are one of four line shapes: progress,
 * a final revision, an error, or an unreachable marker. JSON errors while reading a request become
 * std::invalid_argument. Unreadable answers become a Failure with the generic error number, so
 * callers catch one exception type per direction.
 */
#include "provider/svn/worker_protocol.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace provider::svn {

namespace {

using Json = nlohmann::json;

// libsvn's generic error number (SVN_ERR_BASE), for lines that cannot be read.
constexpr int kUnreadableLine = 120000;

// A dump with indent -1 has no line breaks, so the trailing newline can end each message. Invalid
// UTF-8 is replaced instead of throwing, and non-ASCII text is not escaped.
std::string Line(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

// A missing key or a non-string item throws a Json::exception, which DecodeRequest rewraps. A
// non-list value gets its own message.
std::vector<std::string> Strings(const Json& object, const char* name) {
    const Json& list = object.at(name);
    if (!list.is_array()) throw std::invalid_argument(std::string("'") + name + "' is not a list.");
    std::vector<std::string> result;
    result.reserve(list.size());
    for (const Json& item : list) result.push_back(item.get<std::string>());
    return result;
}

// A relative path such as "repos/a" is rejected, so the worker never resolves paths against its
// own working folder.
std::filesystem::path AbsolutePath(const Json& object, const char* name) {
    std::filesystem::path path = object.at(name).get<std::string>();
    if (!path.is_absolute()) throw std::invalid_argument(std::string("'") + name + "' is not an absolute path.");
    return path;
}

} // namespace

std::string EncodeRequest(const WorkerRequest& request) {
    if (const auto* commit = std::get_if<CommitRequest>(&request)) {
        return Line({{"operation", "commit"},
                     {"repository", commit->repository.string()},
                     {"add", commit->changes.add},
                     {"remove", commit->changes.remove},
                     {"author", commit->author},
                     {"message", commit->message}});
    }
    if (const auto* property = std::get_if<RevisionPropertyRequest>(&request)) {
        Json line = {{"operation", "revprop"},
                     {"repository", property->repository.string()},
                     {"revision", property->revision},
                     {"name", property->name}};
        // The key is left out for a deletion, and DecodeRequest relies on its absence. An empty
        // string still sets an empty value.
        if (property->value) line["value"] = *property->value;
        return Line(line);
    }
    // Any request that is neither a commit nor a revprop is encoded as a hot copy.
    const auto& copy = std::get<HotCopyRequest>(request);
    return Line({{"operation", "hotcopy"}, {"source", copy.source.string()}, {"target", copy.target.string()}});
}

WorkerRequest DecodeRequest(std::string_view text) {
    try {
        const Json object = Json::parse(text);
        const std::string operation = object.at("operation").get<std::string>();
        if (operation == "hotcopy") return HotCopyRequest{AbsolutePath(object, "source"), AbsolutePath(object, "target")};
        if (operation == "revprop") {
            RevisionPropertyRequest request;
            request.repository = AbsolutePath(object, "repository");
            request.revision = object.at("revision").get<std::uint64_t>();
            request.name = object.at("name").get<std::string>();
            if (object.contains("value")) request.value = object.at("value").get<std::string>();
            return request;
        }
        // This std::invalid_argument is not a Json::exception, so it passes the catch below
        // unchanged, as do those from the helpers.
        if (operation != "commit") throw std::invalid_argument("Unknown operation '" + operation + "'.");
        CommitRequest request;
        request.repository = AbsolutePath(object, "repository");
        request.changes.add = Strings(object, "add");
        request.changes.remove = Strings(object, "remove");
        request.author = object.at("author").get<std::string>();
        request.message = object.at("message").get<std::string>();
        return request;
    } catch (const Json::exception& error) {
        throw std::invalid_argument(std::string("The request cannot be read: ") + error.what());
    }
}

// The returned reference points into `request`, so it must not outlive it. A hot copy reaches its
// source, not its target.
const std::filesystem::path& PathToReach(const WorkerRequest& request) {
    if (const auto* commit = std::get_if<CommitRequest>(&request)) return commit->repository;
    if (const auto* property = std::get_if<RevisionPropertyRequest>(&request)) return property->repository;
    return std::get<HotCopyRequest>(request).source;
}

std::string EncodeProgress(std::int64_t revision) { return Line({{"progress", revision}}); }

std::string EncodeDone(std::uint64_t revision) { return Line({{"revision", revision}}); }

std::string EncodeFailed(const Failure& failure) {
    return Line({{"error", {{"code", failure.Code()}, {"message", failure.what()}, {"details", failure.Details()}}}});
}

std::string EncodeUnreachable() { return Line({{"unreachable", true}}); }

WorkerEvent DecodeLine(std::string_view line) {
    try {
        const Json object = Json::parse(line);
        // The keys are checked in this order, so a line with both "progress" and "revision" counts
        // as progress.
        if (object.contains("progress")) return {WorkerEvent::Kind::Progress, object.at("progress").get<std::int64_t>()};
        if (object.contains("revision")) {
            return {WorkerEvent::Kind::Done, static_cast<std::int64_t>(object.at("revision").get<std::uint64_t>())};
        }
        if (object.value("unreachable", false)) return {WorkerEvent::Kind::Unreachable, 0};
        // A line with none of the known keys fails here with a Json::exception and is reported as
        // unreadable.
        const Json& error = object.at("error");
        // This Failure is not a Json::exception, so the worker's own error reaches the caller
        // intact.
        throw Failure(error.at("code").get<int>(), error.at("message").get<std::string>(),
                      error.at("details").get<std::string>());
    } catch (const Json::exception&) {
        // The raw line goes into the details so the unreadable text can be inspected.
        throw Failure(kUnreadableLine, "The repository worker gave no readable answer.", std::string(line));
    }
}

} // namespace provider::svn
