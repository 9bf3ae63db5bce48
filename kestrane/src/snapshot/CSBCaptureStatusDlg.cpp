/*
 * Runs one capture behind a progress box and keeps how it ended in a status and a sub-code, which
 * the caller reads once the dialog has closed. The constructor starts the capture and registers
 * with the session; the destructor takes the session callback out again. Library records enter
 * through notify and are queued to the application's thread for OnCaptureStatus. A final record, a
 * stopped session and a cancel each store their status before the dialog closes.
 */
#include "kestrane/src/snapshot/CSBCaptureStatusDlg.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/SnapShotCaptureInfo.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CSBCaptureStatusDlg::CSBCaptureStatusDlg(BSensorStateMachine* session, const SnapshotBufferParams& params,
                                         QWidget* parent)
    : QDialog(parent), session_(session), params_(params) {
    SetControlId(this, kTemplate);
    progress_ = new QLabel(this);
    SetControlId(progress_, kProgress);
    progress_->setMinimumWidth(280);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSBCaptureStatusDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progress_);
    layout->addWidget(buttons);

    statusCallback_ = std::make_shared<CSBCaptureStatusCallback>(this);
    sensorCallback_ = std::make_shared<CSBCaptureSensorCallback>(this);
    if (session_) {
        // params_ is the dialog's own copy, so the address handed over stays valid while the
        // dialog lives.
        if (const std::shared_ptr<Orvex> orvex = session_->GetOrvex()) orvex->startSnapshotCapture(&params_, statusCallback_);
        session_->AddCallback(sensorCallback_.get());
    }
}

CSBCaptureStatusDlg::~CSBCaptureStatusDlg() {
    if (session_) session_->RemoveCallback(sensorCallback_.get());
}

void CSBCaptureStatusDlg::OnCaptureStatus(int kind, int first, int second, int subCode) {
    if (kind == 1) {
        const QString text = QString::fromStdWString(FormatResourceString(kProgressText, first, second));
        setWindowTitle(text);
        progress_->setText(text);
        return;
    }
    // 0 is the library's "started": the capture is still running.
    if (kind == 0) return;
    status_ = kind;
    subCode_ = subCode;
    // Calls done because the reject override would replace the status just stored with 3.
    done(QDialog::Rejected);
}

void CSBCaptureStatusDlg::OnSessionStopped() {
    status_ = 0;
    done(QDialog::Rejected);
}

void CSBCaptureStatusDlg::reject() {
    status_ = 3;
    QDialog::reject();
}

void CSBCaptureStatusDlg::CSBCaptureStatusCallback::notify() {
    const auto* info = static_cast<const SnapShotCaptureInfo*>(data);
    if (!info) return;
    // The lambda runs after notify has returned, so it carries its own copy of the record.
    const SnapShotCaptureInfo copy = *info;
    QPointer<CSBCaptureStatusDlg> owner = owner_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, copy] {
            // The dialog may be gone by the time the queued call runs; the QPointer is then null.
            if (owner) owner->OnCaptureStatus(copy.status, copy.completedCount, copy.totalCount, copy.errorCode);
        },
        Qt::QueuedConnection);
}

void CSBCaptureStatusDlg::CSBCaptureSensorCallback::PostChangeState(int, int newState) {
    if (newState == 0 && owner_) owner_->OnSessionStopped();
}
