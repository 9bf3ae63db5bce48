/*
 * Runs a graph's control panel: a property grid whose rows show the graph's settings and write the
 * user's edits back to them. Refreshes go from the settings through UpdateItem to the rows, while
 * edits arrive as grid notifications in customEvent and pass through OnItemValueChanged to the
 * rule classes, which change the settings and often pick the command that Send gives to the graph.
 * The frequency rows take their limits from target_, which the band refresh binds, so a new band
 * or mode has to go through that refresh or BandChosen before those rows are shown again. The grid
 * owns the rows and the panel keeps plain pointers to them, null for rows it lacks. When the
 * monitored bands change or a replay is prepared, the rows are thrown away and built again.
 */
#include "kestrane/src/plots/CGraphControl.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCheck.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"
#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"
#include "kestrane/src/controls/propgrid/CPropGridItemTools.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/GraphControlRules.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/PvtControlRules.h"
#include "kestrane/src/plots/TriggerSettings.h"
#include "kestrane/src/uiutil/UiText.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "platform/propgrid/PropertyGrid.h"
#include "platform/propgrid/PropertyGridDrawItem.h"
#include "platform/ui/WindowMessage.h"

#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

#include <memory>

namespace plots {
namespace {

using R = GraphControlRules;
using B = BandChannelRules;

// Also set as the grid theme's background, so that an open editor has the same colour as the row
// around it.
const QColor kRowColour(201, 215, 228);
const QColor kGreyed(198, 193, 187); // read-only text, and the selected caption while the grid has no focus

} // namespace

// The range and number given here are only placeholders. Show replaces them from the settings at
// the first refresh of the row, so the id has to be one that UpdateItem or its helpers handle.
std::unique_ptr<CPropGridItemEditSpin> CGraphControl::MakeSpin(std::uint32_t caption, int unitKind, int id)
{
    auto item = std::make_unique<CPropGridItemEditSpin>(caption, unitKind, 0.0, 100.0, 50.0, 1.0);
    item->SetID(id);
    return item;
}

// Only the empty grid is made here. The rows come with Initialise, so until then the item pointers
// have nothing to point to.
CGraphControl::CGraphControl(CGraphWnd& graph, QWidget* parent)
    : QWidget(parent), graph_(graph), settings_(graph.GetSettings())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    grid_ = new platform::propgrid::PropertyGrid(this);
    // As owner, this widget receives the grid's notifications in customEvent.
    grid_->SetOwner(this);
    grid_->SetDividerPos(0.35);
    // The grid then asks for each row with kPgnDrawItem, and DrawItem paints it.
    grid_->SetOwnerDrawRows(true);
    // The value editors sit flush in the rows the panel draws.
    platform::propgrid::PropertyGridTheme theme = grid_->GetTheme();
    theme.background = kRowColour;
    grid_->SetTheme(theme);
    categoryFont_ = font();
    categoryFont_.setPixelSize(13);
    categoryFont_.setBold(true);
    grid_->SetCategoryFont(categoryFont_);
    layout->addWidget(grid_);
}

CGraphControl::~CGraphControl() = default;

// Called once the panel is constructed. The band keys are noted before the rows are built, so that
// OnRunningStarted can later tell whether the grid still matches the monitored bands.
void CGraphControl::Initialise()
{
    builtBands_ = MonitoredBandKeys();
    BuildGrid();
    grid_->SetRowHeight(23);
    // Values pulled into their ranges while the grid fills take effect with one restart.
    graph_.SetRestartLock(true);
    // A refresh is not a pure read: the band row sends kRestartAll each time it is refreshed, and
    // rules may store corrected values. That is why the lock has to surround this call.
    RefreshGrid();
    graph_.SetRestartLock(false);
    // Sent only after the lock is released, as the one restart for everything the refresh changed.
    Send(cmd::kRestartAll);
}

// The order of the mode texts must agree with R::ModeToIndex and R::IndexToMode. The stored
// channel mode is 2 in either case, but its place in the list is 2 when start/stop is offered and
// 1 when it is not, so both conversions are given startStopOffered_.
void CGraphControl::AddFrequencyCategory(bool offerStartStop)
{
    startStopOffered_ = offerStartStop;
    std::vector<std::wstring> modes{LoadResString(ids::kCentreSpanMode)};
    if (offerStartStop)
        modes.push_back(LoadResString(ids::kStartStopMode));
    modes.push_back(LoadResString(ids::kChannelMode));
    freqMode_ = grid_->AddCategory(std::make_unique<CPropGridItemCombo>(ids::kFrequencyCategory, 0, modes));
    freqMode_->SetID(panel::kFreqMode);
    // The list stays empty here; the band refresh fills it with bands, or with bands and channels
    // in channel mode.
    band_ = freqMode_->AddChildItem(std::make_unique<CPropGridItem>(ids::kBandItem));
    band_->SetID(panel::kBand);
    band_->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    // These two rows serve each of the modes. UpdateFrequencyItem changes their captions, steps
    // and limits, so their ids say first and second rather than centre and span.
    firstFreq_ = freqMode_->AddChildItem(MakeSpin(ids::kCentreItem, 2, panel::kFirstFreq));
    secondFreq_ = freqMode_->AddChildItem(MakeSpin(ids::kSpanItem, 2, panel::kSecondFreq));
}

// The category's button comes back as kPgnButton1 with the id kScale, which OnItemValueChanged
// turns into an automatic scaling followed by a refresh of both rows.
void CGraphControl::AddScaleCategory()
{
    auto* category = grid_->AddCategory(
        std::make_unique<CPropGridItemButton>(ids::kScaleCategory, ids::kAutoButton, true, false));
    category->SetID(panel::kScale);
    refLevel_ = category->AddChildItem(MakeSpin(ids::kRefLevelItem, 4, panel::kRefLevel));
    vScale_ = category->AddChildItem(MakeSpin(ids::kVScaleItem, 5, panel::kVScale));
}

