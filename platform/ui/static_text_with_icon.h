#pragma once

// A static text with an icon at its left edge: the icon at the top, or vertically centred with
// SetCenterImage; the text starts 4 pixels right of the icon and is drawn on a transparent
// background. Alignment and word wrap are the label's own (alignment(), wordWrap()).

#include <QLabel>
#include <QPixmap>

namespace platform {

// Standard icon ids.
inline constexpr int IDI_APPLICATION = 32512;
inline constexpr int IDI_HAND = 32513;
inline constexpr int IDI_QUESTION = 32514;
inline constexpr int IDI_EXCLAMATION = 32515;
inline constexpr int IDI_ASTERISK = 32516;
inline constexpr int IDI_ERROR = IDI_HAND;
inline constexpr int IDI_WARNING = IDI_EXCLAMATION;
inline constexpr int IDI_INFORMATION = IDI_ASTERISK;

class CStaticTextWithIcon : public QLabel {
public:
    explicit CStaticTextWithIcon(QWidget* parent = nullptr);
    explicit CStaticTextWithIcon(const QString& text, QWidget* parent = nullptr);

    /// A standard icon (IDI_*) at width x height pixels; another id leaves the control without
    /// an icon.
    void SetIcon(int standardIconId, int width, int height);
    /// Any icon at width x height pixels (a null icon removes it).
    void SetIcon(const QIcon& icon, int width, int height);
    bool HasIcon() const { return !icon_.isNull(); }

    /// Centres the icon vertically and draws the text as one vertically centred line.
    void SetCenterImage(bool center);
    /// Elides a text that does not fit (one line): Qt::ElideRight at the end or the last word,
    /// Qt::ElideMiddle for paths; Qt::ElideNone (the default) wraps or clips.
    void SetEllipsis(Qt::TextElideMode mode);
    /// Without prefix handling "&" is drawn as it is; with it (the default) "&x" underlines x.
    void SetNoPrefix(bool noPrefix);

    /// Where the text is drawn, in widget coordinates.
    QRect TextRect() const;
    /// Where the icon is drawn; empty without one.
    QRect IconRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int TextFlags() const;

    QPixmap icon_;
    bool centerImage_ = false;
    bool noPrefix_ = false;
    Qt::TextElideMode ellipsis_ = Qt::ElideNone;
};

} // namespace platform
