#pragma once

// "Customize Repositories URL": the prefix under which repositories are served, either none,
// "/svn" or "/" and a name of the administrator's. The caller sets the current prefix, runs the
// dialog and reads the new prefix after IDOK; a refused name keeps the dialog open.

#include "platform/ui/dialog.h"

#include <QLineEdit>
#include <QRadioButton>

#include <string>

class CCustomizeRepoURLDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 290;
    static constexpr int kEmptyRadio = 1214;
    static constexpr int kDefaultRadio = 1215;
    static constexpr int kCustomRadio = 1216;
    static constexpr int kCustomEdit = 1082;

    CCustomizeRepoURLDlg();

    /// Before the run: the prefix in use ("", "/svn" or "/name").
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    /// After IDOK: the chosen prefix; otherwise what SetPrefix gave.
    const std::string& GetPrefix() const { return prefix_; }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    std::string prefix_;
    QRadioButton* empty_;
    QRadioButton* default_;
    QRadioButton* custom_;
    QLineEdit* name_;
};