// Adds one category per trace, four at most, because captions, row ids and pointer slots are laid
// out in runs of four. Trace r gets the ids kTraceOn0 + r and kTraceType0 + r, and handlers
// recover the row by subtracting the base again. Slots of traces that do not exist stay null.
void CGraphControl::AddTraceCategories(bool withTypeItems, bool withColourButtons)
{
    for (int r = 0; r < settings_.GetTraceCount() && r < 4; ++r) {
        const auto caption = static_cast<std::uint32_t>(res::kIdsTraceCaption1 + r);
        auto* item = grid_->AddCategory(
            withColourButtons ? std::make_unique<CPropGridItemOnOffClr>(caption, ids::kOn, ids::kTraceOff, ids::kColourButton)
                              : std::make_unique<CPropGridItemOnOffClr>(caption, ids::kOn, ids::kTraceOff));
        item->SetID(panel::kTraceOn0 + r);
        traceOn_[static_cast<std::size_t>(r)] = item;
        // typePanel_ has to be set before this runs, otherwise the type rows are left out even
        // when asked for.
        if (withTypeItems && typePanel_) {
            auto* type = item->AddChildItem(std::make_unique<CPropGridItem>(ids::kTraceTypeItem));
            type->SetID(panel::kTraceType0 + r);
            type->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
            traceType_[static_cast<std::size_t>(r)] = type;
        }
    }
}

void CGraphControl::AddChannelIdentifierCategory()
{
    channelId_ = grid_->AddCategory(
        std::make_unique<CPropGridItemOnOffClr>(ids::kChannelIdCategory, ids::kOn, ids::kTraceOff));
    channelId_->SetID(panel::kChannelId);
    channelGroup_ = channelId_->AddChildItem(std::make_unique<CPropGridItem>(ids::kChannelGroupItem));
    channelGroup_->SetID(panel::kChannelGroup);
    channelGroup_->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    // Settings without a channel-power trace get no such row, so code that uses the pointer has to
    // test it first.
    if (settings_.HasChannelPowerTrace()) {
        channelPowerTrace_ = channelId_->AddChildItem(std::make_unique<CPropGridItem>(ids::kChannelPowerTraceItem));
        channelPowerTrace_->SetID(panel::kChannelPowerTrace);
        channelPowerTrace_->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    }
}

void CGraphControl::AddToolTipCategory()
{
    toolTip_ = grid_->AddCategory(std::make_unique<CPropGridItemOnOffClr>(ids::kToolTipCategory, ids::kOn, ids::kTraceOff));
    toolTip_->SetID(panel::kToolTip);
}

// Returns the category so that the caller can add further rows to it. The rows only respond when
// the settings object is also a TriggerSettings; otherwise UpdateTriggerItem and TriggerEdited
// return false.
CPropGridItemButton* CGraphControl::AddTriggerCategory()
{
    trigger_ = grid_->AddCategory(
        std::make_unique<CPropGridItemButton>(ids::kTriggerCategory, ids::kTriggerRearm, true, false));
    trigger_->SetID(panel::kTrigger);
    triggerType_ = trigger_->AddChildItem(std::make_unique<CPropGridItem>(ids::kTriggerTypeItem));
    triggerType_->SetID(panel::kTriggerType);
    triggerType_->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    triggerLevel_ = trigger_->AddChildItem(MakeSpin(ids::kTriggerLevelItem, 4, panel::kTriggerLevel));
    return trigger_;
}

bool CGraphControl::UpdateTriggerItem(int id, bool notify)
{
    // Trigger settings are an optional side of the graph's settings, found by a cast at run time.
    // Graphs without them, or panels without the category, leave here.
    const auto* s = dynamic_cast<const TriggerSettings*>(&settings_);
    if (!trigger_ || !s)
        return false;
    switch (id) {
    case panel::kTrigger:
        UpdateItem(panel::kTriggerType, notify);
        UpdateItem(panel::kTriggerLevel, notify);
        return true;
    // The type decides more than its own row: it also sets whether the level can be edited and the
    // text and state of the category's button. A change of trigger state therefore shows on the
    // button only after this row is refreshed.
    case panel::kTriggerType: {
        // The list is emptied first, since each refresh appends the three texts again.
        triggerType_->GetConstraints().clear();
        for (int type = 0; type < 3; ++type)
            triggerType_->GetConstraints().push_back(LoadResString(PvtControlRules::TriggerTypeText(type)));
        triggerType_->SetValue(PvtControlRules::TriggerTypeText(s->GetTriggerType()));
        triggerLevel_->SetReadOnly(!PvtControlRules::TriggerItemsEditable(s->GetTriggerType()));
        const TriggerButton button = PvtControlRules::Button(s->GetTriggerType(), s->GetTriggerState());
        trigger_->SetButtonTexts(button.textId, 0);
        trigger_->EnableButtons(button.enabled);
        return true;
    }
    case panel::kTriggerLevel: {
        const SpinValue v = PvtControlRules::TriggerLevel(*s);
        Show(triggerLevel_, v.min, v.max, v.value, notify);
        return true;
    }
    default: return false;
    }
}

