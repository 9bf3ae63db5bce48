/*
 * Covers a value with a strip of five tool buttons and turns its click messages into listener
 * calls. OnInitDialog sets the strip up in steps: metrics, then Init, then the buttons with their
 * enabled state. Clicks come back to this widget as a custom event, which customEvent translates
 * into a code for the item.
 */
#include "kestrane/src/controls/propgrid/CPropGridDlgTools.h"

#include "kestrane/src/controls/CToolCtrl.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"
#include "kestrane/src/core/ResourceIds.h"
#include "platform/propgrid/PropertyGrid.h"
#include "platform/ui/WindowMessage.h"

CPropGridDlgTools::CPropGridDlgTools(platform::propgrid::PropertyGridItem* followed) : CPropGridDlg(followed) {
    SetPaintsBackground(false);
}

void CPropGridDlgTools::OnInitDialog() {
    // Create stores the grid before it calls OnInitDialog, so the grid's scheduler can be fetched
    // here.
    platform::TimerScheduler* scheduler = GetGrid() ? GetGrid()->GetTimerScheduler() : nullptr;
    tools_ = new CToolCtrl(this, scheduler);
    tools_->setObjectName(QString::number(controls::kIdTools));
    tools_->SetButtonMetrics(18, 17, 1, 2);
    static constexpr std::uint32_t kTips[kToolCount] = {res::kIdsMarkerToolHighestPeak, res::kIdsMarkerToolHigherPeak,
                                                        res::kIdsMarkerToolLowerPeak, res::kIdsMarkerToolLeftPeak,
                                                        res::kIdsMarkerToolRightPeak};
    tools_->Init(res::kIdbMarkerTools, res::kIdbMarkerToolsDisabled, kToolCount, kTips, false,
                 controls::kMarkerToolsClicked, true);
    const int images[kToolCount] = {0, 1, 2, 3, 4};
    const bool enabled[kToolCount] = {enabled_, enabled_, enabled_, enabled_, enabled_};
    tools_->AddButtons(kToolCount, images, enabled);
}

void CPropGridDlgTools::LayoutControls() {
    if (tools_) tools_->setGeometry(rect());
}

void CPropGridDlgTools::customEvent(QEvent* event) {
    platform::WindowMessage* m = platform::WindowMessage::Cast(event, controls::kMarkerToolsClicked);
    if (!m) return;
    // The message carries the tool's index, so tool 2 is reported as kPgnMarkerTool0 + 2.
    if (listener_) listener_->OnDlgButton(static_cast<std::uint32_t>(controls::kPgnMarkerTool0 + m->WParam()));
    m->SetResult(1);
}

void CPropGridDlgTools::SetReadOnly(bool readOnly) {
    // Stored even before the strip exists, because OnInitDialog gives the new buttons their state
    // from enabled_.
    enabled_ = !readOnly;
    if (!tools_) return;
    for (int i = 0; i < kToolCount; ++i) tools_->EnableButton(i, enabled_);
}
