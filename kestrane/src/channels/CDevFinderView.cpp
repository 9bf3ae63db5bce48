/*
 * Follows the signal level of one device and keeps a log of readings the user takes. StartFinding
 * opens a finder buffer for the device; the library's notification comes in as a posted message,
 * customEvent hands it to TakeBatch, and that feeds the samples to model_ and redraws the reading,
 * meter, ages and chart for the current transmitter. A non-null buffer_ means finding is under
 * way, and StopFinding closes it, whether the user, the session or the library ends the run. The
 * model keeps its history after a stop, so it can still be exported. The log exists only as items
 * of the tree widget and is edited and exported from there.
 */
#include "kestrane/src/channels/CDevFinderView.h"

#include "kestrane/src/channels/CDevFinderViewControl.h"
#include "kestrane/src/channels/CLevelMeter.h"
#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/controls/CTextEditingMiniDialog.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/uiutil/CLabel.h"
#include "kestrane/src/uiutil/CRotatedLabel.h"
#include "kestrane/src/uiutil/UIUtilities.h"
#include "kestrane/src/uiutil/WindowUtilities.h"
#include "platform/chart/ChartWidget.h"
#include "platform/ui/WindowMessage.h"
#include "serverLib/Orvex/libsrc/DeviceFinderBuffer.h"
#include "serverLib/Orvex/libsrc/DeviceFinderCallback.h"
#include "serverLib/Orvex/libsrc/DeviceTxValue.h"
#include "serverLib/Orvex/libsrc/NetworkDevice.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cwchar>

namespace {

QString Text(std::uint32_t id) { return QString::fromStdWString(LoadResString(id)); }

using namespace platform::chart;

void SetBackground(QLabel* label, const QColor& colour) {
    // A label does not fill its own background unless asked to, so the palette colour would not
    // show without this.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
}

std::wstring LocalTime(std::time_t t, const std::wstring& format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    wchar_t buffer[128];
    // Returns 0 if the text does not fit in 128 characters, which makes the result an empty
    // string. The length is used for the copy, so the buffer's content is not read in that case.
    const std::size_t n = std::wcsftime(buffer, 128, format.c_str(), &tm);
    return std::wstring(buffer, n);
}

} // namespace

// Called on the library's thread: only posts to the view while it exists.
class CDevFinderView::MyDeviceFinderCallback : public DeviceFinderCallback {
public:
    explicit MyDeviceFinderCallback(QObject* view) : view_(view) {}
    // The first message parameter tells the two notifications apart in customEvent: 0 for new
    // samples, 1 when the library has stopped.
    void notify() override { platform::PostWindowMessage(view_, kDataUpdate, 0, code); }
    void notifyStopped() override { platform::PostWindowMessage(view_, kDataUpdate, 1, code); }

private:
    const QPointer<QObject> view_;
};

