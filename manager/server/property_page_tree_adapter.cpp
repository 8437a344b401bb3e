/*
 * Wraps an ordinary property page so the tree sheet can host it. A private Host sheet receives the
 * page's change notifications and forwards them to SetModified. Create, OnActivate and Apply map
 * onto the page's own create, activate and apply notifications.
 */
#include "manager/server/property_page_tree_adapter.h"

#include "platform/ui/property_sheet_base.h"

#include <QVBoxLayout>

// The sheet the page believes it is in: it hears the page's changed and unchanged requests.
class CPropertyPageTreeAdapter::Host final : public platform::PropertySheetBase {
public:
    explicit Host(std::function<void(bool)> modified) : modified_(std::move(modified)) {}
    void CancelToClose() override {}

protected:
    void ShowPage(int) override {}
    void PageAdded(platform::PropertyPage*) override {}
    void ChangedPagesUpdated() override { modified_(HasChangedPages()); }

private:
    std::function<void(bool)> modified_;
};

// unshown_ is declared before page_, so page_ captures the pointer while unshown_ still owns the
// page.
CPropertyPageTreeAdapter::CPropertyPageTreeAdapter(std::unique_ptr<platform::PropertyPage> page)
    : unshown_(std::move(page)), page_(unshown_.get()),
      host_(std::make_unique<Host>([this](bool modified) { SetModified(modified); })) {
    host_->AddPage(*page_);
}

CPropertyPageTreeAdapter::~CPropertyPageTreeAdapter() = default;

QWidget* CPropertyPageTreeAdapter::Create(QWidget* parent) {
    auto* window = new QWidget(parent);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // From here the window owns the page.
    layout->addWidget(unshown_.release());
    page_->NotifyCreate();
    return window;
}

void CPropertyPageTreeAdapter::OnActivate() {
    if (page_) page_->NotifySetActive();
}

int CPropertyPageTreeAdapter::Apply() {
    // Nothing is applied once the page's window is gone (page_ null) or when no change was
    // reported; any apply result other than PSNRET_NOERROR maps to kApplyFailed.
    if (!page_ || !IsModified()) return 0;
    return page_->NotifyApply() == platform::PSNRET_NOERROR ? 0 : kApplyFailed;
}
