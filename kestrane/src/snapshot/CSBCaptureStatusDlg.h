#pragma once

#include "kestrane/src/session/SensorStateCallback.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/SnapshotBufferParams.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class BSensorStateMachine;
class QLabel;

// The running capture: starts it in the library, shows its progress and ends when the library
// reports the end, the operator cancels (status 3) or the session goes idle (status 0).
class CSBCaptureStatusDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kTemplate = 714, kProgress = 1248 };
    static constexpr std::uint32_t kProgressText = 57610;

    CSBCaptureStatusDlg(BSensorStateMachine* session, const SnapshotBufferParams& params, QWidget* parent = nullptr);
    ~CSBCaptureStatusDlg() override;

    int Status() const { return status_; }
    int SubCode() const { return subCode_; }

    // A status record from the library (kind, two values, sub-code), on the interface thread.
    virtual void OnCaptureStatus(int kind, int first, int second, int subCode);
    virtual void OnSessionStopped();
    void reject() override;

    // Hears the library on its own thread and hands each record to the dialog's thread.
    class CSBCaptureStatusCallback : public NotificationCallback {
    public:
        explicit CSBCaptureStatusCallback(CSBCaptureStatusDlg* owner) : owner_(owner) {}
        void notify() override;

    private:
        QPointer<CSBCaptureStatusDlg> owner_;
    };
    class CSBCaptureSensorCallback : public SensorStateCallback {
    public:
        explicit CSBCaptureSensorCallback(CSBCaptureStatusDlg* owner) : owner_(owner) {}
        void PostChangeState(int oldState, int newState) override;

    private:
        QPointer<CSBCaptureStatusDlg> owner_;
    };

private:
    BSensorStateMachine* session_;
    SnapshotBufferParams params_;
    int status_ = 1;
    int subCode_ = 0;
    QLabel* progress_ = nullptr;
    std::shared_ptr<CSBCaptureStatusCallback> statusCallback_;
    std::shared_ptr<CSBCaptureSensorCallback> sensorCallback_;
};
