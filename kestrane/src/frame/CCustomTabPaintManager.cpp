/*
 * Measures and paints the tabs of one QTabBar as a proxy style set on that bar. Install creates
 * the manager, gives it to the bar and lets it watch the bar's events; Qt then calls
 * sizeFromContents for the space of a tab and drawControl for its shape and label. Both work on
 * captions without mnemonic marks, split by TabCaptionRules, so what is measured is also what is
 * drawn. Elements other than tabs go on to QProxyStyle.
 */
#include "kestrane/src/frame/CCustomTabPaintManager.h"

#include "kestrane/src/frame/CXTPCustomMenuBar.h"
#include "kestrane/src/frame/TabCaptionRules.h"
#include "kestrane/src/uiutil/UIUtilities.h"
#include "kestrane/src/uiutil/WindowUtilities.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionTab>
#include <QTabBar>

#include <algorithm>
#include <initializer_list>

namespace {

// A start point followed by steps from the previous point.
QPolygon Steps(QPoint start, std::initializer_list<QPoint> steps) {
    // From (10, 20) the steps (0, -5) and (-3, 0) give the points (10, 20), (10, 15) and (7, 15).
    // Relative steps let an outline be written in terms of the tab's width and height.
    QPolygon polygon;
    polygon << start;
    for (const QPoint& step : steps) {
        start += step;
        polygon << start;
    }
    return polygon;
}

// Drops each mark and copies the character after it, so "A&&B &View" gives "A&B View". A single
// "&" at the very end marks nothing and is kept.
QString WithoutMnemonics(QString text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i; // "&x" shows x, "&&" shows &
        out += text[i];
    }
    return out;
}

} // namespace

CCustomTabPaintManager::CCustomTabPaintManager(bool smallScreen) : smallScreen_(smallScreen) {}

CCustomTabPaintManager* CCustomTabPaintManager::Install(QTabBar* bar) {
    auto* manager = new CCustomTabPaintManager(IsSmallScreen());
    // QWidget::setStyle does not take ownership, so the parent is what deletes the manager
    // together with the bar.
    manager->setParent(bar);
    bar->setStyle(manager);
    bar->setIconSize(QSize(kIconSize, kIconSize));
    bar->setElideMode(Qt::ElideNone); // the manager cuts captions itself
    // Without this the bar could stretch the tabs beyond the length that sizeFromContents gives.
    bar->setExpanding(false);
    // Makes Qt paint the palette's Window brush, which is where FillHeader puts the gradient.
    bar->setAutoFillBackground(true);
    bar->installEventFilter(manager);
    // The filter acts only on a later resize or show, so the header is filled once now.
    FillHeader(*bar);
    return manager;
}

// The header behind the tabs continues the menu bar's gradient: it spans the main window's width
// and ends at the header's right edge.
void CCustomTabPaintManager::FillHeader(QTabBar& bar) {
    // With a window 1000 wide and a bar 600 wide the gradient runs from -400 to 600, and the bar
    // shows its last 600 pixels. The maximum keeps the start from lying right of 0 when the bar is
    // wider than the window.
    const int span = std::max(bar.window()->width(), bar.width());
    QPalette palette = bar.palette();
    palette.setBrush(QPalette::Window, CXTPCustomMenuBar::HeaderGradient(bar.width() - span, bar.width()));
    bar.setPalette(palette);
}

bool CCustomTabPaintManager::eventFilter(QObject* watched, QEvent* event) {
    // FillHeader sets a palette, which raises neither of these two events, so the filter does not
    // set itself off again. The event is still passed on.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && qobject_cast<QTabBar*>(watched))
        FillHeader(*static_cast<QTabBar*>(watched));
    return QProxyStyle::eventFilter(watched, event);
}

QString CCustomTabPaintManager::CaptionOf(const QTabBar& bar, int index) { return WithoutMnemonics(bar.tabText(index)); }

QFont CCustomTabPaintManager::BoldFont(const QWidget* widget) const {
    QFont bold = widget ? widget->font() : QFont();
    bold.setBold(true);
    return bold;
}

