/*
 * Formats the message a SubmitCertRequestException shows. It picks one of four texts by
 * disposition, error text and disposition message, then appends the request id when there is one.
 */
#include "manager/client/remote_acme.h"

#include "manager/client/error_presentation.h"

#include <cstdio>

namespace {

constexpr std::uint32_t IDS_CERTIFICATE_HELD_FOR_APPROVAL = 254;

template <class... Args>
std::string Format(const char* format, Args... args) {
    // Measures first: snprintf with a null buffer returns the length needed, and a negative result
    // leaves an empty string. The second call writes size+1 bytes, so the terminator lands on the
    // string's own trailing null.
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

} // namespace

SubmitCertRequestException::SubmitCertRequestException(std::uint32_t disposition, std::string dispositionMessage,
                                                       std::string requestId, std::uint32_t status,
                                                       std::string errorText)
    : disposition_(disposition), dispositionMessage_(std::move(dispositionMessage)), requestId_(std::move(requestId)),
      status_(status), errorText_(std::move(errorText)) {}

std::string SubmitCertRequestException::GetMessage() const {
    std::string message;
    // The held-for-approval string wins even when error text is present.
    if (disposition_ == kAcmeDispositionUnderSubmission) {
        message = FormatStringTableText(IDS_CERTIFICATE_HELD_FOR_APPROVAL, {});
    } else if (!errorText_.empty()) {
        // For example, text "Forbidden" with status 403 gives "Forbidden (0x193)".
        message = Format("%s (0x%lx)", errorText_.c_str(), static_cast<unsigned long>(status_));
    } else if (!dispositionMessage_.empty()) {
        message = Format("The certificate request resulted in an unexpected status %ld (%s).",
                         static_cast<long>(disposition_), dispositionMessage_.c_str());
    } else {
        message = Format("The certificate request resulted in an unexpected status %ld.", static_cast<long>(disposition_));
    }
    if (!requestId_.empty()) message = Format("%s\r\n\r\nCertificate Request ID: %s", message.c_str(), requestId_.c_str());
    return message;
}
