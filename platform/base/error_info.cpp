/*
 * Keeps one error information object per thread: SetErrorInfo stores it, and GetErrorInfo hands it
 * over and empties the slot, so a second read returns null. MakeErrorInfo wraps a string in an
 * object whose GetDescription always returns that string.
 */
#include "platform/base/error_info.h"

namespace platform {

namespace {

thread_local ComPtr<IErrorInfo> threadErrorInfo;

class FixedErrorInfo final : public ComObject<IErrorInfo> {
public:
    explicit FixedErrorInfo(std::string description) : description_(std::move(description)) {}
    HRESULT GetDescription(std::string& description) override {
        description = description_;
        return S_OK;
    }

private:
    std::string description_;
};

} // namespace

void SetErrorInfo(ComPtr<IErrorInfo> info) { threadErrorInfo = std::move(info); }

ComPtr<IErrorInfo> GetErrorInfo() {
    ComPtr<IErrorInfo> taken;
    std::swap(taken, threadErrorInfo);
    return taken;
}

ComPtr<IErrorInfo> MakeErrorInfo(std::string description) {
    return MakeObject<FixedErrorInfo>(std::move(description));
}

} // namespace platform
