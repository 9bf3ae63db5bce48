/*
 * Turns the console's message requests into modal Qt message boxes and maps the pressed button
 * back to the console's ids. The constructor installs the object as the current presenter and
 * keeps the one before it, which the destructor puts back.
 */
#include "kestrane/src/dialogs/CMessageBoxPresenter.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"

#include <QApplication>
#include <QMessageBox>

CMessageBoxPresenter::CMessageBoxPresenter() : previous_(BUserMessages::Install(this)) {}

// Presenters that overlap must be destroyed in the reverse order of their construction, or an
// older one would be put back after its end.
CMessageBoxPresenter::~CMessageBoxPresenter() { BUserMessages::Install(previous_); }

int CMessageBoxPresenter::Show(const std::wstring& text, const std::wstring& caption, unsigned style) {
    // What a person is told is logged too.
    if (style & kIconError) logError(LogHandle("bv.cons"), L"%ls", text.c_str());
    else logInfo(LogHandle("bv.cons"), L"%ls", text.c_str());

    // With no active window the parent is null and the box stands alone.
    QMessageBox box(QApplication::activeWindow());
    box.setText(QString::fromStdWString(text));
    box.setWindowTitle(QString::fromStdWString(caption));
    // The icon is a value within these four bits, so it is compared as a whole; a value not listed
    // leaves the box without an icon.
    switch (style & 0xF0u) {
    case kIconError: box.setIcon(QMessageBox::Critical); break;
    case kIconQuestion: box.setIcon(QMessageBox::Question); break;
    case kIconWarning: box.setIcon(QMessageBox::Warning); break;
    case kIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (style & kButtonMask) {
    case kOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case kYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case 0x3: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break; // Yes/No/Cancel
    // Any other button style gets a single OK.
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    if (style & kTaskModal) box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return kIdOk;
    }
}
