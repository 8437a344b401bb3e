#pragma once

// "Edit Hook": a resizable dialog with the hook's description above a large fixed-pitch edit that
// holds the script. Set the caption, the description and the text, run it (DoModal), and after
// IDOK read the text back. Any text is accepted, an empty one too.
//
// The text stays the server's text: line feeds are kept as they are (nothing becomes CR LF); a
// script written with CR LF line ends keeps them; OK on an untouched edit gives back exactly the
// text that was set.

#include "platform/ui/dialog.h"

#include <string>

class QLabel;
class QPlainTextEdit;

class CEditHookDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 210;
    static constexpr int kDescriptionLabel = 1048;
    static constexpr int kHookEdit = 1039;
    /// The edit's font size in points.
    static constexpr int kFontPointSize = 9;

    CEditHookDlg();

    /// The window caption: the hook's label.
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    /// One line of the label per line feed in `description`.
    void SetDescription(std::string description) { description_ = std::move(description); }
    void SetText(std::string text) { text_ = std::move(text); }
    /// The text set, or after IDOK the edit's whole text.
    const std::string& GetText() const { return text_; }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string caption_;
    std::string description_;
    std::string text_;
    bool crLfLineEnds_ = false;
    // The selection kept while the edit does not have the focus (anchor and cursor position).
    int selectionAnchor_ = 0;
    int selectionPosition_ = 0;
    QLabel* descriptionLabel_;
    QPlainTextEdit* edit_;
};
