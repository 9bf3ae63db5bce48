/*
 * Shows what the sensor library reports about the sensor in a read-only text box. The constructor
 * asks Orvex for an info object and passes it to SensorInfoText, which builds the string and gives
 * the object back. A null Orvex takes the same path as a null object, so the box still has a text
 * to show.
 */
#include "kestrane/src/dialogs/CAboutSensorDlg.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "serverLib/Orvex/libsrc/AboutSensorInfo.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <vector>

std::wstring SensorInfoText(AboutSensorInfo* info) {
    std::wstring text;
    if (info) {
        const int length = info->getLength();
        if (length > 0) {
            // One element more than the reported length holds the terminator: a length of 10 gives
            // 11 elements, and 11 is also the size passed to getText.
            std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
            info->getText(buffer.data(), length + 1);
            // The append below reads up to the first null, so the last element is set again in
            // case getText wrote over it.
            buffer.back() = L'\0';
            text = LoadResString(res::kIdsAboutText1) + L"\n\n" + buffer.data();
        }
        // Also reached when the length is 0 or negative; the caller must not use info afterwards.
        info->release();
    }
    if (text.empty()) text = LoadResString(res::kIdsNoSensorInfo);
    return text;
}

CAboutSensorDlg::CAboutSensorDlg(Orvex* orvex, QWidget* parent) : QDialog(parent) {
    setWindowTitle(ResText(res::kIdsSensorInfoTitle));
    PaintWhite(this);
    auto* layout = new QVBoxLayout(this);
    text_ = new QTextEdit(this);
    SetControlId(text_, kText);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QTextEdit::WidgetWidth);
    text_->setMinimumSize(460, 300);
    text_->setPlainText(QString::fromStdWString(SensorInfoText(orvex ? orvex->getSensorInfo() : nullptr)));
    text_->moveCursor(QTextCursor::Start); // read from the top
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(ResText(res::kIdsButtonOk));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