// Handles what the user does in the trigger rows. The result tells the grid whether the
// notification was dealt with; a level edit for which the rules return no command gives false.
bool CGraphControl::TriggerEdited(std::uintptr_t code, CPropGridItem* item)
{
    auto* s = dynamic_cast<TriggerSettings*>(&settings_);
    const int id = item->GetID();
    if (!trigger_ || !s)
        return false;
    if (code == controls::kPgnButton1 && id == panel::kTrigger) {
        Send(cmd::kRearm);
        return true;
    }
    if (code != controls::kPgnValueChanged)
        return false;
    if (id == panel::kTriggerType) {
        // The type is found by comparing texts. The search begins at 1 because 0 is already the
        // result when nothing matches: the third text gives 2, the first or an unknown one gives
        // 0.
        int type = 0;
        for (int t = 1; t < 3; ++t)
            if (item->GetValue() == LoadResString(PvtControlRules::TriggerTypeText(t)))
                type = t;
        // The button is off from the moment a type is chosen. The next refresh of the type row
        // sets it again from the type and the trigger state.
        trigger_->EnableButtons(false);
        // The rules store the type and return the command, so the settings already hold the new
        // type when the command is sent.
        const int command = PvtControlRules::TriggerTypeChosen(*s, type);
        triggerLevel_->SetReadOnly(!PvtControlRules::TriggerItemsEditable(type));
        Send(command);
        return true;
    }
    if (id == panel::kTriggerLevel) {
        const auto* edit = dynamic_cast<const CPropGridItemEdit*>(item);
        const int command = PvtControlRules::TriggerLevelEdited(*s, edit ? static_cast<float>(edit->GetNumber()) : 0.f);
        Send(command);
        return command != 0;
    }
    return false;
}

// Reads the on state from the row but the trace type from the settings. Callers must therefore
// have switched the row, and stored a new type, before calling it. A row outside 0 to 3 is
// ignored, and without typePanel_ the button is disabled.
void CGraphControl::EnableColourButton(int row)
{
    auto* item = row >= 0 && row < 4 ? traceOn_[static_cast<std::size_t>(row)] : nullptr;
    const CPlotTraceSettings* t = settings_.GetTraceSettings(row);
    if (item && t)
        item->EnableColorButton(typePanel_ && TraceTypeRules::ColourButtonEnabled(*typePanel_, item->IsOn(), t->GetTraceType()));
}

// Runs before the notification is handled, so the view counts as modified even if the handler then
// returns false. Codes outside 1 to 5 leave the mark alone, and so does a graph without a host.
void CGraphControl::SetViewModified(std::uintptr_t code)
{
    if (code >= 1 && code <= 5 && graph_.Host())
        graph_.Host()->SetModified(true);
}

// A thresholdKind of 0 leaves out both the marker tools and the peak threshold. The tools row gets
// no id because its clicks are told apart by their notification codes.
void CGraphControl::AddMarkerCategory(int positionKind, int thresholdKind)
{
    markers_ = grid_->AddCategory(std::make_unique<CPropGridItemOnOffClr>(ids::kMarkersCategory, ids::kOn, ids::kTraceOff));
    markers_->SetID(panel::kMarkers);
    markerType_ = markers_->AddChildItem(std::make_unique<CPropGridItem>(ids::kMarkerTypeItem));
    markerType_->SetID(panel::kMarkerType);
    markerType_->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    // With a single trace there is nothing to choose, so markerTrace_ stays null and its refresh
    // does nothing.
    if (settings_.GetTraceCount() > 1) {
        markerTrace_ = markers_->AddChildItem(std::make_unique<CPropGridItem>(ids::kMarkerTraceItem));
        markerTrace_->SetID(panel::kMarkerTrace);
        markerTrace_->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    }
    markerPos_ = markers_->AddChildItem(MakeSpin(ids::kMarkerPositionItem, positionKind, panel::kMarkerPos));
    // Every spin step moves the marker at once.
    markerPos_->SetAlwaysNotify(true);
    if (thresholdKind != 0) {
        markerTools_ = markers_->AddChildItem(std::make_unique<CPropGridItemTools>(ids::kMarkerToolsItem));
        peakThreshold_ = markers_->AddChildItem(MakeSpin(ids::kPeakThresholdItem, thresholdKind, panel::kPeakThreshold));
    }
}

// The check and the RBW row are made together, so code that has tested autoCouple_ may use
// rbwItem_ without a test of its own.
void CGraphControl::AddResolutionCategory()
{
    autoCouple_ = grid_->AddCategory(std::make_unique<CPropGridItemCheck>(ids::kResolutionCategory, ids::kAutoCoupleCheck, true));
    autoCouple_->SetID(panel::kAutoCouple);
    rbwItem_ = autoCouple_->AddChildItem(MakeSpin(ids::kRbwItem, 2, panel::kRbw));
}

// A name's position in the result is the trace's row. Handlers rely on this when they turn a
// chosen text back into a row.
std::vector<std::wstring> CGraphControl::TraceNames() const
{
    std::vector<std::wstring> names;
    for (int r = 0; r < settings_.GetTraceCount(); ++r)
        names.push_back(LoadResString(r < 4 ? static_cast<std::uint32_t>(res::kIdsTraceCaption1 + r) : ids::kTraceWord));
    return names;
}

// The rules bind target_ to the chosen band or channel first, because the frequency refresh below
// takes its limits from it. The level, the channel groups and the marker position depend on the
// new range too, so they are refreshed before the graph restarts.
void CGraphControl::BandChosen(const std::wstring& name)
{
    if (const GraphBands* bands = graph_.Env().Bands())
        B::Chosen(settings_, *bands, name, target_);
    for (int id : {panel::kFreqMode, panel::kRefLevel, panel::kChannelId, panel::kMarkerPos})
        UpdateItem(id, true);
    Send(cmd::kRestartAll);
}

// A stored mode of 1 counts only on panels that offer it. Elsewhere such settings are shown and
// edited as centre and span.
bool CGraphControl::StartStopMode() const { return startStopOffered_ && settings_.GetFreqMode() == 1; }

// The rules return the width before rounding, and it is fitted to the RBW here. Without a band
// catalogue the result is 0, which leaves the span row no room above zero.
std::int64_t CGraphControl::ChannelMaxSpan() const
{
    const GraphBands* bands = graph_.Env().Bands();
    return bands ? RoundToNearestMultiple(B::ChannelMaxSpan(settings_, *bands, target_), settings_.GetRBW()) : 0;
}

// Both rows are missing on panels built with a thresholdKind of 0.
void CGraphControl::SetMarkerItemsReadOnly(bool readOnly)
{
    if (markerTools_)
        markerTools_->SetReadOnly(readOnly);
    if (peakThreshold_)
        peakThreshold_->SetReadOnly(readOnly);
}

