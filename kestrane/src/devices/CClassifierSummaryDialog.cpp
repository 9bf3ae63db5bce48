/*
 * Builds a one-page summary of a detected device from a ClassifierInfo made in the constructor,
 * and opens the full property list on request. The texts, the picture and both meters are filled
 * from that one object, so they agree with each other and do not follow later updates.
 * MakeGroupBox supplies each frame with a vertical layout that the constructor then fills.
 * ShowDetails hands the same info and save chooser to the detail dialog, so both dialogs describe
 * the same state.
 */
#include "kestrane/src/devices/CClassifierSummaryDialog.h"

#include "kestrane/src/controls/CSxGroupBox.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/CClassifierDetailDialog.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/uiutil/CProgressCtrlMultiColor.h"
#include "kestrane/src/uiutil/UiColors.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace ids = devices::ids;

namespace {

QLabel* Label(const std::wstring& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdWString(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

ColorRef ToRef(const QColor& c) { return MakeRgb(c.red(), c.green(), c.blue()); }

} // namespace

// Each limit belongs to the colour above it: 29 is green, 30 and 59 are yellow, 60 is red.
QColor CClassifierSummaryDialog::DutyColour(int duty) {
    if (duty < 30) return QColor(0, 232, 0);
    if (duty < 60) return QColor(240, 208, 64);
    return QColor(240, 0, 0);
}

// A flat group box two pixels wide with its caption in bold italic serif; an invalid colour is the
// system's own for that line.
CSxGroupBox* CClassifierSummaryDialog::MakeGroupBox(int id, const std::wstring& caption, const QColor& shadow,
                                                    const QColor& highlight) {
    auto* box = new CSxGroupBox(caption, this);
    box->setObjectName(QString::number(id));
    QFont font(QStringLiteral("Times New Roman"), 12, QFont::Bold, true);
    font.setStyleHint(QFont::Serif);
    box->SetCaptionFont(&font);
    box->SetTextColor(palette().color(QPalette::WindowText), false);
    box->SetBorderColors(shadow, highlight, false);
    box->SetBoxStyle(0x8000);
    box->SetLineWidth(2, false);
    auto* inside = new QVBoxLayout(box);
    // The top margin is the caption font's height plus 2 pixels, which keeps the contents clear of
    // the caption.
    inside->setContentsMargins(10, QFontMetrics(font).height() + 2, 10, 10);
    return box;
}

CClassifierSummaryDialog::CClassifierSummaryDialog(const NetworkDevice& record, int kind, const DeviceSources& sources,
                                                   QWidget* parent, SaveFileChooser chooser)
    : QDialog(parent), info_(record, kind, sources), chooser_(std::move(chooser)) {
    setObjectName(kind == 1 ? QStringLiteral("875") : QStringLiteral("876"));
    setWindowTitle(QString::fromStdWString(info_.Name()));
    auto* layout = new QVBoxLayout(this);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    QLabel* name = Label(info_.Name(), "2070", this);
    name->setFont(bold);
    layout->addWidget(name);

    // The picture and what the device is, what to do about it, and its signal, each in its group box.
    auto* about = MakeGroupBox(kGroupAbout, LoadResString(ids::kExportAbout), QColor(), QColor());
    auto* top = new QHBoxLayout;
    picture_ = new QLabel(about);
    picture_->setObjectName(QStringLiteral("1002"));
    const std::vector<std::wstring>& pictures = info_.Pictures();
    QPixmap image;
    // Only the first picture is tried; with no picture, or one that fails to load, the label is
    // hidden so that it takes no space in the layout.
    if (!pictures.empty() && image.load(QString::fromStdWString(pictures.front())) && !image.isNull()) {
        picture_->setPixmap(image);
    } else {
        picture_->hide();
    }
    top->addWidget(picture_);
    auto* texts = new QVBoxLayout;
    texts->addWidget(Label(info_.About(), "1153", about));
    texts->addWidget(Label(info_.ChannelText(), "2078", about));
    top->addLayout(texts, 1);
    // The cast holds because MakeGroupBox installs a QVBoxLayout; addLayout is not part of
    // QLayout's own interface.
    static_cast<QVBoxLayout*>(about->layout())->addLayout(top);
    layout->addWidget(about);

    const QColor text = palette().color(QPalette::WindowText);
    auto* action = MakeGroupBox(kGroupAction, LoadResString(ids::kSummaryAction), text, QColor());
    action->layout()->addWidget(Label(info_.Action(), "1154", action));
    layout->addWidget(action);

    auto* meters = MakeGroupBox(kGroupSignal, LoadResString(ids::kSummarySignal), text, text);
    auto* grid = new QGridLayout;
    static_cast<QVBoxLayout*>(meters->layout())->addLayout(grid);
    power_ = new CProgressCtrlMultiColor(meters);
    power_->setObjectName(QStringLiteral("1003"));
    power_->SetSegmentCount(20);
    power_->SetRange32(-120, -20);
    power_->SetThresholdColor(-120, ToRef(QColor(0, 232, 0)));
    // Truncation goes towards zero, so -67.8 puts the meter at -67 while the text beside it reads
    // -67.8 dBm.
    power_->SetPos(static_cast<int>(std::trunc(info_.AveragePower())));
    powerText_ = Label(FormatWide(L"%1.1f dBm", info_.AveragePower()), "1010", meters);
    duty_ = new CProgressCtrlMultiColor(meters);
    duty_->setObjectName(QStringLiteral("1000"));
    duty_->SetSegmentCount(20);
    duty_->SetRange32(0, 100);
    // One threshold at the start of the range carries the colour picked for the current value, so
    // a duty cycle of 45 uses yellow from 0 upwards.
    duty_->SetThresholdColor(0, ToRef(DutyColour(info_.DutyCycle())));
    duty_->SetPos(info_.DutyCycle());
    // Zero or less shows the not-available text instead of a number; the meter still receives the
    // value itself.
    dutyText_ = Label(info_.DutyCycle() > 0 ? FormatWide(L"%d", info_.DutyCycle()) : LoadResString(ids::kNotAvailable),
                      "1011", meters);
    grid->addWidget(new QLabel(QString::fromStdWString(LoadResString(ids::kDetailPower)), meters), 0, 0);
    grid->addWidget(power_, 0, 1);
    grid->addWidget(powerText_, 0, 2);
    grid->addWidget(new QLabel(QString::fromStdWString(LoadResString(ids::kDetailDuty)), meters), 1, 0);
    grid->addWidget(duty_, 1, 1);
    grid->addWidget(dutyText_, 1, 2);
    grid->setColumnStretch(1, 1);
    power_->setMinimumSize(160, 16);
    duty_->setMinimumSize(160, 16);
    layout->addWidget(meters);

    auto* buttons = new QHBoxLayout;
    auto* details = new QPushButton(QString::fromStdWString(LoadResString(ids::kDetailsButton)).remove(QLatin1Char('&')), this);
    details->setObjectName(QStringLiteral("1014"));
    auto* ok = new QPushButton(tr("OK"), this);
    buttons->addWidget(details);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(details, &QPushButton::clicked, this, [this] { ShowDetails(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CClassifierSummaryDialog::ShowDetails(const std::function<int(QDialog&)>& runDialog) {
    // The detail dialog keeps a reference to info_, which lasts longer, since the dialog lives
    // only on this stack frame. A runDialog callback must therefore not hold on to the dialog
    // after it returns.
    CClassifierDetailDialog dialog(info_, this, chooser_);
    const QScreen* screen = this->screen();
    // A screen 700 pixels high or less gets a smaller drop, 16 instead of 120, so more of the
    // detail dialog fits; with no screen known the larger drop applies.
    const bool small = screen && screen->geometry().height() <= 700;
    dialog.SetOffset(small ? 200 : 160, small ? 16 : 120);
    if (runDialog) {
        runDialog(dialog);
    } else {
        dialog.exec();
    }
}
