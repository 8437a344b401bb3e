#pragma once

// The dialogs' world: the real provider on a temporary root, a model over it, a presenter that
// records the message boxes, and a way to keep a picture of a window.

#include "manager/client/model.h"
#include "manager/resources/resources.h"
#include "platform/base/presenter.h"
#include "platform/ui/modal_runner.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace accounts_test {

/// In an account chooser of type `Chooser` (its list has the id `Chooser::kAccountList`): selects
/// the rows named `names` and presses OK.
template <class Chooser>
platform::ModalHandler ChooseRows(std::vector<std::string> names) {
    return [names](QWidget& window) {
        auto& chooser = dynamic_cast<Chooser&>(window);
        auto* list = chooser.template Control<QTreeWidget>(Chooser::kAccountList);
        for (const std::string& name : names)
            for (QTreeWidgetItem* item : list->findItems(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchRecursive))
                item->setSelected(true);
        chooser.PressButton(platform::IDOK);
        return chooser.result();
    };
}

class AccountsTest : public ::testing::Test {
protected:
    AccountsTest() {
        manager_resources::EnsureStringsRegistered();
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.installIfNew = true;
        provider_ = std::make_unique<provider::Provider>(options);
        locator_ = std::make_unique<provider::InProcessLocator>(*provider_);
        platform::wmi::SetLocator(locator_.get());
        model_ = std::make_unique<CModel>();
    }

    ~AccountsTest() override {
        model_.reset();
        platform::wmi::SetLocator(nullptr);
        locator_.reset();
        provider_.reset();
    }

    /// The texts of the message boxes shown so far, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const platform::RecordingPresenter::Entry& entry : presenter_.entries()) texts.push_back(entry.text);
        return texts;
    }

    /// Shows `window`, writes its picture to the artifacts folder as `file` and hides it again.
    static void KeepScreenshot(QWidget& window, const std::string& file) {
        window.show();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        std::filesystem::create_directories(ARTIFACTS_DIR);
        const QString path = QString::fromStdString((std::filesystem::path(ARTIFACTS_DIR) / file).string());
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
        window.hide();
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> provider_;
    std::unique_ptr<provider::InProcessLocator> locator_;
    std::unique_ptr<CModel> model_;
    platform::RecordingPresenter presenter_;
};

} // namespace accounts_test