// Clearing the grid destroys the rows, so each pointer to one must be set to null here, including
// those added later. Refreshes and handlers take a non-null pointer as proof that the row exists,
// and a rebuild need not create the same rows again.
void CGraphControl::ResetGrid()
{
    grid_->ResetContent();
    grid_->SetRowHeight(23);
    freqMode_ = nullptr;
    band_ = channelGroup_ = markerType_ = markerTrace_ = channelPowerTrace_ = triggerType_ = nullptr;
    firstFreq_ = secondFreq_ = refLevel_ = vScale_ = triggerLevel_ = markerPos_ = peakThreshold_ = rbwItem_ = nullptr;
    traceOn_ = {};
    traceType_ = {};
    channelId_ = toolTip_ = markers_ = nullptr;
    trigger_ = nullptr;
    markerTools_ = nullptr;
    autoCouple_ = nullptr;
}

void CGraphControl::OnSessionStateChanged(int oldState, int newState)
{
    // Not rebuilt inside the state machine's notification: from the panel's own queue.
    if (oldState == 1 && newState == 3)
        platform::PostWindowMessage(QPointer<QObject>(this), static_cast<std::uint32_t>(cmd::kPrepareReplay));
}

// The grid is rebuilt only if the monitored bands differ from those it was built for. The message
// is posted, so the rebuild happens later in customEvent and not within this call.
void CGraphControl::OnRunningStarted()
{
    if (MonitoredBandKeys() != builtBands_)
        platform::PostWindowMessage(QPointer<QObject>(this), static_cast<std::uint32_t>(cmd::kPrepareReplay));
}

// Each key joins id, start and end: a band A from 100 to 200 gives A/100/200, and moving its end
// to 250 gives a different key. Other band properties, such as the name, do not count as a change.
// The order of the bands does, because the lists are compared element by element.
std::vector<std::wstring> CGraphControl::MonitoredBandKeys() const
{
    std::vector<std::wstring> keys;
    if (const GraphBands* bands = graph_.Env().Bands())
        for (const GraphBand& b : bands->MonitoredBands())
            keys.push_back(b.id + L"/" + std::to_wstring(b.startHz) + L"/" + std::to_wstring(b.endHz));
    return keys;
}

// The keys are renewed along with the rows, otherwise OnRunningStarted would ask for another
// rebuild at the next start. ResetGrid has to come before BuildGrid, which would otherwise add a
// second set of rows to the old one.
void CGraphControl::PrepareForReplay()
{
    static const LogHandle log("bv.cons.charts");
    logDebug(log, L"Prepare control grid for replay action!");
    builtBands_ = MonitoredBandKeys();
    ResetGrid();
    BuildGrid();
    RefreshGrid();
}

// Accepts a null item, so refreshes shared by different panels need not know which rows a panel
// has.
void CGraphControl::Show(CPropGridItemEdit* item, std::int64_t min, std::int64_t max, std::int64_t value, bool notify)
{
    if (item)
        item->SetRangeAndNumber(min, max, value, notify);
}

// The single entry for refreshing a row from the settings. Category ids also refresh rows below
// them by calling back in here, so a new dependency must not lead round to the row it started
// from. An id that no branch knows gives false.
bool CGraphControl::UpdateItem(int id, bool notify)
{
    // Trace rows use runs of four ids, so they are tested as ranges before the switch.
    if ((id >= panel::kTraceOn0 && id < panel::kTraceOn0 + 4) || (id >= panel::kTraceType0 && id < panel::kTraceType0 + 4))
        return UpdateTraceItem(id, notify);
    if (id == panel::kTrigger || id == panel::kTriggerType || id == panel::kTriggerLevel)
        return UpdateTriggerItem(id, notify);
    switch (id) {
    case panel::kFreqMode:
    case panel::kBand:
        return UpdateFrequencyItem(id, notify);
    case panel::kChannelId:
    case panel::kChannelGroup:
    case panel::kChannelPowerTrace:
        return UpdateChannelItem(id, notify);
    case panel::kMarkers:
    case panel::kMarkerTrace:
    case panel::kMarkerType:
    case panel::kMarkerPos:
        return UpdateMarkerItem(id, notify);
    case panel::kScale:
        UpdateItem(panel::kRefLevel, notify);
        UpdateItem(panel::kVScale, notify);
        return true;
    case panel::kRefLevel: {
        // The limits come either from the settings' band or from the general rules. The band
        // version also stores a level it had to pull in, so this refresh can change the settings.
        const SpinValue v = refLevelFromBand_ ? B::RefLevel(settings_, graph_.Env().Bands()) : R::RefLevel(settings_);
        Show(refLevel_, v.min, v.max, v.value, notify);
        return true;
    }
    case panel::kVScale: {
        const SpinValue v = R::VScale(settings_);
        Show(vScale_, v.min, v.max, v.value, notify);
        return true;
    }
    case panel::kPeakThreshold:
        Show(peakThreshold_, 0, 10, settings_.GetPeakThreshold(), notify);
        return true;
    case panel::kAutoCouple:
        if (autoCouple_) {
            autoCouple_->SetCheck(settings_.GetAutoCouple());
            // While the RBW is coupled it is set automatically, so the row can only be read.
            rbwItem_->SetReadOnly(settings_.GetAutoCouple());
        }
        UpdateItem(panel::kRbw, notify);
        return true;
    case panel::kRbw: {
        const SpinValue v = R::Rbw(settings_, graph_.Env().RadioResolutionUnit());
        // The caller's notify is deliberately not passed on; the RBW is shown with notification
        // off whatever was asked.
        Show(rbwItem_, v.min, v.max, v.value, false);
        return true;
    }
    case panel::kToolTip:
        if (toolTip_)
            toolTip_->SetOn(settings_.GetHoverToolTipOn());
        return true;
    default:
        return false;
    }
}