QSize CCustomTabPaintManager::CaptionSize(const QString& caption, const QWidget* widget) const {
    const TabCaptionRules::Lines lines = TabCaptionRules::Split(caption.toStdWString());
    const QFontMetrics bold(BoldFont(widget));
    // A caption without two lines is measured unbroken, even if DrawContent may wrap it later.
    if (!lines.twoLines) return {bold.horizontalAdvance(caption), bold.height()};
    const QFontMetrics normal(widget ? widget->font() : QFont());
    // The name below is measured as well, so that it is cut only when the tab cannot grow.
    return {std::max(bold.horizontalAdvance(QString::fromStdWString(lines.upper)),
                     normal.horizontalAdvance(QString::fromStdWString(lines.lower))),
            bold.height() + normal.height()};
}

QSize CCustomTabPaintManager::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                               const QWidget* widget) const {
    const auto* bar = qobject_cast<const QTabBar*>(widget);
    if (type != CT_TabBarTab || !bar) return QProxyStyle::sizeFromContents(type, option, size, widget);
    // Every tab as long as the one with the widest caption.
    int widest = 0, tallest = 0;
    // Qt asks for each tab separately and passes a size of its own, which is not used for tabs.
    // Going through all captions on every request gives each tab the same answer.
    for (int i = 0; i < bar->count(); ++i) {
        const QSize caption = CaptionSize(CaptionOf(*bar, i), widget);
        widest = std::max(widest, caption.width());
        tallest = std::max(tallest, caption.height());
    }
    const TabCaptionRules::Margins m = TabCaptionRules::ButtonMargins(smallScreen_);
    const int length = TabCaptionRules::TabLength(widest, kIconSize, true, m, 0, 0) +
                       TabCaptionRules::CaptionEndSpace(smallScreen_);
    // The icon sets the least height: a caption 20 high with margins of 2 and 2 gives 24 + 2 + 2 +
    // 6 = 34.
    return {length, std::max(tallest, kIconSize) + m.top + m.bottom + 6};
}

