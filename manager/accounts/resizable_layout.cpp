/*
 * Gives an account dialog its frame: it sizes the dialog, puts OK and Cancel at the lower right
 * and registers how each control follows a resize.
 */
#include "manager/accounts/resizable_layout.h"

#include "platform/ui/dialog_units.h"

namespace {

constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;

} // namespace

void LayOutResizable(platform::Dialog& dialog, int width, int height,
                     std::initializer_list<platform::ResizeEntry> entries) {
    platform::ResizeInDialogUnits(&dialog, width, height);
    // For example, 260 by 210 puts the buttons' top at 189, Cancel's left edge at 203 and OK's at
    // 149.
    const int top = height - kMargin - kButtonHeight;
    const int cancelLeft = width - kMargin - kButtonWidth;
    platform::PlaceInDialogUnits(dialog.Control(platform::IDOK), cancelLeft - kButtonGap - kButtonWidth, top,
                                 kButtonWidth, kButtonHeight);
    platform::PlaceInDialogUnits(dialog.Control(platform::IDCANCEL), cancelLeft, top, kButtonWidth, kButtonHeight);
    dialog.setSizeGripEnabled(true);
    auto* resize = new platform::ResizeMap(&dialog);
    // The caller's entries go first; OK and Cancel then move in both directions so they keep their
    // distance to the corner.
    for (const platform::ResizeEntry& entry : entries) resize->Add(entry.controlId, entry.flags);
    resize->Add(platform::IDOK, platform::kMoveX | platform::kMoveY)
        .Add(platform::IDCANCEL, platform::kMoveX | platform::kMoveY);
    // Activated only after every Add.
    resize->Activate();
}
