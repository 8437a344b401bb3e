#pragma once

// A static text or link with a system icon drawn at its top-left corner; the text starts beside
// the icon (the icon's width plus a quarter of it further right).

#include <QLabel>
#include <QPixmap>

namespace platform {

class CFrameIcon : public QLabel {
public:
    explicit CFrameIcon(QWidget* parent = nullptr);
    explicit CFrameIcon(const QString& text, QWidget* parent = nullptr);

    /// `kind`: 1 application, 2 error, 3 question, 4 warning, 5 information; `size`: 0 = 16,
    /// 1 = 32, 2 = 64, 3 = 128 pixels square. Any other kind or size, or an icon that cannot be
    /// loaded, leaves the control without an icon (and without the space for one).
    void SetIcon(int kind, int size);
    bool HasIcon() const { return !icon_.isNull(); }
    /// The icon's size; empty without one.
    QSize IconSize() const { return icon_.isNull() ? QSize() : icon_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap icon_;
};

} // namespace platform
