#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlg.h"

#include <QPointer>

#include "kestrane/src/controls/CToolCtrl.h"

namespace platform {
class TimerScheduler;
}

// The five marker tools over the value (highest peak, next higher, next lower, next left, next
// right), repeating while held. A tool click reports kPgnMarkerTool0 + the tool's index.
class CPropGridDlgTools : public CPropGridDlg {
public:
    static constexpr int kToolCount = 5;

    explicit CPropGridDlgTools(platform::propgrid::PropertyGridItem* followed = nullptr);

    void SetReadOnly(bool readOnly);
    bool IsEnabled() const { return enabled_; }
    CToolCtrl* GetToolCtrl() const { return tools_; }

protected:
    void OnInitDialog() override;
    void LayoutControls() override;
    void customEvent(QEvent* event) override;

private:
    QPointer<CToolCtrl> tools_;
    bool enabled_ = true;
};
