#pragma once

// The "Delegation" tab of a HALYX slave repository: only a warning that delegation is managed on
// the master, with a link to the help page. Nothing to apply.

#include "platform/ui/base_property_page.h"

class CSlaveDelegationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPageId = 269;
    static constexpr int kWarningText = 1083;
    static constexpr const char* kHelpAddress = "https://help.tessaro-server.com/kb/slave-repository-delegation";

    CSlaveDelegationPage();
};
