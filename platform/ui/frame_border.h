#pragma once

// A static text with a flat one-pixel border around it; the text sits inside the border.

#include <QLabel>

namespace platform {

class CFrameBorder : public QLabel {
public:
    explicit CFrameBorder(QWidget* parent = nullptr);
    explicit CFrameBorder(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform
