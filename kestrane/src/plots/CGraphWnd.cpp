/*
 * Builds and runs the window around one plot: title and tool buttons, value labels, legend, marker
 * readouts and bottom row. Create makes the child widgets and ends in ApplySettings, which fills
 * them from the settings; later changes reach the labels by id through the map, where an id that
 * was not made is skipped by the item functions. Stream notifications arrive as events through a
 * mailbox and end up as row statuses in the legend. Mouse input becomes selection, dragging and
 * menus, carried out by the host view and the environment. ExportGraph writes the shown texts and
 * the data out as text.
 */
#include "kestrane/src/plots/CGraphWnd.h"

#include "kestrane/src/plots/CGraphControl.h"
#include "kestrane/src/uiutil/CLabel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/FrequencyGrid.h"
#include "kestrane/src/plots/GraphMenuPlan.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/TraceColours.h"
#include "kestrane/src/plots/TraceStatusText.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace plots {
namespace {

// Colours are packed with red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
QColor qcolour(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
QString qtext(const std::wstring& s) { return QString::fromStdWString(s); }

// a * weight/1000 + b * (1 - weight/1000) per channel.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>((ca * weight + cb * (1000 - weight)) / 1000) << shift;
    }
    return out;
}

} // namespace

// The running state is copied from the environment here, so a window made while the session runs
// counts as running before any of its rows are open; OpenStreamsIfRunning deals with that case. No
// widgets exist until Create is called.
CGraphWnd::CGraphWnd(GraphEnvironment& env, std::unique_ptr<CGraphSettings> settings, QWidget* parent)
    : QWidget(parent), run_(env.IsRunning()), env_(env), settings_(std::move(settings)),
      mailbox_(std::make_shared<GraphMailbox>(this))
{
}

CGraphWnd::~CGraphWnd()
{
    // No notification reaches the window from here on; the kinds closed their streams already.
    mailbox_->Close();
    // The panel holds references to this window and its settings, so it has to go while both still
    // exist. Deleting null does nothing when no panel was made.
    delete panel_.data();
}

// The environment is told even when this window has no panel of its own.
void CGraphWnd::RefreshPanelItem(int id)
{
    if (panel_)
        panel_->UpdateItem(id, true);
    env_.RefreshPanelItem(id);
}

// The panel is made on first request. The pointer is stored before Initialise runs, so a
// RefreshPanelItem during the build already finds it. If the kind supplies no panel, the result is
// null and the next call tries again.
CGraphControl* CGraphWnd::ControlPanel()
{
    if (!panel_) {
        panel_ = CreateControlPanel();
        if (panel_)
            panel_->Initialise();
    }
    return panel_;
}

std::shared_ptr<PlotWndCallback> CGraphWnd::MakeRowCallback(int row)
{
    return std::make_shared<PlotWndCallback>(mailbox_, row);
}

void CGraphWnd::TraceHost::WindowChanged()
{
    w_.UpdateXAxis();
    w_.UpdateBottomLabels();
    w_.UpdateLabels();
}

// Registers the label under its id, which is how the item functions, the colouring and the export
// find it. An id must be used once: a second label would take over the map entry while the first
// stayed on screen without updates.
CLabel* CGraphWnd::MakeLabel(int id, bool bold, int align)
{
    auto* l = new CLabel(this);
    l->SetFontSize(12, false);
    l->SetBold(bold, false);
    l->SetHorzAlign(align);
    l->setFixedHeight(16);
    l->setObjectName(QString::number(id));
    labels_[id] = l;
    return l;
}

CLabel* CGraphWnd::MakeTitleLabel(int id, int align)
{
    CLabel* l = MakeLabel(id, true, align);
    l->SetFontSize(14, false);
    l->setFixedHeight(18);
    l->setMinimumWidth(20);
    return l;
}

