#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"

#include <QPointer>

// An item whose value area an editor (Dialog, a CPropGridDlg) covers: the editor exists from the
// item's construction, is made and placed on the row whenever the grid lays out, takes the item's
// read-only state, and reports its clicks to the item as its listener.
template <class Dialog>
class CPropGridDlgItem : public CPropGridItem, public CPropGridDlgListener {
public:
    ~CPropGridDlgItem() override { delete dialog_.data(); }

    Dialog* GetDialog() const { return dialog_; }

    bool OnDrawItemValue(QPainter&, const QRect&) override { return true; }
    void OnPlaceValue(const QRect* valueRect) override { dialog_->PlaceOn(*this, valueRect); }
    QWidget* GetValueWidget() override { return dialog_ && dialog_->IsInitialised() ? dialog_.data() : nullptr; }
    void SetReadOnly(bool readOnly) override {
        CPropGridItem::SetReadOnly(readOnly);
        dialog_->SetReadOnly(readOnly);
    }

protected:
    // dialog: made with new; the item owns it.
    CPropGridDlgItem(const std::wstring& caption, Dialog* dialog) : CPropGridItem(caption), dialog_(dialog) {
        SetFlags(0); // nothing to type: the editor takes the input
        dialog_->SetListener(this);
    }

    QPointer<Dialog> dialog_;
};