// The widgets are all built before StopFinding(false) runs, because it sets the idle state on the
// buttons, labels, choices and control panel.
CDevFinderView::CDevFinderView(DevFinderViewParts parts, QWidget* parent) : CBaseView(parent), parts_(std::move(parts)) {
    Publish();
    // The title is the part of the string after its first line break: "A\nB" gives "B".
    setWindowTitle(Text(32811).section(QLatin1Char('\n'), 1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    panel_ = new CDevFinderViewControl(*this, this);
    // When a host takes the control panel, it stays hidden and out of this layout until
    // ShowControlPanel passes it over.
    if (parts_.controlPanel) {
        panel_->hide();
    } else {
        layout->addWidget(panel_);
    }

    auto* top = new QHBoxLayout;
    target_label_ = new CLabel(this);
    target_label_->SetBold(true, false);
    target_label_->SetHorzAlign(CLabel::kLeft);
    target_label_->SetText(Text(channels::ids::kNoTarget));
    combo_ = new QComboBox(this);
    combo_->hide();
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means the list has no current entry. The item data holds the
        // transmitter's index in the model.
        if (index >= 0) SelectTransmitter(combo_->itemData(index).toInt());
    });
    top->addWidget(target_label_, 1);
    top->addWidget(combo_);
    layout->addLayout(top);

    layout->addLayout(BuildMiddle(), 1);

    auto* ages = new QHBoxLayout;
    age_ = new CLabel(this);
    age_->SetHorzAlign(CLabel::kLeft);
    time_ = new CLabel(this);
    time_->SetHorzAlign(CLabel::kLeft);
    clearHistory_ = new QPushButton(Text(channels::ids::kFinderClearHistory), this);
    ages->addWidget(age_);
    ages->addWidget(time_, 1);
    ages->addWidget(clearHistory_);
    layout->addLayout(ages);

    BuildLog(layout);

    connect(logButton_, &QPushButton::clicked, this, &CDevFinderView::LogReading);
    connect(clearLog_, &QPushButton::clicked, this, &CDevFinderView::ClearLog);
    connect(setPeak_, &QPushButton::clicked, this, &CDevFinderView::SetPeakToCurrent);
    connect(clearHistory_, &QPushButton::clicked, this, &CDevFinderView::ClearHistory);
    connect(log_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        // Only the note column can be edited. The false marks an existing reading, which a
        // cancelled edit must not delete.
        if (column == 1) EditNote(log_->indexOfTopLevelItem(item), false);
    });
    // Lets eventFilter see the Delete key before the tree does.
    log_->installEventFilter(this);
    connect(log_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (log_->topLevelItemCount() == 0) return;
        QMenu menu(this);
        QAction* exportLog = menu.addAction(Text(channels::ids::kMenuExport));
        if (menu.exec(log_->viewport()->mapToGlobal(at)) == exportLog) ExportLog();
    });
    connect(chart_, &ChartWidget::chartRightClicked, this, [this](int x, int y) {
        const DevFinderModel::Transmitter* t = model_.Current();
        // The export is offered whenever there is history, also after finding has stopped.
        if (!t || t->history.empty()) return;
        QMenu menu(this);
        QAction* exportHistory = menu.addAction(Text(channels::ids::kMenuExport));
        if (menu.exec(chart_->mapToGlobal(QPoint(x, y))) == exportHistory) ExportHistory();
    });

    ApplyLabelColours();
    ConfigureChart();
    // Nothing is open yet; the call is made for its effect on the controls, which start disabled
    // with placeholder texts for the age and time.
    StopFinding(false);
    ages_.setInterval(kAgeTimerMs);
    connect(&ages_, &QTimer::timeout, this, [this] {
        // StopFinding leaves the model's current transmitter in place, so an unconditional update
        // would write over the placeholder texts a second later or so.
        if (Following()) UpdateAges();
    });
    ages_.start();
    // Comes last because a session callback may touch the widgets.
    if (parts_.session) parts_.session->AddCallback(this);
}

// The history chart beside the level and peak readings and the meter.
QHBoxLayout* CDevFinderView::BuildMiddle() {
    auto* middle = new QHBoxLayout;
    levelAxis_ = new CRotatedLabel(this);
    levelAxis_->SetText(Text(channels::ids::kFinderLevelAxis));
    // The text is turned on its side, so the height of the font decides the width of the label.
    levelAxis_->setFixedWidth(levelAxis_->fontMetrics().height() + 4);
    middle->addWidget(levelAxis_);
    chart_ = new ChartWidget(this);
    chart_->setMinimumSize(400, 260);
    middle->addWidget(chart_, 1);
    auto* meterBox = new QGridLayout;
    level_ = new QLabel(this);
    QFont levelFont = level_->font();
    levelFont.setPixelSize(26);
    levelFont.setBold(true);
    level_->setFont(levelFont);
    level_->setAlignment(Qt::AlignCenter);
    level_->setMinimumWidth(150);
    // ResetReadings puts this colour and the grey of the peak label back, so the values there have
    // to match these.
    SetBackground(level_, QColor(0, 250, 0));
    peak_ = new QLabel(this);
    peak_->setAlignment(Qt::AlignCenter);
    SetBackground(peak_, QColor(168, 168, 168));
    setPeak_ = new QPushButton(Text(channels::ids::kFinderSetPeak), this);
    meter_ = new CLevelMeter(this);
    meterBox->addWidget(new QLabel(Text(channels::ids::kFinderLevelCaption), this), 0, 0);
    meterBox->addWidget(level_, 1, 0);
    meterBox->addWidget(new QLabel(Text(channels::ids::kFinderPeakCaption), this), 2, 0);
    meterBox->addWidget(peak_, 3, 0);
    meterBox->addWidget(setPeak_, 4, 0);
    // The empty row takes up spare height and keeps the readings together at the top, while the
    // meter spans all six rows beside them.
    meterBox->setRowStretch(5, 1);
    meterBox->addWidget(meter_, 0, 1, 6, 1, Qt::AlignTop | Qt::AlignRight);
    middle->addLayout(meterBox);
    return middle;
}

