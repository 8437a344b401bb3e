/*
 * Builds the console's exception values and produces their user-facing messages. The printf-style
 * constructors share Expand and end their argument lists on every path, including a rethrow.
 * ComException.GetMessage joins an optional context with the error information's text or
 * HResultText. ComposedException deep-clones its inner exception, so its copies never share one.
 */
#include "manager/client/exception.h"

#include "manager/client/hresult_text.h"
#include "platform/base/text_format.h"

#include <cstdarg>
#include <new>

namespace {

// Expands a printf format; a failure to allocate becomes the bare E_FAIL failure.
std::string Expand(const char* format, std::va_list args) {
    // An allocation failure while formatting is rethrown as a bare ComException(E_FAIL), which has
    // no message text of its own.
    try {
        return platform::FormatV(format, args);
    } catch (const std::bad_alloc&) {
        throw ComException(E_FAIL);
    }
}

} // namespace

SimpleException::SimpleException(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    try {
        message_ = Expand(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

SimpleException SimpleException::FromText(std::string message) { return SimpleException(TextTag{}, std::move(message)); }

ComException::ComException(HRESULT hr) : hr_(hr) {}

ComException::ComException(HRESULT hr, platform::ComPtr<IErrorInfo> info) : hr_(hr), info_(std::move(info)) {}

ComException::ComException(HRESULT hr, platform::ComPtr<IErrorInfo> info, const char* format, ...)
    : hr_(hr), info_(std::move(info)) {
    std::va_list args;
    va_start(args, format);
    try {
        context_ = Expand(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

ComException::ComException(HRESULT hr, IUnknown* object, const IID& iid) : hr_(hr) {
    if (!object) return;
    platform::ComPtr<ISupportErrorInfo> support;
    // A failed QueryInterface or a null answer leaves info_ empty, so the message falls back to
    // HResultText.
    if (FAILED(object->QueryInterface(ISupportErrorInfo::iid, support.put_void())) || !support) return;
    if (support->InterfaceSupportsErrorInfo(iid) == S_OK) info_ = platform::GetErrorInfo();
}

std::string ComException::GetMessage() const {
    std::string description;
    // HResultText is used when there is no error information, or its description cannot be read or
    // is empty. With context "Cannot read file 'x'", the result is that context, a colon and a
    // space, then the description.
    if (!info_ || FAILED(info_->GetDescription(description)) || description.empty()) description = HResultText(hr_);
    return context_.empty() ? description : context_ + ": " + description;
}

Win32Exception::Win32Exception(std::uint32_t code)
    : ExceptionImpl(ContextTag{}, HResultFromWin32(code), nullptr, std::string()) {}

Win32Exception::Win32Exception(std::uint32_t code, const char* format, ...)
    : ExceptionImpl(ContextTag{}, HResultFromWin32(code), nullptr, std::string()) {
    std::va_list args;
    va_start(args, format);
    std::string context;
    try {
        context = Expand(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    SetContext(std::move(context));
}

WMIClientException::WMIClientException(HRESULT hr, std::string description, std::string summary, std::string details,
                                       std::uint32_t probableReason, std::string context)
    : ExceptionImpl(ContextTag{}, hr, nullptr, std::move(context)), description_(std::move(description)),
      summary_(std::move(summary)), details_(std::move(details)), probableReason_(probableReason) {}

ComposedException::ComposedException(std::string message, const Exception& inner)
    : message_(std::move(message)), inner_(inner.Clone()) {}

ComposedException::ComposedException(const ComposedException& other)
    : ExceptionImpl(other), message_(other.message_), inner_(other.inner_->Clone()) {}

ComposedException& ComposedException::operator=(const ComposedException& other) {
    if (this != &other) {
        message_ = other.message_;
        inner_ = other.inner_->Clone();
    }
    return *this;
}

std::string ComposedException::GetMessage() const { return message_ + "\r\n" + inner_->GetMessage(); }

std::string ServerNotInstalledException::GetMessage() const {
    if (serverName_.empty()) return "Tessaro Server is not installed on the local computer";
    return platform::Format("Tessaro Server is not installed on the computer '%s'", serverName_.c_str());
}

void Raise(HRESULT hr) { throw ComException(hr); }
