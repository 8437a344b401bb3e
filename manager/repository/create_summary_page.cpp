/*
 * Builds the last page of the create repository wizard: the base summary page with a fixed title
 * and prompt, and a help link below it. The summary text itself comes from the wizard.
 */
#include "manager/repository/create_summary_page.h"

#include "manager/repository/repository_wizard_parts.h"

namespace {
constexpr const char* kCheckoutHelp = "https://help.tessaro-server.com/kb/access-repository";
} // namespace

CSummaryPage::CSummaryPage(IcRepositoryWizard& wizard)
    : SummaryPage(create_wizard::kSummaryPage, QStringLiteral("Repository Created Successfully"),
                  QStringLiteral("Please review the created repository details.")),
      wizard_(wizard) {
    auto* link = platform::WithId(repository_wizard::kHelpLinkId,
                                  new platform::HelpLink("<a>Learn more about working with the new repository</a>",
                                                         kCheckoutHelp, this));
    // The link is added to the page's layout after what it already holds, so it sits under the
    // summary.
    repository_wizard::PageLayout(this)->addWidget(link);
}
