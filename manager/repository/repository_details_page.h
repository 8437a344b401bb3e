#pragma once

// The "Details" page of a repository's property sheet: the repository's storage facts from the
// record the repository node read, and its size, computed on the server in the background. The
// page shows "calculating..." until the size arrives, and a warning in its place when it cannot
// be computed. It has nothing to apply.

#include "manager/client/async_call.h"
#include "manager/client/remote_activity.h"
#include "manager/client/remote_records.h"
#include "platform/ui/base_property_page.h"

#include <memory>

class CModel;
class QFrame;
class QTextEdit;

namespace platform {
class CStaticTextWithIcon;
}

class CRepositoryDetailsPage final : public platform::CBasePropertyPageImpl, private IcAsyncCallNotify {
public:
    static constexpr int kPageId = 282;
    static constexpr int kInformationEdit = 1211;
    static constexpr int kSeparator = 1212;
    static constexpr int kSizeEdit = 1204;
    static constexpr int kFormatsLink = 1128;
    static constexpr int kSizeFailureLabel = 1210;
    static constexpr const char* kFormatsHelpAddress = "https://help.tessaro-server.com/kb/repository-formats";

    /// `model` and `info` (not owned) outlive the page; `info` is not read again from the server.
    CRepositoryDetailsPage(CModel& model, const RemoteRepositoryInfo& info);
    /// Drops the subscription first: a size that arrives later is ignored.
    ~CRepositoryDetailsPage() override;

    /// True from the start of the size computation until its completion has been handled.
    bool IsSizePending() const { return activity_ != nullptr; }

protected:
    void OnInitDialog() override;
    void OnSetActive() override;

private:
    void OnCompleted(HRESULT hr) override;
    void FitInformationEdit();
    void ShowSizeFailure(const std::string& reason);

    CModel& model_;
    const RemoteRepositoryInfo& info_;
    std::unique_ptr<CRemoteActivity<RepositoryStorageStats>> activity_;
    std::unique_ptr<IcAsyncCallSubscription> subscription_;
    QTextEdit* information_;
    QFrame* separator_;
    QTextEdit* size_;
    platform::CStaticTextWithIcon* failure_;
};