// The first on/off id stands for the whole group: kTraceOn0 refreshes the type rows and each
// trace's switch, while kTraceOn0 + 2 refreshes the third switch alone.
bool CGraphControl::UpdateTraceItem(int id, bool notify)
{
    if (id >= panel::kTraceOn0 && id < panel::kTraceOn0 + 4) {
        if (id == panel::kTraceOn0)
            UpdateItem(panel::kTraceType0, notify);
        for (int r = 0; r < settings_.GetTraceCount() && r < 4; ++r)
            if (auto* item = traceOn_[static_cast<std::size_t>(r)]; item && (id == panel::kTraceOn0 || id == panel::kTraceOn0 + r)) {
                // The switch is set before the colour button, whose state is worked out from it.
                item->SetOn(settings_.GetTraceSettings(r)->IsOn());
                EnableColourButton(r);
            }
        return true;
    }
    // Whichever of the four type ids is given, the type rows of all the shown traces are refilled,
    // since they share one list of texts.
    if (id >= panel::kTraceType0 && id < panel::kTraceType0 + 4) {
        if (!typePanel_)
            return false;
        const TraceTypeList& list = TraceTypeRules::For(*typePanel_);
        for (int r = 0; r < settings_.GetTraceCount() && r < 4; ++r)
            if (CPropGridItem* item = traceType_[static_cast<std::size_t>(r)]) {
                item->GetConstraints().clear();
                for (std::uint32_t text : list.texts)
                    item->GetConstraints().push_back(LoadResString(text));
                item->SetValue(TraceTypeRules::TextOf(*typePanel_, settings_.GetTraceSettings(r)->GetTraceType()));
            }
        return true;
    }
    return false;
}

// The frequency mode with its two frequency items, and the band.
bool CGraphControl::UpdateFrequencyItem(int id, bool notify)
{
    switch (id) {
    case panel::kFreqMode: {
        if (!firstFreq_)
            return false;
        // These limits are as current as the last band refresh or band choice, which is where
        // target_ is bound.
        const std::int64_t lo = target_.startHz, hi = target_.endHz;
        const std::int64_t rbw = std::max<std::int64_t>(settings_.GetRBW(), 1);
        const std::int64_t centre = settings_.GetCenterFreq();
        if (StartStopMode()) {
            firstFreq_->SetCaption(ids::kStartItem);
            secondFreq_->SetCaption(ids::kStopItem);
            firstFreq_->SetMinStep(rbw);
            secondFreq_->SetMinStep(rbw);
            Show(firstFreq_, lo, hi, settings_.GetStartFreq(), notify);
            Show(secondFreq_, lo, hi, settings_.GetStopFreq(), notify);
        } else {
            const bool channel = settings_.GetFreqMode() == 2;
            firstFreq_->SetCaption(ids::kCentreItem);
            secondFreq_->SetCaption(ids::kSpanItem);
            // The steps keep both edges of the range moving by whole RBWs. With an RBW of 30000,
            // widening the span by 60000 moves each edge by 30000, and moving one edge by 30000
            // shifts the centre by 15000.
            firstFreq_->SetMinStep(rbw / 2);
            secondFreq_->SetMinStep(2 * rbw);
            // In channel mode the lower and upper limits are both the centre, which pins it to the
            // channel. Only the span can vary, up to what the band leaves around that centre.
            Show(firstFreq_, channel ? centre : lo, channel ? centre : hi, centre, notify);
            Show(secondFreq_, 0, channel ? ChannelMaxSpan() : hi - lo, settings_.GetFreqSpan(), notify);
        }
        freqMode_->SetCurSel(R::ModeToIndex(settings_.GetFreqMode(), startStopOffered_));
        return false;
    }
    case panel::kBand: {
        const GraphBands* bands = graph_.Env().Bands();
        if (!band_ || !bands)
            return false;
        // Refresh can change the settings as well as target_, for instance when it falls back from
        // a band that is no longer monitored. The rows that depend on them are therefore refreshed
        // afterwards, and the frequency rows take their new limits at the end.
        const BandItem item = B::Refresh(settings_, *bands, target_);
        if (item.adjusted && graph_.Host())
            graph_.Host()->ScheduleAdjustNotice();
        band_->SetCaption(item.channelMode ? ids::kChannelItem : ids::kBandItem);
        // The centre belongs to the chosen channel in this mode, so it is changed by choosing
        // another channel.
        firstFreq_->SetReadOnly(item.channelMode);
        band_->GetConstraints() = item.names;
        band_->SetValue(item.value);
        for (int id : {panel::kRefLevel, panel::kChannelId, panel::kMarkerPos})
            UpdateItem(id, true);
        Send(cmd::kRestartAll);
        UpdateItem(panel::kFreqMode, true);
        return true;
    }
    default:
        return false;
    }
}

// The channel identifier, its group and the channel-power trace.
bool CGraphControl::UpdateChannelItem(int id, bool notify)
{
    switch (id) {
    case panel::kChannelId:
        if (!channelId_)
            return false;
        // The stored state is shown first because the group refresh that follows can switch the
        // row off and lock it. In the opposite order a locked category could appear switched on.
        channelId_->SetOn(settings_.GetChannelIdentifierOn());
        UpdateItem(panel::kChannelGroup, notify);
        UpdateItem(panel::kChannelPowerTrace, notify);
        return true;
    case panel::kChannelGroup: {
        const GraphBands* bands = graph_.Env().Bands();
        if (!channelGroup_ || !bands)
            return false;
        const ChannelGroupItem groups = B::ChannelGroups(settings_, *bands);
        channelGroup_->GetConstraints() = groups.names;
        channelGroup_->SetValue(groups.value);
        // No group in the band, or too wide a span: the category is off and locked.
        if (!groups.enabled)
            channelId_->SetOn(false);
        channelId_->LockOnOff(!groups.enabled);
        channelGroup_->SetReadOnly(!groups.enabled);
        if (channelPowerTrace_)
            channelPowerTrace_->SetReadOnly(!groups.enabled);
        // ChannelGroups may have replaced a stored group that the band does not contain, so the
        // graph is told whenever the identifier is on in the settings.
        if (settings_.GetChannelIdentifierOn())
            Send(cmd::kChannelIdChanged);
        return true;
    }
    case panel::kChannelPowerTrace:
        if (channelPowerTrace_) {
            const std::vector<std::wstring> names = TraceNames();
            const int row = settings_.GetChannelPowerTraceIndex();
            // The list starts with the entry for no trace, so it is one longer than the names:
            // with two traces it has three entries, and row 1 is the third. A stored row of -1, or
            // one beyond the traces, shows as none.
            channelPowerTrace_->GetConstraints() = {LoadResString(ids::kNone)};
            channelPowerTrace_->GetConstraints().insert(channelPowerTrace_->GetConstraints().end(), names.begin(), names.end());
            channelPowerTrace_->SetValue(row >= 0 && row < static_cast<int>(names.size())
                                             ? names[static_cast<std::size_t>(row)] : LoadResString(ids::kNone));
        }
        return true;
    default:
        return false;
    }
}

