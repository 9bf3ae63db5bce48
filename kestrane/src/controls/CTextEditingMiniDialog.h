#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <string>

class QLineEdit;

// A borderless text editor laid over a cell of its parent. Enter or leaving the editor accepts the
// text, Esc cancels; either way the parent is sent the notify message (wParam as given, lParam this
// editor), reads GetText() and IsAccepted() while handling it, and the editor then goes away by
// itself. Made with new; once Create() has run it deletes itself.
class CTextEditingMiniDialog : public QFrame {
public:
    static constexpr int kEditId = 1111;

    // placement: in the parent's pixels.
    CTextEditingMiniDialog(std::uint32_t notifyMessage, const QRect& placement, std::uintptr_t notifyWParam,
                           std::wstring text);

    // Shows the editor over the parent and puts the keyboard into it.
    void Create(QWidget* parent);

    const std::wstring& GetText() const { return text_; }
    bool IsAccepted() const { return accepted_; }
    QLineEdit* GetEdit() const { return edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Finish(bool accepted);

    std::uint32_t notifyMessage_;
    QRect placement_;
    std::uintptr_t notifyWParam_;
    std::wstring text_;
    bool accepted_ = true;
    bool finished_ = false;
    QPointer<QWidget> notify_;
    QLineEdit* edit_;
};
