/*
 * Builds a window showing the console's controls with sample data, and logs what they report. The
 * constructor fills a property grid on the left and stacks the other controls on the right, with
 * the log at the bottom. Notifications arrive as window messages in customEvent, which turns each
 * known one into a line for Hear. EditCell opens an editor over the label, and its outcome comes
 * back the same way.
 */
#include "kestrane/src/controls/gallery/ControlsGallery.h"

#include "kestrane/src/controls/CDblBufferList.h"
#include "kestrane/src/controls/CDblBufferTree.h"
#include "kestrane/src/controls/CSxGroupBox.h"
#include "kestrane/src/controls/CTextEditingMiniDialog.h"
#include "kestrane/src/controls/CToolCtrl.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCheck.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"
#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"
#include "kestrane/src/controls/propgrid/CPropGridItemTools.h"
#include "kestrane/src/controls/ToolImageList.h"
#include "kestrane/src/core/ResourceIds.h"
#include "platform/propgrid/PropertyGrid.h"
#include "platform/ui/WindowMessage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

ControlsGallery::ControlsGallery(platform::TimerScheduler* scheduler, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Kestrane controls"));
    auto* columns = new QHBoxLayout(this);

    // The property grid with every item kind.
    grid = new platform::propgrid::PropertyGrid(this);
    // The tool strip below gets the same scheduler, so one scheduler passed in drives the timers
    // of both.
    grid->SetTimerScheduler(scheduler);
    grid->SetRowHeight(23);
    grid->SetDividerPos(0.35);
    grid->setMinimumWidth(330);
    columns->addWidget(grid, 3);

    auto* numbers = grid->AddCategory(L"Numbers");
    // Items are handed over as unique_ptrs, so the grid side owns them; the members hold plain
    // pointers, valid only as long as the items live.
    frequency = numbers->AddChildItem(std::make_unique<CPropGridItemEdit>(L"Centre", 2, 2.4e9, 2.5e9, 2.437e9));
    duration = numbers->AddChildItem(std::make_unique<CPropGridItemEdit>(L"Sweep time", 3, 10, 1e7, 500));
    span = numbers->AddChildItem(std::make_unique<CPropGridItemEditSpin>(L"Span", 2, 1e6, 1e8, 2e7, 1));
    level = numbers->AddChildItem(std::make_unique<CPropGridItemEditSpin>(L"Reference", 4, -120, 20, -20, 1));
    auto* readOnly = numbers->AddChildItem(std::make_unique<CPropGridItemEdit>(L"RBW (coupled)", 2, 0, 1e7, 156250));
    readOnly->SetReadOnly(true);

    combo = grid->AddCategory(std::make_unique<CPropGridItemCombo>(
        L"Frequency mode", 0, std::vector<std::wstring>{L"Centre/span", L"Start/stop", L"Channel"}));
    list = combo->AddChildItem(std::make_unique<CPropGridItem>(L"Band", L"2.4 GHz ISM"));
    // This is a plain item, so its drop-down needs both the combo button flag and the list of
    // choices set by hand; its initial value is the first choice.
    list->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
    list->GetConstraints() = {L"2.4 GHz ISM", L"5 GHz UNII-1", L"5 GHz UNII-3"};
    check = combo->AddChildItem(std::make_unique<CPropGridItemCheck>(L"Auto couple", L"Coupled", true));

    trace = grid->AddCategory(std::make_unique<CPropGridItemOnOffClr>(L"Trace 1", L"On", L"Off", L"Colour"));
    trace->SetOn(true);
    // The colour button is switched on separately from its text. The Markers item below passes no
    // colour text and leaves the button alone.
    trace->EnableColorButton(true);
    oneButton = trace->AddChildItem(std::make_unique<CPropGridItemButton>(L"Scale", L"Auto", true, false));

    markers = grid->AddCategory(std::make_unique<CPropGridItemOnOffClr>(L"Markers", L"On", L"Off"));
    markers->SetOn(true);
    tools = markers->AddChildItem(std::make_unique<CPropGridItemTools>(L"Marker tools"));
    // The last argument captions a second button, which the Scale item lacks. Presses are told
    // apart by code, 101 for the first button and 102 for the second.
    twoButtons = markers->AddChildItem(std::make_unique<CPropGridItemButton>(L"Peaks", L"Next", true, false, L"Clear"));

    // The other controls.
    auto* right = new QVBoxLayout;
    // Stretch 2 against the grid's 3 gives this column about two fifths of the width, as far as
    // the minimum sizes allow.
    columns->addLayout(right, 2);

    toolStrip = new CToolCtrl(this, scheduler);
    // The metrics come before Init because the images are as wide as the buttons: five images of
    // 18 need a strip 90 wide.
    toolStrip->SetButtonMetrics(18, 17, 1, 2);
    // Ordered by image index, not by position: the button at position 2 shows image 0 and so has
    // the first of these tips.
    static constexpr std::uint32_t kTips[] = {res::kIdsMarkerToolHighestPeak, res::kIdsMarkerToolHigherPeak,
                                              res::kIdsMarkerToolLowerPeak, res::kIdsMarkerToolLeftPeak,
                                              res::kIdsMarkerToolRightPeak};
    toolStrip->Init(res::kIdbMarkerTools, res::kIdbMarkerToolsDisabled, 5, kTips, true, kToolMessage, true);
    // The images are deliberately out of step with the positions, which shows that a click reports
    // the image: the first button logs "tool image 3".
    const int images[] = {3, 4, 0, 1, 2};
    const bool enabled[] = {true, true, true, false, true};
    toolStrip->AddButtons(5, images, enabled);
    // Takes a position, so this pushes the button with image 0. The disabled flag above falls on
    // position 3, which shows image 1.
    toolStrip->SetPushed(2, true);
    toolStrip->setMinimumHeight(24);
    right->addWidget(toolStrip);

    auto* boxes = new QGridLayout;
    const struct {
        const wchar_t* caption;
        int style;
        int alignment;
    } kinds[] = {{L"Etched", 11, 256}, {L"Raised", 12, 768}, {L"Flat", 0x8000, 512}, {L"", 11, 256}};
    // The styles and alignments are the values of GroupBoxFrame's constants. The grid is filled
    // row by row, so box 2 lands in row 1, column 0. The fourth caption is empty, to show a box
    // without one.
    for (int i = 0; i < 4; ++i) {
        auto* box = new CSxGroupBox(kinds[i].caption, this);
        box->SetBoxStyle(kinds[i].style);
        box->SetAlignment(kinds[i].alignment);
        box->setMinimumSize(120, 56);
        groupBoxes.push_back(box);
        boxes->addWidget(box, i / 2, i % 2);
    }
    // These indices follow the order of kinds: 1 is the raised box, 2 the flat one and 3 the one
    // without a caption. Reordering that table moves these settings to other boxes.
    groupBoxes[1]->SetTextColor(QColor(0, 0, 160), false);
    groupBoxes[2]->SetLineWidth(2, false);
    groupBoxes[3]->setEnabled(false);
    right->addLayout(boxes);

    cell = new QLabel(QStringLiteral("Double-click to edit"), this);
    cell->setFrameShape(QFrame::Box);
    cell->setMinimumHeight(24);
    right->addWidget(cell);

    table = new CDblBufferList(this);
    // setModel does not take ownership, so the view is made the model's parent and frees it; the
    // tree's model below is held the same way.
    auto* rows = new QStandardItemModel(0, 2, table);
    rows->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Utilisation")});
    // The utilisation is made up as seven times the channel, so channel 6 shows 42%.
    for (int ch : {1, 6, 11})
        rows->appendRow({new QStandardItem(QString::number(ch)), new QStandardItem(QStringLiteral("%1%").arg(ch * 7))});
    table->setModel(rows);
    right->addWidget(table);

    tree = new CDblBufferTree(this);
    auto* items = new QStandardItemModel(tree);
    auto* wifi = new QStandardItem(QStringLiteral("Wi-Fi networks"));
    wifi->appendRow(new QStandardItem(QStringLiteral("lab-ap (channel 6)")));
    auto* others = new QStandardItem(QStringLiteral("Interferers"));
    others->appendRow(new QStandardItem(QStringLiteral("Microwave oven")));
    items->appendRow(wifi);
    items->appendRow(others);
    tree->setModel(items);
    // Expands only the items present at this moment, so it must follow the filling of the model
    // and setModel.
    tree->expandAll();
    right->addWidget(tree);

    log_ = new QListWidget(this);
    right->addWidget(log_);
    resize(760, 560);
}