// The show flags must be set before this call, since they decide which labels exist at all. The
// legend grid is only prepared here; its labels come from SetTraceLegendCount during
// ApplySettings, which therefore has to run last.
void CGraphWnd::Create()
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 1, 10, 12);
    layout_->setSpacing(1);

    auto* title = new QHBoxLayout;
    title->setSpacing(2);
    title->addWidget(MakeTitleLabel(item::kTitle, CLabel::kLeft), 1);
    // The subtitle (a trigger time) is at most 200 wide and gives way before the tools do.
    CLabel* sub = MakeTitleLabel(item::kSubtitle, CLabel::kRight);
    sub->setMinimumWidth(0);
    sub->setMaximumWidth(200);
    title->addWidget(sub);
    static const char* const kTools[] = {"\u2016", "?", "\u25a1", "\u00d7"};
    for (int i = 0; i < 4; ++i) {
        tools_[static_cast<std::size_t>(i)] = new QToolButton(this);
        tools_[static_cast<std::size_t>(i)]->setText(QString::fromUtf8(kTools[i]));
        tools_[static_cast<std::size_t>(i)]->setFixedSize(16, 16);
        tools_[static_cast<std::size_t>(i)]->setAutoRaise(true);
        // The button's position is its meaning in OnToolButton: 0 pause or resume, 1 help, 2
        // maximise, 3 close. The index is captured by value because the loop variable is gone when
        // the click comes.
        connect(tools_[static_cast<std::size_t>(i)], &QToolButton::clicked, this, [this, i] { OnToolButton(i); });
        title->addWidget(tools_[static_cast<std::size_t>(i)]);
    }
    layout_->addLayout(title);
    auto separator = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(2);
        layout_->addWidget(line);
    };
    separator();

    if (showValueLabels_) {
        auto* grid = new QGridLayout;
        grid->setSpacing(2);
        const int rows[2][4] = {{item::kCentreCaption, item::kCentre, item::kSpanCaption, item::kSpan},
                                {item::kScaleCaption, item::kScale, item::kRbwCaption, item::kRbw}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c) {
                const bool caption = c % 2 == 0;
                CLabel* l = MakeLabel(rows[r][c], caption, caption ? CLabel::kRight : CLabel::kLeft);
                if (caption) {
                    l->SetPreferredWidth(84);
                    l->setMaximumWidth(84);
                }
                grid->addWidget(l, r, c);
            }
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        layout_->addLayout(grid);
    }
    if (showLegend_) {
        legendGrid_ = new QGridLayout;
        legendGrid_->setSpacing(2);
        layout_->addLayout(legendGrid_);
    }
    separator();

    auto* markers = new QGridLayout;
    markers->setSpacing(2);
    markers->addWidget(MakeLabel(item::kMarker2Caption, false, CLabel::kLeft), 0, 0);
    markers->addWidget(MakeLabel(item::kMarker2X, false, CLabel::kLeft), 0, 1);
    markers->addWidget(MakeLabel(item::kMarker1Caption, false, CLabel::kLeft), 0, 2);
    markers->addWidget(MakeLabel(item::kMarker1X, false, CLabel::kLeft), 0, 3);
    markers->addWidget(MakeLabel(item::kMarker2Y, false, CLabel::kLeft), 1, 1);
    markers->addWidget(MakeLabel(item::kMarker1Y, false, CLabel::kLeft), 1, 3);
    layout_->addLayout(markers);

    plot_ = CreatePlotWidget();
    plot_->setParent(this);
    // Presses on the plot go to the plot widget, so without the filter they would not select the
    // graph first.
    plot_->installEventFilter(this);
    plot_->setObjectName(QString::number(item::kPlot));
    layout_->addWidget(plot_, 1);

    if (showBottomRow_) {
        auto* bottom = new QHBoxLayout;
        bottom->setSpacing(0);
        bottomSpacer_ = new QWidget(this);
        bottomSpacer_->setFixedWidth(0);
        bottom->addWidget(bottomSpacer_);
        bottom->addWidget(MakeLabel(item::kBottomLeft, false, CLabel::kLeft), 1);
        if (showMiddleBottomText_)
            bottom->addWidget(MakeLabel(item::kBottomMiddle, false, CLabel::kCentre), 1);
        bottom->addWidget(MakeLabel(item::kBottomRight, false, CLabel::kRight), 1);
        layout_->addLayout(bottom);
    }
    ApplySettings();
}

// Brings the whole window back to a fresh state from the settings: marker readouts are reset and
// the row statuses drop to 0, so call it for new settings rather than for a plain refresh. The
// legend labels are made before ApplyColors so that new ones are coloured too.
void CGraphWnd::ApplySettings()
{
    markerMode_ = settings_->GetMarkerOn() ? 1 : 0;
    SetItemText(item::kTitle, GetTitle());
    SetItemText(item::kSubtitle, GetSubtitle());
    if (showValueLabels_) {
        SetItemText(item::kCentreCaption, GetCenterCaption());
        SetItemText(item::kRbwCaption, GetRbwCaption());
        SetItemText(item::kSpanCaption, GetSpanCaption());
        SetItemText(item::kScaleCaption, GetScaleCaption());
    }
    if (showLegend_)
        SetTraceLegendCount(settings_->GetTraceCount());
    SetItemText(item::kMarker1Caption, GetMarker1Caption());
    SetItemText(item::kMarker2Caption, GetMarker2Caption());
    SetItemText(item::kMarker1X, LoadResString(ids::kNone));
    SetItemText(item::kMarker2X, LoadResString(ids::kNone));
    SetItemText(item::kMarker1Y, L"");
    SetItemText(item::kMarker2Y, L"");
    for (int id : {item::kMarker1Caption, item::kMarker1X, item::kMarker1Y, item::kMarker2Caption, item::kMarker2X,
                   item::kMarker2Y})
        ShowItem(id, markerMode_ == 1);
    ApplyColors();
    UpdateLabels();
    SetAllTraceStatus(0);
    UpdateBottomLabels();
}

