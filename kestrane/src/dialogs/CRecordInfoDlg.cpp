/*
 * Shows the facts of one recording as selectable texts over a painted gradient. The constructor
 * copies the values out of the record before it builds the rows, so the dialog does not depend on
 * the record later. Times, duration and size pass through the shared formatting functions.
 */
#include "kestrane/src/dialogs/CRecordInfoDlg.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/WindowUtilities.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// A null captureFile becomes an empty path, since a std::wstring must not be built from a null
// pointer.
CRecordInfoDlg::CRecordInfoDlg(const CaptureInfo& info, const std::wstring& dateFormat, QWidget* parent)
    : QDialog(parent),
      path_(info.captureFile ? info.captureFile : L""),
      startTime_(info.startTime),
      endTime_(info.endTime),
      size_(static_cast<std::int32_t>(info.sizeKB)) {
    setWindowTitle(ResText(res::kIdsRecordInfoTitle));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    // Adds one row: the caption comes from the resources, and the value carries the control id by
    // which it can be found.
    const auto add = [&](std::uint32_t label, int id, const std::wstring& value) {
        auto* text = new QLabel(QString::fromStdWString(value), this);
        // Lets the gradient drawn by paintEvent show through behind the text.
        text->setAttribute(Qt::WA_TranslucentBackground);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        SetControlId(text, id);
        form->addRow(ResText(label), text);
    };
    add(res::kIdsRecordInfoFile, kPath, path_);
    add(res::kIdsRecordInfoStart, kStart, FormatLocalTime(startTime_, dateFormat));
    add(res::kIdsRecordInfoEnd, kEnd, FormatLocalTime(endTime_, dateFormat));
    // The subtraction is done in 64 bits with a sign: start 1000 and end 1090 give 90, and an end
    // 10 seconds before the start gives -10 instead of wrapping to a huge unsigned number.
    add(res::kIdsRecordInfoDuration, kDuration,
        FormatTimeSpan(static_cast<std::int32_t>(static_cast<std::int64_t>(endTime_) - startTime_)));
    add(res::kIdsRecordInfoSize, kSize, FormatByteSize(size_));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(ResText(res::kIdsButtonOk));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// Runs before the child widgets paint themselves, so the labels end up on top of the gradient.
void CRecordInfoDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FillGradientBackgroundInverted(&painter, this);
}
