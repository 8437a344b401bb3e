#pragma once

// The presenter of the Qt host: message boxes and task dialogs as real windows, run through the
// ModalRunner. The host installs it (SetPresenter); tests use RecordingPresenter instead.

#include "platform/base/presenter.h"

namespace platform {

class QtPresenter final : public Presenter {
public:
    /// Shows a message box with the button set, icon and default button of `flags` (MB_*); line
    /// breaks of `text` are kept. Returns the pressed button (IDOK, IDCANCEL, IDYES, ...); Esc and
    /// the close box answer IDCANCEL when the set has Cancel, otherwise the set's escape answer
    /// (IDOK for OK alone, IDNO for Yes/No).
    int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   std::uint32_t flags) override;
    /// Shows a TaskDialogWindow; returns the id of the pressed button and the verification box.
    /// Without a handler, a clicked link opens in the default browser (url_opener.h).
    TaskDialogResult TaskDialog(WindowHandle owner, const TaskDialogSpec& taskDialog,
                                const HyperlinkHandler& onHyperlink) override;
};

} // namespace platform