// The label is a child of this window, so its geometry is already in the coordinates of the parent
// given to Create. The rectangle grows by one pixel on each side: a label of 100 by 24 gives 102
// by 26.
void ControlsGallery::EditCell() {
    const QRect r = cell->geometry().adjusted(-1, -1, 1, 1);
    auto* editor = new CTextEditingMiniDialog(kEditorMessage, r, 7, cell->text().toStdWString());
    editor->Create(this);
}

// Keeps each line in heard_ as well as in the visible list. The list widget is created near the
// end of the constructor, so this must not be called before then.
void ControlsGallery::Hear(const std::wstring& line) {
    heard_.push_back(line);
    log_->addItem(QString::fromStdWString(line));
    log_->scrollToBottom();
}

void ControlsGallery::customEvent(QEvent* event) {
    platform::WindowMessage* m = platform::WindowMessage::Cast(event);
    // Custom events that are no window message are ignored.
    if (!m) return;
    if (m->Message() == controls::WM_PROPGRID_NOTIFY) {
        // For a grid notification lParam carries the item, and wParam the code that is logged as a
        // plain number, such as 3 for a changed value.
        auto* item = CPropGridItem::FromNotifyParam(m->LParam());
        Hear(L"code " + std::to_wstring(m->WParam()) + L" from " + item->GetCaption() + L": " + item->GetValue());
        // Grid notifications are sent, so the sender can read a result; a tool click is posted,
        // and its branch sets none.
        m->SetResult(1);
    } else if (m->Message() == kToolMessage) {
        Hear(L"tool image " + std::to_wstring(m->WParam()));
    } else if (m->Message() == kEditorMessage) {
        auto* editor = reinterpret_cast<CTextEditingMiniDialog*>(m->LParam());
        // The label changes only on acceptance, but the log line is written either way and
        // includes the text of a cancelled edit.
        if (editor->IsAccepted()) cell->setText(QString::fromStdWString(editor->GetText()));
        Hear(std::wstring(L"editor ") + (editor->IsAccepted() ? L"accepted: " : L"cancelled: ") + editor->GetText());
    }
}
