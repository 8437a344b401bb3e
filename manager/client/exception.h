#pragma once

// The console's failure values. Every failure travels as one of these; handlers of user actions
// catch `Exception` and present it (error_presentation.h). Exceptions are immutable values that
// can be cloned and re-thrown with their own dynamic type, which is how failures cross from
// worker threads to the user-interface thread.

#include "platform/base/error_info.h"
#include "platform/base/hresult.h"

#include <cstdint>
#include <memory>
#include <string>

class Exception {
public:
    virtual ~Exception() = default;
    /// The full text shown to the user.
    virtual std::string GetMessage() const = 0;
    /// A new independent copy of the same dynamic type, owned by the caller.
    virtual std::unique_ptr<Exception> Clone() const = 0;
    /// Throws a copy of this object as its own dynamic type.
    [[noreturn]] virtual void Rethrow() const = 0;

protected:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
};

/// Implements Clone and Rethrow for a concrete exception type.
template <class Derived, class Base>
class ExceptionImpl : public Base {
public:
    using Base::Base;
    std::unique_ptr<Exception> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    [[noreturn]] void Rethrow() const override { throw static_cast<const Derived&>(*this); }
};

/// A failure described by a text of the console's own.
class SimpleException : public ExceptionImpl<SimpleException, Exception> {
public:
    /// The message is the printf-style format expanded with the arguments (`%s` takes UTF-8).
    explicit SimpleException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// The message exactly as given.
    static SimpleException FromText(std::string message);

    std::string GetMessage() const override { return message_; }

protected:
    struct TextTag {};
    SimpleException(TextTag, std::string message) : message_(std::move(message)) {}

private:
    std::string message_;
};

/// A failing HRESULT with optional error information and an optional context text.
class ComException : public ExceptionImpl<ComException, Exception> {
public:
    /// A bare HRESULT: empty context, no error information.
    explicit ComException(HRESULT hr);
    ComException(HRESULT hr, platform::ComPtr<IErrorInfo> info);
    /// The context is the printf-style format expanded with the arguments.
    ComException(HRESULT hr, platform::ComPtr<IErrorInfo> info, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    /// Takes the thread's error information only when `object` answers ISupportErrorInfo and
    /// reports that interface `iid` supports it; otherwise none. The context is empty.
    ComException(HRESULT hr, IUnknown* object, const IID& iid);

    /// Context + ": " + description, or the description alone when there is no context. The
    /// description is the error information's text when it has a non-empty one, else HResultText.
    std::string GetMessage() const override;

    HRESULT GetHResult() const { return hr_; }
    const std::string& GetContext() const { return context_; }
    const platform::ComPtr<IErrorInfo>& GetErrorInfo() const { return info_; }

protected:
    struct ContextTag {};
    ComException(ContextTag, HRESULT hr, platform::ComPtr<IErrorInfo> info, std::string context)
        : hr_(hr), info_(std::move(info)), context_(std::move(context)) {}
    void SetContext(std::string context) { context_ = std::move(context); }

private:
    HRESULT hr_;
    platform::ComPtr<IErrorInfo> info_;
    std::string context_;
};

/// A failing Win32 error code. Never carries error information.
class Win32Exception : public ExceptionImpl<Win32Exception, ComException> {
public:
    /// HRESULT: the code itself when zero or negative, else 0x80070000 | (code & 0xFFFF).
    Win32Exception(std::uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    explicit Win32Exception(std::uint32_t code);
};

/// A failed provider call explained by the provider's extended error object.
class WMIClientException : public ExceptionImpl<WMIClientException, ComException> {
public:
    WMIClientException(HRESULT hr, std::string description, std::string summary, std::string details,
                       std::uint32_t probableReason, std::string context = {});

    /// The provider's Description only.
    std::string GetMessage() const override { return description_; }

    const std::string& GetDescription() const { return description_; }
    const std::string& GetSummary() const { return summary_; }
    const std::string& GetDetails() const { return details_; }
    std::uint32_t GetProbableReason() const { return probableReason_; }

private:
    std::string description_;
    std::string summary_;
    std::string details_;
    std::uint32_t probableReason_;
};

/// A message followed by the message of another (owned) exception on the next line.
class ComposedException : public ExceptionImpl<ComposedException, Exception> {
public:
    ComposedException(std::string message, const Exception& inner);
    ComposedException(const ComposedException& other);
    ComposedException& operator=(const ComposedException& other);

    /// message + "\r\n" + inner message.
    std::string GetMessage() const override;
    const Exception& GetInner() const { return *inner_; }

private:
    std::string message_;
    std::unique_ptr<Exception> inner_;
};

/// The server is not installed on the computer (an empty name is the local computer).
class ServerNotInstalledException : public ExceptionImpl<ServerNotInstalledException, Exception> {
public:
    explicit ServerNotInstalledException(std::string serverName) : serverName_(std::move(serverName)) {}
    std::string GetMessage() const override;
    const std::string& GetServerName() const { return serverName_; }

private:
    std::string serverName_;
};

/// Throws ComException with the HRESULT and an empty context.
[[noreturn]] void Raise(HRESULT hr);
/// Throws ComException when `hr` is a failure.
inline void CheckHResult(HRESULT hr) {
    if (FAILED(hr)) Raise(hr);
}
