/*
 * Runs the property panel of a plot over time. BuildGrid places the sweep time, RBW and trigger
 * delay items among the base class's categories, and UpdateItem fills them with ranges and values
 * that PvtControlRules works out from the settings. Edits of sweep time and delay go back through
 * the same rules, which return the command to send to the graph. Other ids fall through to
 * CGraphControl.
 */
#include "kestrane/src/plots/CPlotControlPvT.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/PvtControlRules.h"
#include "platform/propgrid/PropertyGrid.h"

namespace plots {

using P = PvtControlRules;

CPlotControlPvT::CPlotControlPvT(CGraphWnd& graph, QWidget* parent) : CGraphControl(graph, parent)
{
    refLevelFromBand_ = true;
}

// The cast has no runtime check, so settings_ must really be a CPlotSettingsPvT.
CPlotSettingsPvT& CPlotControlPvT::Pvt() { return static_cast<CPlotSettingsPvT&>(settings_); }

void CPlotControlPvT::BuildGrid()
{
    AddFrequencyCategory();
    auto* sweep = grid_->AddCategory(std::make_unique<CPropGridItem>(ids::kSweepTimeItem));
    sweepTime_ = sweep->AddChildItem(MakeSpin(ids::kSweepTimeItem, 3, panel::kSweepTime));
    sweepTime_->SetLimitReason(LoadResString(ids::kSweepTimeLimit));
    AddScaleCategory();
    auto* resolution = grid_->AddCategory(std::make_unique<CPropGridItem>(ids::kResolutionCategory));
    rbw_ = resolution->AddChildItem(MakeSpin(ids::kRbwItem, 2, panel::kRbw));
    // The delay item sits in the base class's trigger category, so a refresh of kTrigger has to
    // cover it as well.
    triggerDelay_ = AddTriggerCategory()->AddChildItem(MakeSpin(ids::kTriggerDelayItem, 3, panel::kTriggerDelay));
    AddTraceCategories();
    AddMarkerCategory(3);
}

void CPlotControlPvT::RefreshGrid()
{
    for (int id : {panel::kBand, panel::kFreqMode, panel::kSweepTime, panel::kScale, panel::kRbw, panel::kTrigger,
                   panel::kTraceOn0, panel::kMarkers})
        UpdateItem(id, false);
}

bool CPlotControlPvT::UpdateItem(int id, bool notify)
{
    CPlotSettingsPvT& s = Pvt();
    switch (id) {
    case panel::kSweepTime: {
        const SpinValue v = P::SweepTime(s, graph_.Env().RadioResolutionUnit());
        Show(sweepTime_, v.min, v.max, v.value, notify);
        return true;
    }
    case panel::kRbw: {
        GraphBand band;
        const GraphBands* bands = graph_.Env().Bands();
        // With no band table, or a band id it does not hold, the rule gets 0 as the highest
        // resolution.
        const bool known = bands && bands->FindBand(s.GetBandId(), band);
        const SpinValue v = P::Rbw(s, known ? band.maxResolutionHz : 0);
        // Notify stays off here whatever the caller passed.
        Show(rbw_, v.min, v.max, v.value, false);
        return true;
    }
    // The delay is filled here and the rest by the base class, which is why RefreshGrid does not
    // list kTriggerDelay.
    case panel::kTrigger:
        UpdateItem(panel::kTriggerDelay, notify);
        return CGraphControl::UpdateItem(id, notify);
    case panel::kTriggerType:
        CGraphControl::UpdateItem(id, notify);
        // The delay can be edited only for trigger types that the rules allow.
        triggerDelay_->SetReadOnly(!P::TriggerItemsEditable(s.GetTriggerType()));
        return true;
    case panel::kTriggerDelay: {
        const SpinValue v = P::TriggerDelay(s);
        Show(triggerDelay_, v.min, v.max, v.value, notify);
        return true;
    }
    case panel::kMarkerPos: {
        if (!markerPos_)
            return false;
        // The caption follows the marker type: 0 shows the position text, any other type the
        // relative one.
        markerPos_->SetCaption(s.GetMarkerType() != 0 ? ids::kMarkerRelativeItem : ids::kMarkerPositionItem);
        const SpinValue v = P::MarkerPosition(s);
        Show(markerPos_, v.min, v.max, v.value, notify);
        return true;
    }
    default: return CGraphControl::UpdateItem(id, notify);
    }
}

bool CPlotControlPvT::OnItemValueChanged(std::uintptr_t code, CPropGridItem* item)
{
    if (!item)
        return false;
    CPlotSettingsPvT& s = Pvt();
    const int id = item->GetID();
    if (code != controls::kPgnValueChanged)
        return CGraphControl::OnItemValueChanged(code, item);
    switch (id) {
    case panel::kTriggerType: {
        // The base class handles the edit before the type is read back; reading it first would set
        // the delay's read-only state from the old type.
        const bool handled = CGraphControl::OnItemValueChanged(code, item);
        triggerDelay_->SetReadOnly(!P::TriggerItemsEditable(s.GetTriggerType()));
        UpdateItem(panel::kMarkerPos, true);
        return handled;
    }
    case panel::kSweepTime:
    case panel::kTriggerDelay: {
        const int command = P::NumberEdited(s, id, NumberOf(item));
        // Command 0 ends the edit: nothing is refreshed or sent.
        if (command == 0)
            return false;
        // A new sweep time also refills the delay and marker items, before the graph gets the
        // command; a delay edit refreshes neither.
        if (id == panel::kSweepTime) {
            UpdateItem(panel::kTriggerDelay, true);
            UpdateItem(panel::kMarkers, true);
        }
        Send(command);
        return true;
    }
    default: return CGraphControl::OnItemValueChanged(code, item);
    }
}

} // namespace plots
