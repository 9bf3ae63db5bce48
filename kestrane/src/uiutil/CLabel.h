#pragma once

#include "kestrane/src/uiutil/UiColors.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>

// A text label of the graph windows and the device finder: its own colours, font size and weight,
// alignment, an optional colour swatch, and the full text as a tooltip while it does not fit.
class CLabel : public QWidget {
    Q_OBJECT
public:
    enum HorzAlign { kCentre = 0, kLeft = 1, kRight = 2 };

    explicit CLabel(QWidget* parent = nullptr);

    // An equal text changes nothing (no repaint).
    void SetText(const QString& text);
    // 0 gives the empty text.
    void SetTextId(std::uint32_t id);
    void ClearText();
    QString GetText() const { return text_; }
    void SetFontSize(int height, bool redraw);
    void SetBold(bool bold, bool redraw);
    void SetBkColor(ColorRef colour, bool redraw);
    void SetTextColor(ColorRef colour, bool redraw);
    // Shows the swatch in this colour.
    void SetSwatchColor(ColorRef colour, bool redraw);
    void ShowSwatch(int shown, bool redraw);
    // 1 left, 2 right, anything else centred.
    void SetHorzAlign(int align);

    ColorRef BkColor() const { return background_; }
    ColorRef TextColor() const { return textColour_; }
    ColorRef SwatchColor() const { return swatch_; }
    bool IsSwatchShown() const { return swatchShown_ != 0; }
    int HorzAlignment() const { return align_; }
    const QFont& LabelFont() const { return font_; }
    // How often the label asked to be repainted.
    int RepaintRequests() const { return repaintRequests_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Invalidate();

    ColorRef background_;
    ColorRef textColour_;
    ColorRef swatch_ = 0;
    QFont font_;
    QString text_;
    int align_ = kCentre;
    int swatchShown_ = 0;
    int repaintRequests_ = 0;
};

// Highlight preset: these colours, bold, height 12, right-aligned.
void SetLabelHighlightStyle(CLabel& label, ColorRef text, ColorRef background);
// Normal preset: these colours, not bold, height 12, left-aligned.
void SetLabelNormalStyle(CLabel& label, ColorRef text, ColorRef background);