// The markers' category.
bool CGraphControl::UpdateMarkerItem(int id, bool notify)
{
    switch (id) {
    case panel::kMarkers:
        UpdateItem(panel::kMarkerType, notify);
        UpdateItem(panel::kMarkerTrace, notify);
        UpdateItem(panel::kMarkerPos, notify);
        if (markers_)
            markers_->SetOn(settings_.GetMarkerOn());
        // The tools and the threshold are of use only with markers on, so they follow the stored
        // state here and the switch itself when the user flips it.
        SetMarkerItemsReadOnly(!settings_.GetMarkerOn());
        UpdateItem(panel::kPeakThreshold, false);
        return true;
    case panel::kMarkerTrace:
        if (markerTrace_) {
            const std::vector<std::wstring> names = TraceNames();
            const int row = settings_.GetMarkerTraceIndex();
            markerTrace_->GetConstraints() = names;
            // There is no entry for no trace in this list. A stored row outside the names leaves
            // the shown value as it was.
            if (row >= 0 && row < static_cast<int>(names.size()))
                markerTrace_->SetValue(names[static_cast<std::size_t>(row)]);
        }
        return true;
    case panel::kMarkerType:
        if (markerType_) {
            markerType_->GetConstraints() = {LoadResString(ids::kMarkerAbsolute), LoadResString(ids::kMarkerRelative)};
            markerType_->SetValue(settings_.GetMarkerType() != 0 ? ids::kMarkerRelative : ids::kMarkerAbsolute);
        }
        return true;
    case panel::kMarkerPos: {
        if (!markerPos_)
            return false;
        // The type changes both the caption and what the position means, which is why choosing a
        // type also refreshes this row.
        markerPos_->SetCaption(settings_.GetMarkerType() != 0 ? ids::kMarkerRelativeItem : ids::kMarkerPositionItem);
        const SpinValue v = R::MarkerPosition(settings_);
        Show(markerPos_, v.min, v.max, v.value, notify);
        return true;
    }
    default:
        return false;
    }
}

// The fraction is cut off, not rounded: 12.9 becomes 12. An item that is not a number editor gives
// 0.
std::int64_t CGraphControl::NumberOf(const CPropGridItem* item)
{
    const auto* edit = dynamic_cast<const CPropGridItemEdit*>(item);
    return edit ? static_cast<std::int64_t>(edit->GetNumber()) : 0;
}

// The rules return 0 when there is nothing for the graph to do, so their result can be passed here
// untested.
void CGraphControl::Send(int command, int row)
{
    if (command != 0)
        graph_.ExecuteCommand(command, row);
}

