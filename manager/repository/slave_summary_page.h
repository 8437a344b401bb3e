#pragma once

// The last page of the create repository wizard for a HALYX slave: the summary, and the initial
// synchronisation followed by reading the slave's revision count every 500 ms until it reaches
// the master's count found by the connection test. Closing the wizard stops only the polling;
// the server goes on synchronising.

#include "manager/repository/repository_wizard_interface.h"
#include "platform/ui/summary_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

class CSlaveSummaryPage final : public platform::SummaryPage {
public:
    static constexpr int kStatusLine = 1201;
    static constexpr int kClosingLine = 1202;
    static constexpr int kErrorLine = 1203;
    static constexpr int kProgressBar = 1175;
    static constexpr int kPollInterval = 500; ///< milliseconds

    /// `wizard` (not owned) outlives the page.
    explicit CSlaveSummaryPage(IcRepositoryWizard& wizard);
    ~CSlaveSummaryPage() override;

    /// One tick of the timer: reads the slave's revision count and shows how far it got,
    /// restarting the timer while it is below the master's.
    void Poll();
    bool IsPolling() const { return timer_.isActive(); }

protected:
    std::string SummaryText() const override { return wizard_.GetSummaryText(); }
    void OnSetActive() override;

private:
    void ShowProgress(std::uint32_t current);
    void ShowComplete();
    void ShowError(const QString& text);

    IcRepositoryWizard& wizard_;
    QLabel* status_;
    QProgressBar* progress_;
    QLabel* error_;
    QLabel* closing_;
    QTimer timer_;
    std::uint32_t total_ = 0;
};