void CGraphWnd::ApplyColors()
{
    const std::uint32_t bar = GetTitleBarColor();
    const auto colour = [&](int id, std::uint32_t background, std::uint32_t text) {
        if (const auto it = labels_.find(id); it != labels_.end()) {
            it->second->SetBkColor(background, true);
            it->second->SetTextColor(text, true);
        }
    };
    // The order counts: every label first gets the title bar colour, then the bottom row is
    // painted over with the plot's colours further down.
    for (const auto& [id, l] : labels_)
        colour(id, bar, 0x000000);
    // Legend ids take up a block of 64 from kLegend0, and the offset within it is the row. Labels
    // that show a swatch keep their own look and get no frame colour.
    for (const auto& [id, l] : labels_)
        if (id >= item::kLegend0 && id < item::kLegend0 + 64 && !l->IsSwatchShown())
            l->SetFrameColor(GetTraceColor(id - item::kLegend0), true);
    // These two are indexed without a lookup, so Create must have made them: operator[] would
    // insert a null pointer for a missing id. SetSelected comes through here as well, so it too
    // needs Create to have run when the selection changes.
    labels_[item::kMarker1Caption]->SetFrameColor(GetMarker1Color(), true);
    labels_[item::kMarker2Caption]->SetFrameColor(GetMarker2Color(), true);
    for (int id : {item::kBottomLeft, item::kBottomMiddle, item::kBottomRight})
        colour(id, GetPlotBkColor(), GetPlotTextColor());
    update();
}

// Three tenths theme colour and seven tenths white. A black theme channel gives (0 * 300 + 255 *
// 700) / 1000 = 178, a light grey.
std::uint32_t CGraphWnd::GetTitleBarColor() const { return blend(env_.ThemeColor(selected_), 0xFFFFFF, 300); }

std::uint32_t CGraphWnd::GetTraceColor(int row) const { return TraceColours::ForRow(row, colourOffset_); }

void CGraphWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, qcolour(env_.ThemeColor(selected_)));
    // The same margins as the layout's, so the theme colour remains visible as a border that shows
    // the selection.
    const QRect inner = r.adjusted(10, 1, -10, -12);
    p.fillRect(inner, qcolour(GetTitleBarColor()));
    // The lower third gets the plot's background so that the gaps around the bottom row match its
    // labels. The extra pixel makes up for the integer divisions: an inner height of 302 starts
    // the fill at 201 and needs 101 rows, while 302 / 3 gives 100.
    if (showBottomRow_)
        p.fillRect(QRect(inner.left(), inner.top() + inner.height() * 2 / 3, inner.width(), inner.height() / 3 + 1),
                   qcolour(GetPlotBkColor()));
}

void CGraphWnd::SetTraceLegendCount(int n)
{
    for (int row = 0; row < n; ++row) {
        if (labels_.count(item::kLegend0 + row))
            continue;
        CLabel* l = MakeLabel(item::kLegend0 + row, false, CLabel::kLeft);
        l->SetBkColor(GetTitleBarColor(), false);
        l->SetTextColor(0x000000, false);
        l->SetFrameColor(GetTraceColor(row), false);
        if (legendGrid_)
            legendGrid_->addWidget(l, row / 2, row % 2);
    }
    for (const auto& [id, l] : labels_)
        if (id >= item::kLegend0 && id < item::kLegend0 + 64)
            l->setVisible(id - item::kLegend0 < n);
    legendShown_ = n;
}

// A row without settings counts as off. The status array is indexed directly, so the row must be
// within it.
std::wstring CGraphWnd::StatusText(int row) const
{
    const CPlotTraceSettings* t = settings_->GetTraceSettings(row);
    return TraceStatusText::Status(rowStatus_[static_cast<std::size_t>(row)], row, settings_->GetTraceCount(),
                                   t && t->IsOn(), GetTraceName(row));
}

void CGraphWnd::SetTraceStatus(int row, int status)
{
    if (row < 0 || row >= 4)
        return;
    // The status is kept even when no legend shows it, because the export and later refreshes read
    // it from here.
    rowStatus_[static_cast<std::size_t>(row)] = status;
    if (showLegend_ && row < settings_->GetTraceCount())
        SetItemText(item::kLegend0 + row, TraceStatusText::RowLabel(row) + L" " + StatusText(row));
}

