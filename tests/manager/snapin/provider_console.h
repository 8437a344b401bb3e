/*
 * Provides a gtest fixture that runs the standalone snap-in inside a headless console against an
 * in-process provider rooted in a temporary directory. StartProvider builds the provider and
 * installs its locator as the process-wide WMI locator, so it has to run before OpenConsole if the
 * snap-in is to reach it. OpenConsole registers the snap-in class, adds the snap-in, expands its
 * root and selects it in view 1.
 */
#pragma once

// The snap-in in the headless console over the real provider on a temporary root.

#include "manager/resources/resources.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_types.h"
#include "platform/base/class_factory.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/headless_console.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/manager/snapin/qt_application.h"
#include "tests/support/temp_root.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Loads the start page (resource 209 and its pictures) for the headless console.
inline bool LoadResourcePage(const std::string& url, std::string& html, std::string& baseUrl) {
    // find_last_of gives npos when the url has no slash, and npos + 1 wraps to 0, so the whole url
    // becomes the name; a url ending in '/' gives an empty name, which the next check refuses.
    const std::string name = url.substr(url.find_last_of('/') + 1);
    if (url.rfind("res://", 0) != 0 || name.empty()) return false;
    QFile file(QString::fromStdString(":/res/" + name));
    if (!file.open(QIODevice::ReadOnly)) return false;
    html = file.readAll().toStdString();
    // The base URL points into the same Qt resource folder, so relative picture links in the page
    // resolve beside it.
    baseUrl = "qrc:/res/" + name;
    return true;
}

class ProviderConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        manager_resources::EnsureStringsRegistered();
    }

    void TearDown() override {
        // Order matters here: the console, which holds the snap-in, goes first, and the global
        // locator pointer is cleared before the locator and the provider it refers to are freed.
        console_.reset();
        platform::wmi::SetLocator(nullptr);
        locator_.reset();
        provider_.reset();
    }

    /// The provider on the temporary root; `peer` connects as that user instead of this one.
    void StartProvider(bool installed = true, std::optional<uid_t> peer = std::nullopt) {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.installIfNew = installed;
        provider_ = std::make_unique<provider::Provider>(options);
        locator_ = std::make_unique<provider::InProcessLocator>(*provider_, peer);
        platform::wmi::SetLocator(locator_.get());
    }

    /// Opens the console with the standalone snap-in, expands its root and shows it.
    HSCOPEITEM OpenConsole() {
        console_ = std::make_unique<platform::HeadlessConsole>();
        console_->RegisterClass(CLSID_MMCStandaloneData,
                                platform::MakeObject<platform::ClassFactory<CMMCStandaloneData>>());
        console_->SetHtmlLoader(LoadResourcePage);
        HSCOPEITEM root = 0;
        std::string error;
        EXPECT_EQ(console_->AddSnapin(CLSID_MMCStandaloneData, &root, &error), S_OK) << error;
        EXPECT_EQ(console_->Expand(root), S_OK);
        EXPECT_EQ(View().Select(root), S_OK);
        return root;
    }

    platform::HeadlessView& View(int id = 1) { return console_->View(id); }

    std::vector<std::string> ChildNames(HSCOPEITEM item) {
        std::vector<std::string> names;
        for (HSCOPEITEM child : console_->Children(item)) names.push_back(console_->ScopeItem(child)->name);
        return names;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> provider_;
    std::unique_ptr<provider::InProcessLocator> locator_;
    std::unique_ptr<platform::HeadlessConsole> console_;
    platform::RecordingPresenter presenter_;
};