// The log of readings and its buttons.
void CDevFinderView::BuildLog(QVBoxLayout* layout) {
    log_ = new QTreeWidget(this);
    log_->setRootIsDecorated(false);
    log_->setHeaderLabels({Text(channels::ids::kLogTime), Text(channels::ids::kLogNote), Text(channels::ids::kLogLevel)});
    log_->header()->resizeSection(0, 85);
    log_->header()->resizeSection(1, 250);
    // Without this policy the tree would not emit the signal that opens the export menu.
    log_->setContextMenuPolicy(Qt::CustomContextMenu);
    log_->setMaximumHeight(160);
    layout->addWidget(log_);
    auto* logButtons = new QHBoxLayout;
    logButton_ = new QPushButton(Text(channels::ids::kFinderLog), this);
    clearLog_ = new QPushButton(Text(channels::ids::kFinderClearLog), this);
    logButtons->addWidget(logButton_);
    logButtons->addWidget(clearLog_);
    logButtons->addStretch(1);
    layout->addLayout(logButtons);
}

// Session callbacks end first, then the buffer is closed with the controls left alone, since
// changing buttons or focus is pointless during destruction. The host gives the panel up before it
// is deleted.
CDevFinderView::~CDevFinderView() {
    if (parts_.session) parts_.session->RemoveCallback(this);
    StopFinding(true);
    if (parts_.controlPanel) parts_.controlPanel(panel_, false);
    // Deleted here because a host may have given the panel another parent. Nothing happens if the
    // pointer is already null.
    delete panel_.data();
}

void CDevFinderView::ShowControlPanel() {
    // Without a host, a session or a state other than 0, the panel stays where it is.
    if (parts_.controlPanel && parts_.session && parts_.session->GetState() != 0) parts_.controlPanel(panel_, true);
}

// Climbs to the enclosing MDI window and gives up unless that is the active one, so that starting
// or stopping in the background does not take the focus from the window in use. Outside an MDI
// area the focus is set directly.
void CDevFinderView::FocusIfInFront(QWidget* widget) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            if (!sub->mdiArea() || sub->mdiArea()->activeSubWindow() != sub) return;
            break;
        }
    }
    widget->setFocus();
}

std::time_t CDevFinderView::Now() const { return parts_.wallClock ? parts_.wallClock() : std::time(nullptr); }

// The session's clock is used for ages and for the start of the model; without a session it falls
// back to Now(). The chart and history work from Now() instead.
std::int64_t CDevFinderView::SessionTime() const {
    return parts_.session ? parts_.session->GetCurrentTime() : static_cast<std::int64_t>(Now());
}

void CDevFinderView::Tell(const std::wstring& text) const {
    if (parts_.tell) {
        parts_.tell(text);
    } else {
        // The message box needs a parent that is not const; the view itself is not changed.
        QMessageBox::information(const_cast<CDevFinderView*>(this), windowTitle(), QString::fromStdWString(text));
    }
}

void CDevFinderView::ConfigureChart() {
    ChartModel& m = chart_->model();
    m.setKind(ChartKind::Lines);
    m.setPointValueFormat(L"%v");
    m.setBackgroundColour(Colour{0, 0, 0});
    m.setControlColour(Colour{0, 0, 0});
    m.setElementColour(static_cast<int>(Element::Text), Colour{255, 128, 64});
    ChartAxis& x = m.axis(AxisId::X);
    // The axis ends at 0, the present, and its labels are multiplied by 1/60: -600 reads as -10,
    // with a step at each whole unit of 60.
    x.setMinimum(-600);
    x.setMaximum(0);
    x.setStep(60);
    x.setLabelFactor(1.0 / 60.0);
    ChartAxis& y = m.axis(AxisId::Value);
    // Levels from -120 to 0 in steps of 12 give ten divisions. ResetReadings puts the meter at the
    // same lower end.
    y.setMinimum(-120);
    y.setMaximum(0);
    y.setStep(12);
    y.setLabelFactor(1);
    for (AxisId id : {AxisId::X, AxisId::Value}) {
        m.axis(id).setLineColour(Colour{128, 128, 128});
        m.axis(id).setGridColour(Colour{128, 128, 128});
        m.axis(id).setLabelColour(Colour{255, 255, 255});
    }
    m.openDataSet(DataSet::SeriesColours, 1);
    m.setSeriesColour(0, Colour{0, 255, 0});
    m.closeDataSet(kCloseColours);
    // Draws the empty chart once, so the axes are there before any sample arrives.
    RedrawChart();
}