// A status of -1 keeps what each row has and just writes the legend texts again, for when
// something else in the text has changed.
void CGraphWnd::SetAllTraceStatus(int status)
{
    for (int row = 0; row < 4; ++row)
        SetTraceStatus(row, status == -1 ? rowStatus_[static_cast<std::size_t>(row)] : status);
}

void CGraphWnd::SetSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    ApplyColors();
}

// Mode 0 also stops any marker tracking in progress. The readouts appear in mode 1 alone; other
// non-zero modes hide them, though the export still writes the marker lines. The settings are not
// touched here.
void CGraphWnd::SetMarkerMode(int mode)
{
    markerMode_ = mode;
    if (mode == 0)
        CancelMarkerTracking(-1);
    for (int id : {item::kMarker1Caption, item::kMarker1X, item::kMarker1Y, item::kMarker2Caption, item::kMarker2X,
                   item::kMarker2Y})
        ShowItem(id, mode == 1);
}

void CGraphWnd::ShowItem(int id, bool show)
{
    if (const auto it = labels_.find(id); it != labels_.end())
        it->second->setVisible(show);
}

bool CGraphWnd::IsItemShown(int id) const
{
    const auto it = labels_.find(id);
    // isHidden tells the label's own state. isVisible would also be false while the window itself
    // is not on screen.
    return it != labels_.end() && !it->second->isHidden();
}

void CGraphWnd::SetItemText(int id, const std::wstring& text)
{
    if (const auto it = labels_.find(id); it != labels_.end())
        it->second->SetText(qtext(text));
}

void CGraphWnd::SetItemColor(int id, std::uint32_t colour, bool redraw)
{
    if (const auto it = labels_.find(id); it != labels_.end())
        it->second->SetFrameColor(colour, redraw);
}

void CGraphWnd::SetItemSwatch(int id, std::uint32_t colour)
{
    if (const auto it = labels_.find(id); it != labels_.end()) {
        it->second->ShowFrame(false, false);
        it->second->SetSwatchColor(colour, true);
    }
}

const CLabel* CGraphWnd::ItemLabel(int id) const
{
    const auto it = labels_.find(id);
    return it == labels_.end() ? nullptr : it->second;
}

std::wstring CGraphWnd::ItemText(int id) const
{
    const auto it = labels_.find(id);
    return it == labels_.end() ? std::wstring() : it->second->GetText().toStdWString();
}

std::wstring CGraphWnd::GetStateText() const { return Run().paused ? LoadResString(ids::kPaused) : std::wstring(); }

// Without erase the base has nothing to repaint.
void CGraphWnd::Redraw(bool erase)
{
    if (erase)
        update();
}

int CGraphWnd::ExecuteCommand(int, int) { return 0; }

std::wstring CGraphWnd::GetCenterCaption() const { return LoadResString(ids::kCentreCaption); }
std::wstring CGraphWnd::GetRbwCaption() const { return LoadResString(ids::kRbwCaption); }
std::wstring CGraphWnd::GetSpanCaption() const { return LoadResString(ids::kSpanCaption); }
std::wstring CGraphWnd::GetScaleCaption() const { return LoadResString(ids::kScaleCaption); }
std::wstring CGraphWnd::GetCenterText() const { return FormatEngineering(settings_->GetCenterFreq()); }
std::wstring CGraphWnd::GetRbwText() const { return FormatEngineering(settings_->GetDisplayRBW()); }
std::wstring CGraphWnd::GetSpanText() const { return FormatEngineering(settings_->GetFreqSpan()); }
std::wstring CGraphWnd::GetScaleText() const
{
    return FormatResourceString(ids::kScaleDbPerDiv, static_cast<int>(settings_->GetVScale()));
}

void CGraphWnd::UpdateLabels()
{
    // The button shows what a click will do, so a paused graph has the play sign. This comes
    // before the early return because the button exists even when the value labels are switched
    // off.
    if (tools_[0])
        tools_[0]->setText(Run().paused ? QStringLiteral("\u25b6") : QStringLiteral("\u2016"));
    if (!showValueLabels_)
        return;
    SetItemText(item::kCentre, GetCenterText());
    SetItemText(item::kSpan, GetSpanText());
    SetItemText(item::kRbw, GetRbwText());
    SetItemText(item::kScale, GetScaleText());
}