// Turns a notification into changed settings and a command. The result goes back to the grid
// through customEvent. Trigger rows branch off first, whatever the code, because they have a
// handler of their own.
bool CGraphControl::OnItemValueChanged(std::uintptr_t code, CPropGridItem* item)
{
    if (!item)
        return false;
    const int id = item->GetID();
    if (id == panel::kTrigger || id == panel::kTriggerType || id == panel::kTriggerLevel)
        return TriggerEdited(code, item);
    if (code == controls::kPgnValueChanged) {
        switch (id) {
        case panel::kFirstFreq:
        case panel::kSecondFreq:
            // FrequencyEdited returns false when the edit left the range as it was, and then the
            // graph is not restarted.
            if (!FrequencyEdited(id, NumberOf(item)))
                return false;
            Send(cmd::kRestartAll);
            return true;
        case panel::kChannelGroup:
            if (const GraphBands* bands = graph_.Env().Bands())
                Send(B::ChannelGroupChosen(settings_, *bands, item->GetValue()));
            return true;
        case panel::kBand:
            BandChosen(item->GetValue());
            return true;
        case panel::kMarkerType:
            // Only the absolute text is compared; a different value counts as relative.
            Send(R::MarkerTypeChosen(settings_, item->GetValue() != LoadResString(ids::kMarkerAbsolute)));
            UpdateItem(panel::kMarkerPos, true);
            return true;
        case panel::kMarkerTrace:
        case panel::kChannelPowerTrace: {
            const std::vector<std::wstring> names = TraceNames();
            // The row stays -1 if the text is not a trace name. For the marker's trace that keeps
            // the stored row, while for the channel-power trace -1 is itself stored and means
            // none.
            int row = -1;
            for (std::size_t r = 0; r < names.size(); ++r)
                if (names[r] == item->GetValue())
                    row = static_cast<int>(r);
            if (id == panel::kMarkerTrace) {
                if (row >= 0)
                    settings_.SetMarkerTraceIndex(row);
                Send(cmd::kMarkerTrace);
            } else {
                settings_.SetChannelPowerTraceIndex(row);
                // With the identifier off, the new trace is stored without telling the graph.
                if (channelId_ && channelId_->IsOn())
                    Send(cmd::kChannelIdChanged);
            }
            return true;
        }
        default: {
            if (id >= panel::kTraceType0 && id < panel::kTraceType0 + settings_.GetTraceCount() && typePanel_) {
                const int row = id - panel::kTraceType0;
                // The type is stored before the colour button is updated, since the button depends
                // on it, and only this trace's row is restarted.
                settings_.GetTraceSettings(row)->SetTraceType(
                    static_cast<std::int16_t>(TraceTypeRules::TypeOf(*typePanel_, item->GetValue())));
                EnableColourButton(row);
                Send(cmd::kRestartRow, row);
                return true;
            }
            // The remaining number rows share one rule function that tells them apart by id. It
            // returns 0 when there is nothing to carry out, and the notification then counts as
            // not handled.
            const int command = R::NumberEdited(settings_, id, NumberOf(item));
            Send(command);
            return command != 0;
        }
        }
    }
    if (code == controls::kPgnStateChanged && id == panel::kFreqMode && freqMode_) {
        // The mode has to be stored before the refreshes, because the band refresh reads it to
        // decide between a band and a channel.
        settings_.SetFreqMode(R::IndexToMode(freqMode_->GetCurSel(), startStopOffered_));
        // The band refresh binds the band or channel of the new mode and restarts the graph.
        for (int refreshed : {panel::kBand, panel::kFreqMode, panel::kMarkerPos})
            UpdateItem(refreshed, true);
        return true;
    }
    if (code == controls::kPgnStateChanged && id == panel::kAutoCouple && autoCouple_) {
        rbwItem_->SetReadOnly(autoCouple_->GetCheck());
        int row = 0;
        Send(R::Switched(settings_, id, autoCouple_->GetCheck(), false, row));
        return true;
    }
    if (code == controls::kPgnStateChanged) {
        auto* onOff = dynamic_cast<CPropGridItemOnOffClr*>(item);
        if (!onOff)
            return false;
        if (id >= panel::kTraceOn0 && id < panel::kTraceOn0 + 4)
            EnableColourButton(id - panel::kTraceOn0);
        if (id == panel::kMarkers)
            SetMarkerItemsReadOnly(!onOff->IsOn());
        // Switched fills in the row its command applies to; for switches that belong to no trace
        // the initial 0 remains a harmless default to pass on.
        int row = 0;
        const int command = R::Switched(settings_, id, onOff->IsOn(), false, row);
        Send(command, row);
        return command != 0;
    }
    if (code == controls::kPgnButton1 && id == panel::kScale) {
        // Sent before the refresh, so that the two rows are then read from the settings after the
        // command.
        Send(cmd::kAutoScale);
        UpdateItem(panel::kScale, true);
        return true;
    }
    if (code == controls::kPgnButton1 && id >= panel::kTraceOn0 && id < panel::kTraceOn0 + settings_.GetTraceCount()) {
        // The command takes the trace's row counted from 0, so the button on the second trace
        // sends 1.
        Send(cmd::kDropRow, id - panel::kTraceOn0);
        return true;
    }
    // The marker tools, in the order of their commands.
    if (code >= controls::kPgnMarkerTool0 && code < controls::kPgnMarkerTool0 + 5)
        Send(cmd::kHighestPeak + static_cast<int>(code - controls::kPgnMarkerTool0));
    // Marker tools end here as well: their command has been sent by now, the third tool giving
    // kHighestPeak + 2, but the result is still false.
    return false;
}

// Works out a new centre and span from one edited number and stores them. The caller restarts the
// graph only when this returns true.
bool CGraphControl::FrequencyEdited(int id, std::int64_t number)
{
    const std::int64_t lo = target_.startHz, hi = target_.endHz;
    // Starting from the stored values means that whatever a branch below does not touch stays as
    // it is.
    CentreSpan r{settings_.GetCenterFreq(), settings_.GetFreqSpan()};
    if (StartStopMode()) {
        const auto* edit = id == panel::kFirstFreq ? firstFreq_ : secondFreq_;
        const std::int64_t step = static_cast<std::int64_t>(edit->GetStep());
        // The edge that was not edited is passed along with the limit on the far side: moving the
        // start may push against the top of the target, moving the stop against its bottom.
        r = id == panel::kFirstFreq ? R::StartEdited(number, settings_.GetStopFreq(), step, hi)
                                    : R::StopEdited(settings_.GetStartFreq(), number, step, lo);
    } else if (settings_.GetFreqMode() == 2) {
        // The channel's centre stays; the span is held to what its band leaves.
        if (id == panel::kSecondFreq)
            r.span = B::ChannelSpanEdited(number, static_cast<std::int64_t>(secondFreq_->GetMax()));
        // The typed number may be held back to the span already in use. With a stored and widest
        // span of 200000, typing 500000 gives 200000 again: the row is refreshed to replace the
        // typed number, and no restart is needed.
        if (id == panel::kSecondFreq && r.span == settings_.GetFreqSpan()) {
            UpdateItem(panel::kFreqMode, true);
            return false;
        }
    } else {
        r = id == panel::kFirstFreq ? R::CentreEdited(number, settings_.GetFreqSpan(), lo, hi)
                                    : R::SpanEdited(settings_.GetCenterFreq(), number, lo, hi);
    }
    settings_.SetCenterAndSpan(r.centre, r.span);
    // The span decides whether the channel identifier is available, and the visible range limits
    // the marker, so both follow the new values. The frequency rows are refreshed as well because
    // the rules may have adjusted the number entered.
    for (int refreshed : {panel::kFreqMode, panel::kChannelId, panel::kMarkerPos})
        UpdateItem(refreshed, true);
    return true;
}

