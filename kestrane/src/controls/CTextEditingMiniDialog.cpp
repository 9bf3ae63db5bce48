/*
 * Runs one in-place edit. Create places the frame over the parent and focuses the line edit, the
 * event filter turns Enter, Esc or loss of focus into Finish, and Finish settles the result,
 * notifies the parent and schedules deletion.
 */
#include "kestrane/src/controls/CTextEditingMiniDialog.h"

#include "platform/ui/WindowMessage.h"

#include <QKeyEvent>
#include <QLineEdit>

CTextEditingMiniDialog::CTextEditingMiniDialog(std::uint32_t notifyMessage, const QRect& placement,
                                               std::uintptr_t notifyWParam, std::wstring text)
    : notifyMessage_(notifyMessage), placement_(placement), notifyWParam_(notifyWParam), text_(std::move(text)),
      edit_(new QLineEdit(this)) {
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    edit_->setFrame(false);
    edit_->setObjectName(QString::number(kEditId));
    edit_->installEventFilter(this);
}

void CTextEditingMiniDialog::Create(QWidget* parent) {
    notify_ = parent;
    setParent(parent);
    setGeometry(placement_);
    edit_->setText(QString::fromStdWString(text_));
    edit_->selectAll();
    show();
    raise();
    edit_->setFocus(Qt::OtherFocusReason);
}

void CTextEditingMiniDialog::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The one pixel inset keeps the box frame visible around the edit.
    edit_->setGeometry(rect().adjusted(1, 1, -1, -1));
}

bool CTextEditingMiniDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Finish(true);
                return true;
            }
            if (key == Qt::Key_Escape) {
                Finish(false);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Falls through to the base filter, so the line edit still handles its own focus loss.
            Finish(true);
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CTextEditingMiniDialog::Finish(bool accepted) {
    // Hiding the editor, or the parent's handler, can take the focus away and call this again; the
    // flag keeps that to one notification.
    if (finished_) return;
    finished_ = true;
    if (accepted && accepted_) {
        text_ = edit_->text().toStdWString();
    } else {
        accepted_ = false; // the text keeps what it was given
    }
    // The text and result must be settled by now, since the parent reads them while handling this
    // message.
    platform::SendWindowMessage(notify_.data(), notifyMessage_, notifyWParam_, reinterpret_cast<std::intptr_t>(this));
    hide();
    // Deletion waits because this runs inside an event of the child edit.
    deleteLater();
}
