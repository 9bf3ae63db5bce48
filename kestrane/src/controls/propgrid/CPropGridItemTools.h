#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgTools.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"

// An item whose value area holds the five marker tools; a tool click reports 32898 + its index.
class CPropGridItemTools : public CPropGridItem, public CPropGridDlgListener {
public:
    explicit CPropGridItemTools(std::uint32_t captionId, bool followItem = false);
    explicit CPropGridItemTools(const std::wstring& caption, bool followItem = false);
    ~CPropGridItemTools() override;

    CPropGridDlgTools* GetDialog() const { return dialog_; }

    bool OnDrawItemValue(QPainter& painter, const QRect& valueRect) override;
    void OnPlaceValue(const QRect* valueRect) override;
    QWidget* GetValueWidget() override;
    void SetReadOnly(bool readOnly) override;
    void OnDlgButton(std::uint32_t code) override;

private:
    QPointer<CPropGridDlgTools> dialog_;
};