// Paints one row from back to front: the background, the value, then the caption, with the expand
// box last so that nothing covers it.
void CGraphControl::DrawItem(const platform::propgrid::PropertyGridDrawItem& row)
{
    QPainter& p = *row.painter;
    platform::propgrid::PropertyGridItem& item = *row.item;
    const platform::propgrid::PropertyGridTheme& theme = grid_->GetTheme();
    const QRect& r = row.rect;
    const QRect caption(r.left(), r.top(), row.divider - r.left(), r.height());
    // The value begins 4 pixels right of the divider and reaches the row's right edge. With the
    // divider at 100 and the edge at 299 it is 196 wide, and a divider too far right gives 0
    // rather than a negative width.
    const QRect value(row.divider + 4, r.top(), std::max(r.right() - row.divider - 3, 0), r.height() - 1);
    constexpr int kLine = Qt::AlignVCenter | Qt::TextSingleLine;
    const QString valueText = QString::fromStdWString(item.GetValue());
    p.fillRect(r, kRowColour);
    if (item.IsCategory()) {
        p.fillRect(r, theme.category);
        p.setFont(categoryFont_);
        p.setPen(Qt::black);
        // The item may draw its own value, such as a button or a switch; the plain text is the
        // fallback when it returns false.
        if (!item.OnDrawItemValue(p, value))
            p.drawText(value, Qt::AlignLeft | kLine, p.fontMetrics().elidedText(valueText, Qt::ElideRight, value.width()));
        // A caption too long for its part ends in an ellipsis short of the value; the grid tells it whole.
        const QString text = QString::fromStdWString(item.GetCaption());
        const int room = grid_->CaptionTextRect(&item, r).width();
        const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, room);
        const QRect textRect(13, r.top() + 1, p.fontMetrics().horizontalAdvance(shown) + 4, r.height() + 2);
        p.drawText(textRect, Qt::AlignRight | kLine, shown);
        if (row.focused) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            // An outline drawn with a one-pixel pen extends one pixel beyond the rectangle's size,
            // so it is shrunk to stay inside.
            p.drawRect(textRect.adjusted(0, 0, -1, -1));
        }
    } else {
        p.setFont(font());
        QColor text = item.GetReadOnly() ? kGreyed : theme.text;
        // Selection fills the caption part only. It uses the palette's highlight while the row has
        // the focus and grey when it does not.
        if (row.selected) {
            const bool active = row.focused;
            if (active)
                text = palette().color(QPalette::HighlightedText);
            p.fillRect(caption, active ? palette().color(QPalette::Highlight) : kGreyed);
        }
        p.setPen(text);
        if (!item.OnDrawItemValue(p, value))
            p.drawText(value, Qt::AlignLeft | kLine, p.fontMetrics().elidedText(valueText, Qt::ElideRight, value.width()));
        // Painted after the selection, so that the strip at the left keeps the category colour on
        // a selected row too.
        p.fillRect(QRect(r.left(), r.top(), 14, r.height()), theme.category);
        p.setPen(theme.category);
        p.drawLine(0, r.bottom(), r.right(), r.bottom());
        p.drawLine(row.divider, r.top(), row.divider, r.bottom());
        // The grid lines were drawn with another pen, so the text colour has to be set again for
        // the caption.
        p.setPen(text);
        const QRect captionText = grid_->CaptionTextRect(&item, r);
        p.drawText(captionText, Qt::AlignLeft | kLine,
                   p.fontMetrics().elidedText(QString::fromStdWString(item.GetCaption()), Qt::ElideRight, captionText.width()));
    }
    DrawExpandButton(p, item, caption);
}

void CGraphControl::DrawExpandButton(QPainter& p, const platform::propgrid::PropertyGridItem& item, const QRect& caption)
{
    if (!item.HasChildren())
        return;
    const platform::propgrid::PropertyGridTheme& theme = grid_->GetTheme();
    p.save();
    // Keeps the box out of the value when the divider is far to the left. The save and restore
    // around it stop the clip from affecting later drawing.
    p.setClipRect(caption);
    const int indent = item.GetIndent();
    // The box is 9 pixels square and centred in height: a row 23 high leaves 7 above and 7 below.
    // Indents 0 and 1 place it at x = 2, and each further level adds 14, so indent 2 gives 16.
    const QRect box(2 + (indent > 1 ? (indent - 1) * 14 : 0), caption.top() + (caption.height() - 9) / 2, 9, 9);
    if (!item.IsCategory())
        p.fillRect(box, theme.background);
    p.setPen(theme.text);
    p.drawRect(box.adjusted(0, 0, -1, -1));
    const QPoint c = box.center();
    // The horizontal stroke alone is the minus of an open row; the vertical one added below makes
    // it the plus of a closed row.
    p.drawLine(c.x() - 2, c.y(), c.x() + 3, c.y());
    if (!item.IsExpanded())
        p.drawLine(c.x(), c.y() - 2, c.x(), c.y() + 3);
    p.restore();
}

// Receives both the panel's own posted rebuild request and the grid's notifications. Other events
// go on to QWidget.
void CGraphControl::customEvent(QEvent* event)
{
    platform::WindowMessage* m = platform::WindowMessage::Cast(event);
    if (m && m->Message() == static_cast<std::uint32_t>(cmd::kPrepareReplay)) {
        PrepareForReplay();
        m->SetResult(1);
        return;
    }
    if (!m || m->Message() != controls::WM_PROPGRID_NOTIFY) {
        QWidget::customEvent(event);
        return;
    }
    if (m->WParam() == controls::kPgnDrawItem) {
        // The parameter carries a pointer to the grid's drawing data, including its painter, so
        // the row is painted here and now and the pointer is not kept.
        if (const auto* row = reinterpret_cast<const platform::propgrid::PropertyGridDrawItem*>(m->LParam()))
            DrawItem(*row);
        m->SetResult(1);
        return;
    }
    // Drawing requests have already returned above, so repainting the grid does not mark the view
    // as modified.
    SetViewModified(m->WParam());
    m->SetResult(OnItemValueChanged(m->WParam(), CPropGridItem::FromNotifyParam(m->LParam())) ? 1 : 0);
}

} // namespace plots