void CDevFinderView::RedrawChart() {
    const std::vector<std::pair<double, double>> points = model_.ChartPoints(Now());
    ChartModel& m = chart_->model();
    // Both sets are opened with the same number of points, so index i pairs one x with one value.
    // No points simply leaves both empty.
    m.openDataSet(DataSet::Values, 1, static_cast<int>(points.size()));
    m.openDataSet(DataSet::XValues, 1, static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        m.setXValue(0, static_cast<int>(i), points[i].first);
        m.setValue(0, static_cast<int>(i), points[i].second);
    }
    m.closeDataSet(kCloseXValues);
    m.closeDataSet(kCloseValues);
    chart_->refresh();
}

void CDevFinderView::StartFinding(const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record) {
    // The owner is recorded before the checks, so it changes even when finding is not started.
    owner_ = owner;
    const int state = parts_.session ? parts_.session->GetState() : 0;
    const std::shared_ptr<Orvex> orvex = parts_.session ? parts_.session->GetOrvex() : nullptr;
    // Returns without a message, and a run already in progress goes on untouched.
    if (state == 0 || state == 3 || !orvex) return;
    // From here the earlier run is over, even if the library then refuses the new one.
    if (buffer_) StopFinding(false);
    model_.Start(SessionTime());
    batches_ = 0;
    // The library gets a plain pointer, so the callback has to outlive the buffer. It is owned
    // locally until the buffer exists and then moves to callback_; on refusal it is destroyed on
    // return.
    auto callback = std::make_unique<MyDeviceFinderCallback>(this);
    target_ = record.geigerId();
    buffer_ = orvex->createDeviceFinderBuffer(callback.get(), kind, target_);
    if (!buffer_) {
        // Undoes the assignment above, so that target_ names a device only while one is being
        // followed.
        target_ = kNoDevice;
        Tell(LoadResString(channels::ids::kFinderRefused));
        return;
    }
    callback_ = std::move(callback);
    // The name is shown only once the buffer is open. LogReading also uses this text as the first
    // note of a reading.
    target_label_->SetText(QString::fromStdWString(name));
    for (QPushButton* b : {setPeak_, logButton_, clearLog_, clearHistory_}) b->setEnabled(true);
    panel_->EnableControls(true);
    combo_->setEnabled(model_.Count() > 1);
    logButton_->setDefault(true);
    FocusIfInFront(logButton_);
    RedrawChart();
}

// The buffer is closed before the callback is destroyed, because it holds a plain pointer to it.
// The model is not cleared, so the chart and its export keep the last run. With keepControls the
// widgets are left as they are, as the destructor wants.
void CDevFinderView::StopFinding(bool keepControls) {
    if (buffer_) {
        buffer_->close();
        buffer_ = nullptr;
    }
    callback_.reset();
    target_ = kNoDevice;
    if (keepControls) return;
    for (QPushButton* b : {setPeak_, logButton_, clearLog_, clearHistory_}) b->setEnabled(false);
    combo_->setEnabled(false);
    panel_->EnableControls(false);
    age_->SetText(Text(channels::ids::kNoAge));
    time_->SetText(Text(channels::ids::kNoTime));
    // The buttons have just been disabled, so the focus goes to the log, which can still be used.
    FocusIfInFront(log_);
}

void CDevFinderView::SetTargetName(const std::wstring& name) { target_label_->SetText(QString::fromStdWString(name)); }

