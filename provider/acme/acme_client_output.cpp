/*
 * Extracts from the text a command-line ACME client printed: the last problem document found after
 * the client's error marker, the last message on a prefixed line, and an order URL from
 * order-polling lines. Each kept string is cut to kMaxText bytes with control bytes blanked by
 * CleanText. IsHeldForAction then decides from a problem's type whether it waits on the account
 * holder.
 */
#include "provider/acme/acme_client_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace provider {

namespace {

// kMaxText bounds each kept string; kMaxDocument bounds how far one JSON object is scanned.
constexpr std::size_t kMaxText = 1024;
constexpr std::size_t kMaxDocument = 64 * 1024;
constexpr std::string_view kProblemMarker = "the server reported the following error:";
constexpr std::string_view kPrefix = "uacme: ";
// The client refuses by itself to register where the directory asks for an external account.
constexpr std::string_view kExternalAccountMessage = "requires external credentials";

// Control bytes and DEL become spaces after the cut, so "a\tb\n" turns into "a b ".
std::string CleanText(std::string_view text) {
    std::string clean;
    for (const char c : text.substr(0, kMaxText)) {
        const auto byte = static_cast<unsigned char>(c);
        clean.push_back(byte < 0x20 || byte == 0x7f ? ' ' : c);
    }
    return clean;
}

// The end of the JSON object that starts at `begin`, or npos when it does not end.
std::size_t ObjectEnd(std::string_view text, std::size_t begin) {
    // Counts braces outside strings; a backslash skips the next character so an escaped quote does
    // not end a string. In {"a":"}"} the brace inside the string is ignored and the end falls
    // after the final brace.
    int depth = 0;
    bool inString = false;
    // The scan gives up after kMaxDocument bytes, which is reported like an object that never
    // ends.
    for (std::size_t i = begin; i < text.size() && i - begin < kMaxDocument; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::string StringField(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? CleanText(found->get<std::string>()) : std::string();
}

std::optional<AcmeProblem> ReadProblem(std::string_view document) {
    // Parsing with exceptions off yields a discarded value for invalid JSON, which is not an
    // object and so gives nothing.
    const auto json = nlohmann::json::parse(document, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    AcmeProblem problem;
    problem.type = StringField(json, "type");
    problem.detail = StringField(json, "detail");
    if (const auto status = json.find("status"); status != json.end() && status->is_number_unsigned()) {
        // Only an unsigned status is taken, capped at 999: 1234 becomes 999.
        problem.status = static_cast<std::uint32_t>(std::min<std::uint64_t>(status->get<std::uint64_t>(), 999));
    }
    // With no top-level detail, the first subproblem's detail is used.
    if (const auto subproblems = json.find("subproblems");
        problem.detail.empty() && subproblems != json.end() && subproblems->is_array() && !subproblems->empty() &&
        subproblems->front().is_object()) {
        problem.detail = StringField(subproblems->front(), "detail");
    }
    return problem;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

AcmeClientOutput ParseAcmeClientOutput(std::string_view output) {
    AcmeClientOutput result;
    // Every marker is tried and a later parsable document replaces an earlier one, so the last
    // wins; an unterminated object is skipped, while a marker with no brace after it ends the
    // search.
    for (auto marker = output.find(kProblemMarker); marker != std::string_view::npos;
         marker = output.find(kProblemMarker, marker + kProblemMarker.size())) {
        const auto begin = output.find('{', marker);
        if (begin == std::string_view::npos) break;
        const auto end = ObjectEnd(output, begin);
        if (end == std::string_view::npos) continue;
        if (auto problem = ReadProblem(output.substr(begin, end - begin))) result.problem = std::move(problem);
    }
    for (const std::string_view line : Lines(output)) {
        if (line.substr(0, kPrefix.size()) != kPrefix) continue;
        const std::string_view message = line.substr(kPrefix.size());
        // A line holding just the marker is not kept as the last message.
        if (message != kProblemMarker) result.lastMessage = CleanText(message);
        // Used only when no problem document was parsed; its status stays 0.
        if (!result.problem && message.find(kExternalAccountMessage) != std::string_view::npos) {
            result.problem = AcmeProblem{"urn:ietf:params:acme:error:externalAccountRequired",
                                         "The certification authority accepts new accounts only with an external "
                                         "account binding.",
                                         0};
        }
        constexpr std::string_view kOrderLead = "polling order status at ";
        if (message.substr(0, kOrderLead.size()) == kOrderLead) {
            const std::string_view url = message.substr(kOrderLead.size());
            // A URL with a space, tab or carriage return is rejected; lines are split on newline,
            // so a trailing carriage return rejects the line.
            if (url.find_first_of(" \t\r") == std::string_view::npos) result.orderUrl = CleanText(url);
        }
    }
    return result;
}

// True only for the two kinds in the ACME error namespace; a type shorter than the namespace fails
// the comparison.
bool IsHeldForAction(const AcmeProblem& problem) {
    constexpr std::string_view kNamespace = "urn:ietf:params:acme:error:";
    if (problem.type.compare(0, kNamespace.size(), kNamespace) != 0) return false;
    const std::string_view kind = std::string_view(problem.type).substr(kNamespace.size());
    return kind == "userActionRequired" || kind == "externalAccountRequired";
}

} // namespace provider
