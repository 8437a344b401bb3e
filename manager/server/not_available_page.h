#pragma once

// A page of the server property sheet whose part of the console is not built yet: it says so
// and never holds changes.

#include "manager/server/tree_property_page.h"

class CNotAvailablePage final : public CTreePropertyPage {
public:
    static constexpr const char* kText = "This part of Tessaro Server Manager is not available yet.";

    QWidget* Create(QWidget* parent) override;
    int Apply() override { return 0; }
};
