// The model's update check: one request to the update service per connection, its answer kept
// as the update information.

#include "manager/client/model.h"

#include "manager/client/user_settings.h"
#include "platform/base/ui_thread.h"

namespace {

UpdateRequestResult CheckFailure(const Exception& failure) {
    UpdateRequestResult result;
    result.status = UpdateRequestResult::CheckFailed;
    result.errorMessage = failure.GetMessage();
    return result;
}

} // namespace

void CModel::StartUpdateCheck(const std::string& serverVersion) {
    bool disabled = false;
    try {
        disabled = IsUpdateCheckDisabled();
    } catch (const Exception& failure) {
        updateInfo_ = CheckFailure(failure);
        auto changed = [](IcModelEvents& listener) { listener.OnUpdateInfoChanged(); };
        Notify(changed);
        return;
    }
    if (disabled || !platform::CurrentUiDispatcher()) return;

    if (!downloader_) downloader_ = std::make_unique<CFileDownloader>(*this);
    downloader_->Request(UpdateCheckUrl(UpdateServiceUrl(), serverVersion));
}

void CModel::OnDownloadCompleted(const std::string& filePath) {
    updateInfo_ = ReadUpdateResponse(filePath);
    // Told from the event loop: a listener's failure has no caller to go to.
    auto changed = [](IcModelEvents& listener) { listener.OnUpdateInfoChanged(); };
    TellListeners(changed);
}

void CModel::OnDownloadFailed(HRESULT hr) {
    updateInfo_ = DownloadFailureResult(hr);
    auto changed = [](IcModelEvents& listener) { listener.OnUpdateInfoChanged(); };
    TellListeners(changed);
}