void CDevFinderView::customEvent(QEvent* event) {
    platform::WindowMessage* m = platform::WindowMessage::Cast(event);
    if (m && m->Message() == kNoteEdited) {
        const auto* editor = reinterpret_cast<const CTextEditingMiniDialog*>(m->LParam());
        // The lower 16 bits hold the row and the bits above tell whether the reading is new, as
        // packed in EditNote. A row that no longer exists gives null, and the answer is dropped.
        QTreeWidgetItem* item = log_->topLevelItem(static_cast<int>(m->WParam() & 0xFFFF));
        const bool isNew = (m->WParam() >> 16) != 0;
        // An accepted text replaces the note. A cancelled edit of an older reading falls through
        // both branches and leaves its note as it was.
        if (item && editor && editor->IsAccepted()) {
            item->setText(1, QString::fromStdWString(editor->GetText()));
        } else if (item && isNew) {
            delete item; // a new reading whose note was cancelled
        }
        m->SetResult(1);
        return;
    }
    if (!m || m->Message() != kDataUpdate) {
        CBaseView::customEvent(event);
        return;
    }
    m->SetResult(1);
    if (m->WParam() == 1) {
        // A stop made here has already cleared buffer_, so a late message from the library does
        // not tell the user about it again.
        if (!buffer_) return;
        Tell(LoadResString(channels::ids::kFinderStopped));
        StopFinding(false);
        return;
    }
    TakeBatch();
}

void CDevFinderView::TakeBatch() {
    if (!buffer_) return; // a message posted before the stop
    // The buffer is sized for the most the library can hand over. A capacity of 0 or less skips
    // the copy but still goes through the model as an empty batch.
    const int capacity = std::max(0, buffer_->getCapacity());
    std::vector<DeviceTxValue> samples(static_cast<std::size_t>(capacity));
    const int copied = capacity > 0 ? buffer_->getSamples(samples.data(), capacity) : 0;
    // Leaves only what was copied: with a capacity of 50 and 7 copied, 7 samples remain, and a
    // negative result leaves none.
    samples.resize(static_cast<std::size_t>(std::clamp(copied, 0, capacity)));
    const DevFinderModel::BatchResult result = model_.TakeBatch(samples);
    ++batches_;
    // The choices are rebuilt before the reading is shown, so the list matches the transmitter the
    // reading belongs to.
    if (result.resynced) RebuildChoices();
    ShowReading(result.level, result.peak);
    UpdateAges();
    // Old samples are dropped before the redraw, so the chart does not draw points that the model
    // no longer keeps.
    model_.Prune(Now());
    RedrawChart();
    panel_->EnableReset(true);
}

void CDevFinderView::RebuildChoices() {
    // Clearing and filling the list changes its current index, and each change would call
    // SelectTransmitter and overwrite the selection that is restored below.
    const QSignalBlocker block(combo_);
    combo_->clear();
    int index = 0;
    for (const DevFinderModel::Transmitter& t : model_.Transmitters()) {
        // A number above 0 is put into the name; otherwise the string is used as it stands.
        const std::wstring text = t.number > 0 ? FormatResourceString(t.nameId, t.number) : LoadResString(t.nameId);
        combo_->addItem(QString::fromStdWString(text), index++);
    }
    combo_->setCurrentIndex(model_.Selected());
    // A single transmitter is shown but cannot be changed: with one entry the list is visible and
    // disabled, with two it is enabled.
    combo_->setVisible(model_.Count() > 0);
    combo_->setEnabled(model_.Count() > 1);
}

// The flags say which of the two readings to redraw, so a batch that leaves the peak alone does
// not touch its label.
void CDevFinderView::ShowReading(bool level, bool peak) {
    const DevFinderModel::Transmitter* t = model_.Current();
    if (!t) return;
    if (level) {
        // The meter returns the colour of the zone the level falls in, and the label takes it so
        // that both agree.
        const QColor zone = meter_->SetLevel(static_cast<int>(t->last.level));
        SetBackground(level_, zone);
        level_->setText(QString::fromStdWString(DevFinderModel::ReadingText(t->last)));
    }
    if (peak) {
        meter_->SetPeak(static_cast<int>(t->peak.level));
        peak_->setText(QString::fromStdWString(DevFinderModel::ReadingText(t->peak)));
    }
}

