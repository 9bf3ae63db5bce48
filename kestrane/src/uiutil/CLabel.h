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
    // A 1-pixel frame in this colour around the label (the graphs' legend and marker captions).
    void SetFrameColor(ColorRef colour, bool redraw);
    void ShowFrame(bool shown, bool redraw);

    ColorRef BkColor() const { return background_; }
    ColorRef TextColor() const { return textColour_; }
    ColorRef SwatchColor() const { return swatch_; }
    bool IsSwatchShown() const { return swatchShown_ != 0; }
    bool IsFrameShown() const { return frameShown_; }
    ColorRef FrameColor() const { return frame_; }
    // Whether the whole text fits the text rectangle as last laid out.
    bool TextFits() const;
    int HorzAlignment() const { return align_; }
    const QFont& LabelFont() const { return font_; }
    // How often the label asked to be repainted.
    int RepaintRequests() const { return repaintRequests_; }

    // The width layouts are asked for in place of the text's (0: the text's); the label may still shrink.
    void SetPreferredWidth(int width);
    // The whole text's width: layouts give a label room for its text before they cut it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Invalidate();
    QRect TextRect() const;
    // The whole text as the tooltip while it does not fit, none while it does.
    void UpdateTip();

    ColorRef background_;
    ColorRef textColour_;
    ColorRef swatch_ = 0;
    ColorRef frame_ = 0;
    bool frameShown_ = false;
    QFont font_;
    QString text_;
    int align_ = kCentre;
    int swatchShown_ = 0;
    int repaintRequests_ = 0;
    int preferredWidth_ = 0;
};

// Highlight preset: these colours, bold, height 12, right-aligned.
void SetLabelHighlightStyle(CLabel& label, ColorRef text, ColorRef background);
// Normal preset: these colours, not bold, height 12, left-aligned.
void SetLabelNormalStyle(CLabel& label, ColorRef text, ColorRef background);