std::wstring CGraphWnd::GetTraceName(int) const { return LoadResString(ids::kNone); }
std::wstring CGraphWnd::GetExportXHeader() const { return LoadResString(ids::kFrequencyHeader); }
std::wstring CGraphWnd::GetExportValueUnit() const { return LoadResString(ids::kValueUnit); }
// The scale spans ten divisions below the reference level: -20 with 10 dB per division puts the
// bottom at -120.
double CGraphWnd::GetBottomY() const
{
    return static_cast<double>(settings_->GetRefLevel() - 10 * settings_->GetVScale());
}
std::wstring CGraphWnd::GetStartText() const
{
    return FormatResourceString(ids::kStartText, FormatEngineering(GetStartX()).c_str());
}
std::wstring CGraphWnd::GetStopText() const
{
    return FormatResourceString(ids::kStopText, FormatEngineering(GetStopX()).c_str());
}
std::wstring CGraphWnd::GetBottomYText() const
{
    return FormatResourceString(ids::kLevelDbm, static_cast<int>(GetBottomY()));
}
// The cast cuts towards zero, so a midpoint of -67.5 is shown as -67.
std::wstring CGraphWnd::GetMidYText() const
{
    return FormatResourceString(ids::kLevelDbm, static_cast<int>((GetBottomY() + GetTopY()) / 2));
}
std::wstring CGraphWnd::GetTopYText() const { return FormatResourceString(ids::kLevelDbm, static_cast<int>(GetTopY())); }
std::wstring CGraphWnd::GetMarker1Caption() const { return LoadResString(ids::kMarker1Caption); }
std::wstring CGraphWnd::GetMarker2Caption() const { return LoadResString(ids::kMarker2Caption); }

// The spacer is as wide as the plot's axis inset, so the start text begins where the trace area
// does. The middle label is not written here.
void CGraphWnd::UpdateBottomLabels()
{
    SetItemText(item::kBottomLeft, GetStartText());
    SetItemText(item::kBottomRight, GetStopText());
    if (bottomSpacer_)
        bottomSpacer_->setFixedWidth(GetAxisInset());
}

// Puts the range through FrequencyGrid and stores the result only if it differs. An unknown band
// leaves the optional empty, so the range is normalised without band limits. The settings change
// before the panel, axis and labels are refreshed, as those read the new range from them.
void CGraphWnd::NormalizeFrequencyRange()
{
    CGraphSettings& s = *settings_;
    std::optional<FrequencyRange> band;
    GraphBand b;
    if (env_.Bands() && env_.Bands()->FindBand(s.GetBandId(), b))
        band = FrequencyRange{b.startHz, b.endHz};
    const FrequencyRange r =
        FrequencyGrid::Normalize(s.GetStartFreq(), s.GetStopFreq(), s.GetCenterFreq(), s.GetRBW(), band);
    if (r.start == s.GetStartFreq() && r.stop == s.GetStopFreq())
        return;
    s.SetRange(r.start, r.stop);
    RefreshPanelItem(202);
    UpdateXAxis();
    UpdateBottomLabels();
    UpdateLabels();
}

// The base opens no stream: it sets the row's status to 1 and returns the same number, as
// CloseTrace does with 0.
int CGraphWnd::OpenTrace(int row)
{
    SetTraceStatus(row, 1);
    return 1;
}

int CGraphWnd::CloseTrace(int row)
{
    SetTraceStatus(row, 0);
    return 0;
}

void CGraphWnd::OnRunningChanged(bool running)
{
    ExecuteCommand(running ? cmd::kStartAll : cmd::kStopAll, 0);
    // New settings may have brought new bands: the panel's lists follow.
    if (running && panel_)
        panel_->OnRunningStarted();
    // The buttons are null until Create has run, and a running change may come before that.
    for (QToolButton* t : tools_)
        if (t)
            t->setEnabled(running);
}

void CGraphWnd::OnSessionStateChanged(int oldState, int newState)
{
    if (panel_)
        panel_->OnSessionStateChanged(oldState, newState);
}

void CGraphWnd::OpenStreamsIfRunning()
{
    for (QToolButton* t : tools_)
        if (t)
            t->setEnabled(Run().running);
    // Start-all does nothing for a window that already counts as running: restart opens every row.
    if (Run().running)
        ExecuteCommand(cmd::kRestartAll, 0);
}

// With a view present, the window only adjusts the selection and hands the command over; the view
// does the rest.
void CGraphWnd::OnToolButton(int index)
{
    if (!host_) {
        // Without a view, pause/resume is the one the window acts on itself.
        if (index == 0)
            ExecuteCommand(cmd::kPause, 0);
        return;
    }
    // The clicked signal carries no modifiers, so the keyboard is asked directly.
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    // Help and plain clicks select with true. A Ctrl click passes false for a graph that isn't
    // selected yet and leaves the selection alone for one that is, so the command goes to the view
    // with the present selection.
    if (index == 1 || !ctrl || !selected_)
        host_->Select(this, index == 1 || !ctrl);
    switch (index) {
    case 0: host_->RunViewCommand(Run().paused ? kViewResume : kViewPause); break;
    case 2: host_->RunViewCommand(kViewMaximize); break;
    case 3: host_->RunViewCommand(kViewClose); break;
    default: host_->ShowGraphHelp(this); break;
    }
}