void CDevFinderView::UpdateAges() {
    const DevFinderModel::Transmitter* t = model_.Current();
    if (!t) {
        age_->SetText(Text(channels::ids::kNoAge));
        time_->SetText(Text(channels::ids::kNoTime));
        return;
    }
    // The age is the session's present time less that of the last sample: 1000 and 988 give 12.
    age_->SetText(QString::fromStdWString(FormatResourceString(channels::ids::kAge, static_cast<long long>(SessionTime() - t->lastTime))));
    const std::wstring when = LocalTime(static_cast<std::time_t>(t->lastTime), L"%Y-%m-%d %H:%M:%S");
    // The text is passed as a pointer, so the string it points into is kept in a local variable
    // until the formatting is done.
    time_->SetText(QString::fromStdWString(FormatResourceString(channels::ids::kLastTime, when.c_str())));
}

void CDevFinderView::SelectTransmitter(int index) {
    // A rejected index leaves the display alone. After a successful selection the model has a
    // current transmitter, which the lines below rely on.
    if (!model_.Select(index)) return;
    const DevFinderModel::Transmitter* t = model_.Current();
    meter_->SetLevel(static_cast<int>(t->last.level));
    ShowReading(true, true);
    RedrawChart();
}

void CDevFinderView::SetPeakToCurrent() {
    // Fails when the model has no reading to take as peak; the display is then blanked, so it does
    // not keep showing an old value.
    if (model_.SetPeakToLast()) {
        meter_->SetPeak(static_cast<int>(model_.Current()->peak.level));
        peak_->setText(QString::fromStdWString(DevFinderModel::ReadingText(model_.Current()->peak)));
    } else {
        meter_->ResetPeak();
        peak_->clear();
    }
}

void CDevFinderView::ClearHistory() {
    if (!model_.Current()) return;
    // Only the chart is redrawn; the level, peak and meter keep their values. LogReading then has
    // nothing to log until new samples arrive.
    model_.ClearHistory();
    RedrawChart();
}

// Brings the log, model, chart, labels and meter back to their starting look and then restarts the
// library's finder. The model is reset before the redraw, which reads its points from there.
void CDevFinderView::ResetReadings() {
    ClearLog();
    model_.ResetReadings();
    RedrawChart();
    SetBackground(level_, QColor(0, 250, 0));
    SetBackground(peak_, QColor(168, 168, 168));
    level_->clear();
    peak_->clear();
    meter_->SetLevel(-120);
    meter_->ResetPeak();
    RestartFinder();
}

void CDevFinderView::RestartFinder() {
    // The same buffer and callback stay in use, so the device being followed does not change.
    // Without a run there is nothing to restart.
    if (buffer_) buffer_->restart();
}

void CDevFinderView::LogReading() {
    const DevFinderModel::Transmitter* t = model_.Current();
    // The reading is taken from the history rather than from the last value, so an emptied history
    // counts as nothing to log.
    if (!t || t->history.empty()) {
        Tell(LoadResString(channels::ids::kNothingToLog));
        return;
    }
    const DeviceTxValue& newest = t->history.back();
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdWString(LocalTime(static_cast<std::time_t>(newest.time), LoadResString(channels::ids::kLogTimeFormat))));
    item->setText(1, target_label_->GetText());
    item->setText(2, QString::fromStdWString(DevFinderModel::ReadingText(newest)));
    item->setTextAlignment(2, Qt::AlignRight);
    // The newest reading goes on top, which is why the editor is opened for row 0. If the user
    // cancels it, customEvent removes the item again.
    log_->insertTopLevelItem(0, item);
    log_->setCurrentItem(item);
    EditNote(0, true);
}

// The note editor lies over the note column of the item; it answers with kNoteEdited.
void CDevFinderView::EditNote(int index, bool isNew) {
    QTreeWidgetItem* item = log_->topLevelItem(index);
    if (!item) return;
    const QRect cell = log_->visualItemRect(item);
    const int left = log_->header()->sectionViewportPosition(1);
    // The cell is converted from the list's coordinates to those of the view and grown by one
    // pixel on every side: a column 250 wide gets an editor 252 wide, placed 1 pixel further left.
    const QRect over(log_->viewport()->mapTo(this, QPoint(left, cell.top())) - QPoint(1, 1),
                     QSize(log_->header()->sectionSize(1) + 2, cell.height() + 2));
    // Row 0 of a new reading is sent as 65536, and row 3 of an old one as 3. The row must fit in
    // 16 bits, as customEvent masks the rest away.
    const std::uintptr_t wParam = (static_cast<std::uintptr_t>(isNew ? 1 : 0) << 16) | static_cast<std::uintptr_t>(index);
    // The editor starts with at most the first 255 characters, so accepting a longer note shortens
    // it.
    std::wstring text = item->text(1).toStdWString().substr(0, 255);
    auto* editor = new CTextEditingMiniDialog(kNoteEdited, over, wParam, std::move(text));
    editor->Create(this);
}