void CCustomTabPaintManager::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                         const QWidget* widget) const {
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    const auto* bar = qobject_cast<const QTabBar*>(widget);
    if (!tab || !bar || (element != CE_TabBarTab && element != CE_TabBarTabShape && element != CE_TabBarTabLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool selected = (tab->state & State_Selected) != 0;
    const bool first = tab->position == QStyleOptionTab::Beginning || tab->position == QStyleOptionTab::OnlyOneTab;
    // The caption is read from the bar so that it matches the measured one; an option without a
    // tab index has only its own text.
    const QString caption = tab->tabIndex >= 0 ? CaptionOf(*bar, tab->tabIndex) : WithoutMnemonics(tab->text);
    painter->save();
    // CE_TabBarTab passes both tests and paints shape and label; the two narrower elements paint
    // one part each. The shape goes first, as the label lies on it.
    if (element != CE_TabBarTabLabel) DrawShape(*painter, tab->rect, selected, first);
    if (element != CE_TabBarTabShape) DrawContent(*painter, tab->rect, tab->icon, caption, widget);
    painter->restore();
}

void CCustomTabPaintManager::DrawShape(QPainter& p, const QRect& rect, bool selected, bool first) const {
    const QRect r = rect.adjusted(0, 0, 0, -1);
    const int w = r.width(), h = r.height(), b = r.bottom(), right = r.right();
    const bool slanted = !smallScreen_ && !(first && !selected);
    // Both outlines start at the lower right and run up, left and down. With r at 0, 0 and 100 by
    // 30, the slanted face goes (98, 29), (98, 1), (3, 1), (-24, 28): its foot lies left of the
    // tab's own rectangle.
    const QPolygon face = slanted ? Steps({right - 1, b}, {{0, 2 - h}, {5 - w, 0}, {3 - h, h - 3}})
                                  : Steps({right - 1, b}, {{0, 2 - h}, {3 - w, 0}, {0, h - 3}});
    // The face: a vertical gradient from the theme colour lightened towards white down to itself.
    const QColor c = ToQColor(GetThemeColor(selected ? 1 : 0));
    QLinearGradient gradient(0, r.top(), 0, b);
    gradient.setColorAt(0, ToQColor(BlendColors(GetThemeColor(selected ? 1 : 0), MakeRgb(255, 255, 255), 300)));
    gradient.setColorAt(1, c);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPolygon(face);
    const QColor outline = selected ? QColor(0, 24, 134) : QColor(128, 128, 128);
    const QColor highlight = selected ? Qt::white : QColor(255, 255, 255, 160);
    const QColor inner = selected ? Qt::white : QColor(255, 255, 255, 200);
    p.setBrush(Qt::NoBrush);
    p.setPen(outline);
    p.drawPolyline(slanted ? Steps({right, b - 1}, {{0, 3 - h}, {-2, -2}, {9 - w, 0}, {-5, 2}, {3 - h, h - 3}, {-2, 0}})
                           : Steps({right, b - 1}, {{0, 3 - h}, {-2, -2}, {5 - w, 0}, {-2, 2}, {0, h - 3}, {-2, 0}}));
    p.setPen(highlight);
    p.drawPolyline(Steps({right - 1, b - 1}, {{0, 3 - h}, {-2, -2}}));
    p.setPen(inner);
    p.drawPolyline(slanted ? Steps({right - 3, r.top() + 1}, {{9 - w, 0}, {-5, 3}, {4 - h, h - 4}})
                           : Steps({right - 3, r.top() + 1}, {{7 - w, 0}, {-2, 3}, {0, h - 4}}));
    // The selected tab merges with the view below it.
    if (selected) {
        p.setPen(c);
        // For the same 100 by 30 tab the line runs from x = -26 to x = 100, which covers the
        // slanted foot too.
        p.drawLine(r.left() - (h - 4), b, r.left() - (h - 4) + w + h - 4, b);
    }
}

void CCustomTabPaintManager::DrawContent(QPainter& p, const QRect& rect, const QIcon& icon, const QString& caption,
                                         const QWidget* widget) const {
    const TabCaptionRules::Margins m = TabCaptionRules::ButtonMargins(smallScreen_);
    int left = rect.left() + m.left + 6;
    if (!icon.isNull() && kIconSize < rect.width()) {
        const QRect iconRect(left - 1, rect.top() + (rect.height() - kIconSize) / 2, kIconSize, kIconSize);
        icon.paint(&p, iconRect);
        left += kIconSize + 2;
    }
    // A negative right margin counts as 0, so it cannot push the text into the end space.
    const int right = rect.right() - TabCaptionRules::CaptionEndSpace(smallScreen_) - std::max(m.right, 0);
    // On a very narrow tab the width stops at 0 instead of turning negative.
    const QRect text(left, rect.top() + m.top, std::max(right - left, 0), rect.height() - m.top - m.bottom);
    const TabCaptionRules::Lines lines = TabCaptionRules::Split(caption.toStdWString());
    p.setPen(widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black));
    const QFont bold = BoldFont(widget);
    p.setFont(bold);
    if (!lines.twoLines) {
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | (lines.wordBreak ? Qt::TextWordWrap : Qt::TextSingleLine);
        // A caption that may wrap and is too wide is passed whole, so that drawText can break it.
        // Otherwise it is cut with an ellipsis; elidedText returns a text that fits unchanged.
        const QString shown = lines.wordBreak && QFontMetrics(bold).horizontalAdvance(caption) > text.width()
                                  ? caption
                                  : QFontMetrics(bold).elidedText(caption, Qt::ElideRight, text.width());
        p.drawText(text, flags, shown);
        return;
    }
    // The view's name in the upper half, the file's below it in the normal font.
    const QSize size = CaptionSize(caption, widget);
    // The two lines are centred as one block: 30 pixels of text in a height of 40 start 5 below
    // the top.
    const int top = text.top() + (text.height() - size.height()) / 2;
    const QFontMetrics boldMetrics(bold);
    p.drawText(QRect(text.left(), top, text.width(), boldMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               boldMetrics.elidedText(QString::fromStdWString(lines.upper), Qt::ElideRight, text.width()));
    const QFont normal = widget ? widget->font() : QFont();
    p.setFont(normal);
    const QFontMetrics normalMetrics(normal);
    p.drawText(QRect(text.left(), top + boldMetrics.height(), text.width(), normalMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               normalMetrics.elidedText(QString::fromStdWString(lines.lower), Qt::ElideRight, text.width()));
}
