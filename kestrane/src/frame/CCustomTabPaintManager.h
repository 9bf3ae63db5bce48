#pragma once

#include <QProxyStyle>

class QTabBar;

// The look of the view tabs: equal-length tabs with a 24-pixel icon, a caption of one or two lines
// (TabCaptionRules), and faces filled with a gradient of the theme colour, slanted on their left
// edge (plain on a small screen and for the first tab while it is not selected).
class CCustomTabPaintManager : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int kIconSize = 24;

    // Takes over the look of that tab bar; the bar owns the manager.
    static CCustomTabPaintManager* Install(QTabBar* bar);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

    // The text a tab shows and measures: its caption without the mnemonic marks.
    static QString CaptionOf(const QTabBar& bar, int index);
    // The caption's size: the wider line, and two lines' height when it has two.
    QSize CaptionSize(const QString& caption, const QWidget* widget) const;

protected:
    // Keeps the header's gradient lined up with the menu bar's as the bar changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CCustomTabPaintManager(bool smallScreen);
    static void FillHeader(QTabBar& bar);
    QFont BoldFont(const QWidget* widget) const;
    void DrawShape(QPainter& p, const QRect& rect, bool selected, bool first) const;
    void DrawContent(QPainter& p, const QRect& rect, const QIcon& icon, const QString& caption,
                     const QWidget* widget) const;

    bool smallScreen_;
};
