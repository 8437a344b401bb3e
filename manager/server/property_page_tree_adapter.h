#pragma once

// Hosts a page written for the console's ordinary property sheets (platform::PropertyPage) in the
// tree sheet: the page is created and activated as its own sheet would do it, its modified flag
// is passed on to the tree sheet, and Apply runs its apply handler.

#include "manager/server/tree_property_page.h"
#include "platform/ui/property_page.h"

#include <QPointer>

#include <memory>

class CPropertyPageTreeAdapter final : public CTreePropertyPage {
public:
    explicit CPropertyPageTreeAdapter(std::unique_ptr<platform::PropertyPage> page);
    ~CPropertyPageTreeAdapter() override;

    QWidget* Create(QWidget* parent) override;
    void OnActivate() override;
    int Apply() override;

    /// The hosted page; null once the sheet destroyed its window.
    platform::PropertyPage* HostedPage() const { return page_; }

private:
    class Host;
    std::unique_ptr<platform::PropertyPage> unshown_;
    QPointer<platform::PropertyPage> page_;
    std::unique_ptr<Host> host_;
};
