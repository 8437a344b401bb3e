#pragma once

// What the ACME client program (uacme) printed: the authority's problem document, when it
// reported one, and the order it worked on. The output comes from a program that talks to a
// remote party, so everything read from it is bounded and stripped of control characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace provider {

/// An RFC 7807 problem document of the authority.
struct AcmeProblem {
    /// e.g. "urn:ietf:params:acme:error:rejectedIdentifier"
    std::string type;
    /// The detail, or when it has none the first subproblem's detail; may be empty.
    std::string detail;
    /// The HTTP status the document names; 0 when it names none.
    std::uint32_t status = 0;
};

struct AcmeClientOutput {
    /// The last problem document the client reported.
    std::optional<AcmeProblem> problem;
    /// The URL of the order the client polled or finalised last; empty when none was made.
    std::string orderUrl;
    /// The client's last message line (without its "uacme: " prefix), for failures without a
    /// problem document.
    std::string lastMessage;
};

AcmeClientOutput ParseAcmeClientOutput(std::string_view output);

/// True for the problem types by which the authority holds an order for an action of a person:
/// an approval, an external account to bind, terms to accept.
bool IsHeldForAction(const AcmeProblem& problem);

} // namespace provider
