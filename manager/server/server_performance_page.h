#pragma once

// "Performance": the memory of the web server's shared object cache and dynamic HTTP
// compression. Servers before these settings existed get a warning line instead; servers that
// cannot switch compression off keep the box checked.

#include "manager/server/server_settings_page.h"
#include "platform/ui/static_text_with_icon.h"

#include <QCheckBox>
#include <QLineEdit>

#include <cstdint>

class CServerPerformancePage final : public CServerSettingsPage {
public:
    static constexpr int kResourceId = 303;
    static constexpr int kStatusLine = 1083;
    static constexpr int kCacheText = 1269;
    static constexpr int kCacheLabel = 1237;
    static constexpr int kCacheEdit = 1236;
    static constexpr int kCompressionBox = 1270;
    static constexpr int kCompressionNote = 1271;
    static constexpr int kHelpLink = 1128;
    /// The smallest cache the server accepts, in megabytes.
    static constexpr std::uint32_t kMinimumCacheSize = 16;

    CServerPerformancePage(CModel& model, IcServerPropertySheet& sheet);

    /// The edit's text as the cache size: its leading decimal digits (none: 0), at most the
    /// largest 32-bit value.
    static std::uint32_t ParseCacheSize(const QString& text);

protected:
    void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) override;
    void Load() override;
    bool Save() override;
    std::vector<ServerService> ServicesToRestart() const override;

private:
    void OnCompressionClicked();

    bool supported_ = false;
    platform::CStaticTextWithIcon* status_ = nullptr;
    QLineEdit* cacheSize_ = nullptr;
    QCheckBox* compression_ = nullptr;
};
