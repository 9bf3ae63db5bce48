#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <string>

// A group box with its own caption font and colours and three frame styles (etched, raised, flat),
// its caption left, right or centred in a gap of the top line.
class CSxGroupBox : public QWidget {
public:
    // buttonStyle bits 0x300 give the alignment (as a group box's style would); exStyle bit 0x40 or
    // 0x80 hides the caption.
    explicit CSxGroupBox(const std::wstring& caption, QWidget* parent = nullptr, unsigned buttonStyle = 0,
                         unsigned exStyle = 0);

    // An invalid colour selects the default (system) colour of that line.
    void SetBorderColors(const QColor& shadow, const QColor& highlight, bool redraw);
    void GetBorderColors(QColor& shadow, QColor& highlight) const;
    void SetTextColor(const QColor& colour, bool redraw);
    // Null gives the default caption font.
    void SetCaptionFont(const QFont* font);
    void SetCaption(const std::wstring& caption, bool redraw);
    const std::wstring& GetCaption() const { return caption_; }
    // 256 left, 512 right, 768 centre; anything else left.
    void SetAlignment(int alignment);
    int GetAlignment() const { return alignment_; }
    void SetCaptionOffsets(int margin, int lift);
    // 11 etched, 12 raised, 0x8000 flat; anything else etched.
    void SetBoxStyle(int style);
    int GetBoxStyle() const { return style_; }
    void SetLineWidth(int width, bool redraw);

    static QFont DefaultCaptionFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::wstring caption_;
    QColor shadow_;
    QColor highlight_;
    QColor text_{0, 0, 0};
    QFont captionFont_;
    bool hideCaption_ = false;
    int lineWidth_ = 1;
    int alignment_;
    int margin_ = 8;
    int lift_ = 0;
    int style_;
};
