#pragma once

// Rich error information that travels beside a failing HRESULT: an object with a description,
// attached to the calling thread by the code that failed and picked up by the caller.

#include "platform/base/unknown.h"

#include <string>

struct IErrorInfo : IUnknown {
    static constexpr IID iid = platform::MakeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
    /// The human-readable description of the failure (UTF-8); may be empty.
    virtual HRESULT GetDescription(std::string& description) = 0;
};

/// Answered by objects that leave IErrorInfo on the thread when their methods fail.
struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = platform::MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");
    /// S_OK when failures of interface `id` leave error information on the thread.
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& id) = 0;
};

namespace platform {

/// Replaces the calling thread's error information (null clears it).
void SetErrorInfo(ComPtr<IErrorInfo> info);
/// Takes the calling thread's error information and clears it; null when there is none.
ComPtr<IErrorInfo> GetErrorInfo();

/// An error information object with a fixed description.
ComPtr<IErrorInfo> MakeErrorInfo(std::string description);

} // namespace platform