void CGraphWnd::ShowContextMenu(const QPoint& globalPoint, const GraphChannel* channel, std::uint32_t time)
{
    GraphMenuPlan::Inputs in;
    if (channel) {
        in.channel = *channel;
        in.channelHasData = env_.ChannelHasData(*channel);
    }
    in.time = time;
    if (time != 0) {
        in.referenceTime = env_.ReplayReferenceTime();
        in.timeText = env_.FormatTime(time);
    }
    const std::vector<MenuEntry> entries = GraphMenuPlan::Build(in);
    // The environment may show the menu itself. A negative answer means it didn't, and the window
    // runs its own; 0 means nothing was chosen.
    int chosen = env_.TrackContextMenu(entries);
    if (chosen < 0)
        chosen = ExecMenu(this, entries, globalPoint);
    if (chosen > 0)
        RunContextCommand(chosen, channel, time);
}

namespace {

void AddEntries(QMenu& menu, const std::vector<MenuEntry>& entries)
{
    for (const MenuEntry& e : entries) {
        // Submenus are tested before separators: a submenu's own command may be 0, and in the
        // other order it would turn into a separator and lose its entries.
        if (!e.items.empty()) {
            QMenu* sub = menu.addMenu(QString::fromStdWString(e.text));
            sub->setEnabled(e.enabled);
            AddEntries(*sub, e.items);
        } else if (e.command == 0) {
            menu.addSeparator();
        } else {
            QAction* a = menu.addAction(QString::fromStdWString(e.text));
            a->setData(e.command);
            a->setEnabled(e.enabled);
        }
    }
}

} // namespace

// Blocks until the menu closes. A dismissed menu gives 0, the same as no command.
int ExecMenu(QWidget* owner, const std::vector<MenuEntry>& entries, const QPoint& globalPoint)
{
    QMenu menu(owner);
    AddEntries(menu, entries);
    const QAction* chosen = menu.exec(globalPoint);
    return chosen ? chosen->data().toInt() : 0;
}

// The channel may be null and the time 0, as when the click hit neither, so the commands that need
// one check it again.
void CGraphWnd::RunContextCommand(int command, const GraphChannel* channel, std::uint32_t time)
{
    switch (command) {
    case GraphMenuPlan::kExport: env_.SaveExport(ExportGraph()); break;
    case GraphMenuPlan::kChannelDevices:
        if (channel)
            env_.ShowChannelIn(kDevicesView, *channel);
        break;
    case GraphMenuPlan::kChannelInList:
        if (channel)
            env_.ShowChannelIn(kChannelsView, *channel);
        break;
    case GraphMenuPlan::kReplayFrom:
        if (time != 0)
            env_.ReplayFrom(time);
        break;
    default: break;
    }
}

void CGraphWnd::SetMaximizeButton(bool restore)
{
    if (tools_[2])
        tools_[2]->setText(restore ? QStringLiteral("\u2750") : QStringLiteral("\u25a1"));
}

void CGraphWnd::EnableMaximizeButton(bool on)
{
    if (tools_[2])
        tools_[2]->setEnabled(on);
}

void CGraphWnd::EnableCloseButton(bool on)
{
    if (tools_[3])
        tools_[3]->setEnabled(on);
}

// The point is in this window's coordinates, like the plot's geometry; global positions must be
// mapped first.
bool CGraphWnd::HitTestPlot(const QPoint& p) const { return plot_ && plot_->geometry().contains(p); }

bool CGraphWnd::eventFilter(QObject* watched, QEvent* e)
{
    // A press on the plot selects the graph before the plot handles it.
    if (watched == plot_ && e->type() == QEvent::MouseButtonPress)
        mousePressEvent(static_cast<QMouseEvent*>(e));
    // The press still goes on to the plot. If the plot ignores it, Qt passes it up to this window,
    // and mousePressEvent sees the same press a second time.
    return QWidget::eventFilter(watched, e);
}