void CDevFinderView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    FillViewBackground(painter, *this);
    CBaseView::paintEvent(event);
}

void CDevFinderView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return ShowHelpTopic(kHelpTopic);
    CBaseView::keyPressEvent(event);
}

bool CDevFinderView::eventFilter(QObject* watched, QEvent* event) {
    // Delete acts when exactly one reading is selected; otherwise the key goes on to the base
    // class.
    if (watched == log_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && log_->selectedItems().size() == 1) {
        const std::wstring question = LoadResString(channels::ids::kDeleteReading);
        const bool yes = parts_.confirm ? parts_.confirm(question)
                                        : QMessageBox::question(this, windowTitle(), QString::fromStdWString(question)) ==
                                              QMessageBox::Yes;
        // Deleting an item also takes it out of the tree.
        if (yes) delete log_->selectedItems().front();
        // The key is used up even if the user says no, so the tree does not act on it as well.
        return true;
    }
    return CBaseView::eventFilter(watched, event);
}

void CDevFinderView::ClearLog() {
    log_->clear();
    // The button that was clicked need not keep the focus; it moves to the one that takes the next
    // reading, unless another window is in front.
    FocusIfInFront(logButton_);
}

std::optional<std::wstring> CDevFinderView::ExportLog(const SaveFileChooser& chooser) {
    std::unique_ptr<ExportFile> file = ExportFile::Create();
    if (!file) return std::nullopt;
    file->WriteLine(LoadResString(channels::ids::kFinderLogTitle) + L"\n");
    file->WriteLine(LoadResString(channels::ids::kLogTime) + L"," + LoadResString(channels::ids::kLogNote) + L"," +
                    LoadResString(channels::ids::kLogLevel));
    for (int i = 0; i < log_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = log_->topLevelItem(i);
        // The note is free text, so it is put in quotes to keep its commas from splitting the
        // column. Lines follow the order of the list, newest reading first.
        file->WriteLine(item->text(0).toStdWString() + L",\"" + item->text(1).toStdWString() + L"\"," + item->text(2).toStdWString());
    }
    return SaveExportFileAs(std::move(file), chooser ? chooser : parts_.chooser ? parts_.chooser : SystemSaveFileChooser());
}

std::optional<std::wstring> CDevFinderView::ExportHistory(const SaveFileChooser& chooser) {
    std::unique_ptr<ExportFile> file = ExportFile::Create();
    if (!file) return std::nullopt;
    file->WriteLine(LoadResString(channels::ids::kFinderHistoryTitle) + L"\n");
    file->WriteLine(LoadResString(channels::ids::kFinderMinutes) + L"," + LoadResString(channels::ids::kFinderLevelAxis));
    // The lines are worked out against the present moment, so two exports of the same history at
    // different times give different values in the first column.
    for (const std::wstring& line : model_.HistoryLines(Now())) file->WriteLine(line);
    return SaveExportFileAs(std::move(file), chooser ? chooser : parts_.chooser ? parts_.chooser : SystemSaveFileChooser());
}

void CDevFinderView::OnThemeChanged() {
    ApplyLabelColours();
    meter_->DrawBackground();
}

// The name and age labels sit on the view's background.
void CDevFinderView::ApplyLabelColours() {
    // The colour is mixed from the theme's, so it has to be worked out again whenever the theme
    // changes.
    const ColorRef background = BlendColors(GetThemeColor(0), MakeRgb(255, 255, 255), 500);
    for (CLabel* label : {target_label_, age_, time_}) {
        label->SetBkColor(background, true);
        label->SetTextColor(MakeRgb(0, 0, 0), true);
    }
}

void CDevFinderView::OnRunningChanged(bool running) {
    // A new session does not resume finding; StartFinding has to be called again with a device.
    if (!running) StopFinding(false);
}
