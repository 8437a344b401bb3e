#pragma once

// The about information shown when the snap-in is added to a console.

#include "manager/snapin/module_state.h"
#include "platform/mmc/mmc.h"

inline constexpr char kSnapinVersion[] = "3.9.1";
/// The transparent colour of the static folder pictures: red 0, green 0x80, blue 0x80.
inline constexpr COLORREF kStaticFolderMask = 0x808000;

class CMMCExtensionAbout final : public platform::ComObject<ISnapinAbout> {
public:
    /// String 104.
    HRESULT GetSnapinDescription(std::string& description) override;
    /// String 105, the maker's name.
    HRESULT GetProvider(std::string& provider) override;
    HRESULT GetSnapinVersion(std::string& version) override;
    /// Icon 202.
    HRESULT GetSnapinImage(std::vector<std::uint8_t>& icon) override;
    /// The first cell of bitmap 101 (closed and open), bitmap 102 (large), mask kStaticFolderMask.
    HRESULT GetStaticFolderImage(std::vector<std::uint8_t>& smallImage, std::vector<std::uint8_t>& smallOpenImage,
                                 std::vector<std::uint8_t>& largeImage, COLORREF* mask) override;

private:
    ModuleReference reference_;
};