void CGraphWnd::mousePressEvent(QMouseEvent* e)
{
    // Ignored until proven otherwise, so a press without a host or with another button travels on
    // to the parent widget.
    e->ignore();
    if (!host_ || dragArmed_)
        return;
    // The equal timestamp identifies the press that the event filter has already handled; handling
    // it twice would select twice.
    if (e->timestamp() == lastPress_) {
        // Seen already through the plot's filter: the view behind must not take it as its own.
        e->accept();
        return;
    }
    lastPress_ = e->timestamp();
    const bool right = e->button() == Qt::RightButton;
    if (!right && e->button() != Qt::LeftButton)
        return;
    buttonDown_ = true;
    rightButton_ = right;
    ctrlAtPress_ = e->modifiers() & Qt::ControlModifier;
    doubleClicked_ = false;
    // A right press on a selected graph leaves the selection as it is, so a menu can apply to
    // several graphs. With Ctrl held nothing is selected yet: the left release does it, unless a
    // drag has started by then.
    if (!ctrlAtPress_ && (!right || !selected_))
        host_->Select(this, true);
    // The event may come from the plot's filter, where its local position is relative to the plot.
    // The global position is right in both cases and is mapped back to this window.
    pressAt_ = e->globalPosition().toPoint();
    const QPoint local = mapFromGlobal(pressAt_);
    // A drag can start only from the frame around the plot, on a graph that is the sole selection
    // and not maximised. The selection is read after the Select call above, so one press can both
    // select and arm.
    dragArmed_ = !host_->IsMaximized() && selected_ && !HitTestPlot(local) && host_->GetSelectionCount() == 1;
    dragStarted_ = false;
    e->accept(); // the view behind must not take it as a click on its background
}

void CGraphWnd::mouseMoveEvent(QMouseEvent* e)
{
    if (!host_ || !dragArmed_ || !buttonDown_) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    const QPoint at = e->globalPosition().toPoint();
    if (!dragStarted_) {
        // A drag begins once the pointer has moved more than 4 pixels in either direction: 4 is
        // still a click, 5 starts it. In session state 0 none begins.
        if (host_->SessionState() == 0 || (std::abs(at.x() - pressAt_.x()) <= 4 && std::abs(at.y() - pressAt_.y()) <= 4))
            return;
        dragStarted_ = true;
        if (ctrlAtPress_ || rightButton_)
            host_->Select(this, true);
        // When the view refuses, the drag is disarmed too, so further moves with the button held
        // don't ask again.
        if (!host_->BeginDrag(this, rightButton_)) {
            dragStarted_ = false;
            dragArmed_ = false;
            return;
        }
    }
    host_->DragMove(at);
}

void CGraphWnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (!host_) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    const QPoint at = e->globalPosition().toPoint();
    if (e->button() == Qt::LeftButton) {
        // Skips a left release while a right press is being tracked, and the second release of a
        // double click, which would otherwise repeat the Ctrl selection.
        if (rightButton_ || doubleClicked_) {
            doubleClicked_ = false;
            return;
        }
        buttonDown_ = false;
        // Ctrl is read at the release here, so the user can still change it during the drag; the
        // selection below goes by its state at the press.
        if (dragStarted_)
            host_->EndDrop(e->modifiers() & Qt::ControlModifier);
        else if (ctrlAtPress_)
            host_->Select(this, false);
    } else if (e->button() == Qt::RightButton) {
        RightButtonUp(at);
        return;
    }
    dragArmed_ = false;
    dragStarted_ = false;
}

void CGraphWnd::RightButtonUp(const QPoint& at)
{
    if (host_ && rightButton_) {
        rightButton_ = false;
        buttonDown_ = false;
        // The drag state is saved and the flags cleared before any menu opens, because a menu runs
        // its own event loop and mouse events arriving meanwhile must not find a drag in progress.
        const bool dragged = dragStarted_;
        dragArmed_ = false;
        dragStarted_ = false;
        if (dragged)
            host_->ShowDropMenu(at);
        else if (host_->SessionState() != 0 && std::abs(at.x() - pressAt_.x()) <= 4 &&
                 std::abs(at.y() - pressAt_.y()) <= 4) {
            // The plot gets the graph's menu with the channel and time under the pointer; the
            // frame gets the view's menu. GetChannelAt and GetTimeAt are given the global point,
            // the hit test a local one. A time of 0 leaves out the replay choices' time.
            if (HitTestPlot(mapFromGlobal(at))) {
                GraphChannel channel;
                const bool found = GetChannelAt(at, channel);
                ShowContextMenu(at, found ? &channel : nullptr, env_.OffersReplayTimes() ? GetTimeAt(at) : 0);
            } else {
                host_->ShowViewContextMenu(at);
            }
        }
    }
    dragArmed_ = false;
    dragStarted_ = false;
}

void CGraphWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!host_ || e->button() != Qt::LeftButton || rightButton_) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    // Set even when the click lands on the plot, so that the release that follows is skipped in
    // either case.
    doubleClicked_ = true;
    if ((e->modifiers() & Qt::ControlModifier) && !selected_)
        host_->Select(this, false);
    if (!HitTestPlot(e->position().toPoint()))
        host_->ToggleMaximize();
}

