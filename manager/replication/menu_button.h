#pragma once

// A push button that opens a drop-down menu: it draws a small down arrow after its caption and,
// when clicked, pops its menu up below itself, left-aligned with it. The chosen command goes to
// the handler the owner installed, as any other command of the owner's window would.

#include <QPushButton>
#include <QString>

#include <functional>
#include <vector>

/// One entry of a drop-down or context menu built in code: a command id (also the action's
/// ControlId) and its text with "&" marking the access key.
struct MenuCommand {
    int id = 0;
    QString text;
    /// Shown in bold as the menu's default entry.
    bool isDefault = false;
};

class CMenuButton final : public QPushButton {
public:
    /// `caption` keeps the trailing blanks that reserve room for the arrow ("A&dd...   ");
    /// `menu` is the popup shown by a click. `id` is the button's ControlId.
    CMenuButton(int id, const QString& caption, std::vector<MenuCommand> menu, QWidget* parent);

    /// Called with the id of the chosen entry; nothing is called when the menu was dismissed.
    void OnCommand(std::function<void(int command)> handler) { handler_ = std::move(handler); }

    /// Pops the menu up as a click does; returns the chosen command (0 when none). The handler
    /// has already run when this returns.
    int ShowMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MenuCommand> menu_;
    std::function<void(int)> handler_;
};

/// Pops up a menu of `commands` at `globalPos` through the modal runner and returns the chosen
/// command id, 0 when the menu was dismissed.
int RunCommandMenu(QWidget* owner, const std::vector<MenuCommand>& commands, const QPoint& globalPos);