void CGraphWnd::keyPressEvent(QKeyEvent* e)
{
    if (host_ && dragStarted_ && e->key() == Qt::Key_Escape) {
        host_->CancelDrag();
        // Clearing all three keeps further moves from resuming the drag while the button is still
        // held.
        dragArmed_ = dragStarted_ = buttonDown_ = false;
        return;
    }
    QWidget::keyPressEvent(e);
}

// Takes the two trace events and leaves the rest to QWidget. Rows outside 0 to 3 and unknown close
// codes are consumed without effect.
bool CGraphWnd::event(QEvent* e)
{
    const int type = static_cast<int>(e->type());
    if (type != WM_GRAPH_TRACE_DATA && type != WM_GRAPH_TRACE_CLOSED)
        return QWidget::event(e);
    const auto* t = static_cast<GraphTraceEvent*>(e);
    const int row = t->row();
    if (row < 0 || row >= 4)
        return true;
    if (type == WM_GRAPH_TRACE_DATA) {
        const int status = UpdateTrace(row);
        // Data events may come often, so the legend text is rewritten only when the status differs
        // from the last one.
        if (status != rowStatus_[static_cast<std::size_t>(row)])
            SetTraceStatus(row, status);
        return true;
    }
    const int code = t->code();
    if (code != 0 && code != 1 && code != 0x40000000)
        return true;
    // CloseTrace may set the row's status itself, the base to 0, so the final status 3 is set at
    // the very end. The trace is switched off in the settings before the panel item is refreshed,
    // because the panel loads from them; row 2 is item 222.
    CloseTrace(row);
    // Code 0 takes its text from the kind, and a text of 0 shows no message.
    const std::uint32_t text = code == 0x40000000 ? ids::kStreamLost : code == 1 ? ids::kStreamEnded : GetStreamEndText();
    if (text != 0)
        env_.ShowMessage(text);
    if (CPlotTraceSettings* s = settings_->GetTraceSettings(row))
        s->SetOn(false);
    RefreshPanelItem(220 + row);
    SetTraceStatus(row, 3);
    return true;
}

// Labels that were not made leave no gap, but one that exists with no text still gives a field: a
// caption M1, an x of 5 and an empty y become "M1,5,". With no labels at all the line is just its
// newline.
void CGraphWnd::WriteLabelLine(std::wstring& sink, std::initializer_list<int> ids) const
{
    bool first = true;
    for (int id : ids) {
        if (!labels_.count(id))
            continue;
        if (!first)
            sink += L",";
        sink += ItemText(id);
        first = false;
    }
    sink += L"\n";
}

void CGraphWnd::WriteTitleText(std::wstring& sink) const
{
    sink += ItemText(item::kTitle);
    if (const std::wstring sub = ItemText(item::kSubtitle); !sub.empty())
        sink += L"," + sub;
    if (const std::wstring state = GetStateText(); !state.empty())
        sink += L"," + state;
    sink += L"\n\n";
}

void CGraphWnd::WriteLabelText(std::wstring& sink) const
{
    WriteLabelLine(sink, {item::kCentreCaption, item::kCentre});
    WriteLabelLine(sink, {item::kSpanCaption, item::kSpan});
    WriteLabelLine(sink, {item::kScaleCaption, item::kScale});
    WriteLabelLine(sink, {item::kRbwCaption, item::kRbw});
    sink += L"\n";
}

// Built from the stored statuses rather than the legend labels, with a comma after the row label
// so that the status gets its own field.
void CGraphWnd::WriteLegendText(std::wstring& sink) const
{
    for (int row = 0; row < settings_->GetTraceCount(); ++row)
        sink += TraceStatusText::RowLabel(row) + L"," + StatusText(row) + L"\n";
    sink += L"\n";
}

void CGraphWnd::WriteMarkerText(std::wstring& sink) const
{
    WriteLabelLine(sink, {item::kMarker1Caption, item::kMarker1X, item::kMarker1Y});
    WriteLabelLine(sink, {item::kMarker2Caption, item::kMarker2X, item::kMarker2Y});
    sink += L"\n";
}

// The order of the blocks is the layout of the exported text. The label block is written even with
// the value labels switched off, and then consists of five newlines; legend, markers and data are
// left out entirely when they don't apply.
std::wstring CGraphWnd::ExportGraph() const
{
    std::wstring sink;
    WriteTitleText(sink);
    WriteLabelText(sink);
    if (showLegend_)
        WriteLegendText(sink);
    if (markerMode_ != 0)
        WriteMarkerText(sink);
    if (HasExportData())
        WriteExportData(sink);
    sink += L"\n\n";
    return sink;
}

} // namespace plots
