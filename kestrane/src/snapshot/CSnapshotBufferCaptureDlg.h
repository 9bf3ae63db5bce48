#pragma once

#include "kestrane/src/snapshot/SnapshotCaptureModel.h"

#include <QDialog>
#include <QRgb>

#include <array>
#include <functional>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class QButtonGroup;
class QLineEdit;

// The snapshot-buffer capture's parameters. After it was confirmed, RunCapture shows the status
// dialog until the capture ends, reports the outcome and stops the capture in the library.
class CSnapshotBufferCaptureDlg : public QDialog {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 713, kCount = 716, kNoTrigger = 717, kLevelTrigger = 1232, kClassifierTrigger = 1233,
        kTriggerValue = 1234, kTriggerDelay = 1235, kRefLevel = 1239, kSweepTime = 1241, kStart = 1242,
        kStop = 1243, kStep = 1244, kFolder = 1246, kBrowse = 1247, kNote = 1230, kInterferers = 1236
    };
    struct Context {
        BSensorStateMachine* session = nullptr;
        BLocalSettings* settings = nullptr;
        const BBCManager* catalogue = nullptr;   // its monitored bands limit the range
        std::function<int(QDialog&)> runDialog;  // null: exec
    };
    static constexpr QRgb kNoteColor = 0x7F0000;

    explicit CSnapshotBufferCaptureDlg(Context context, QWidget* parent = nullptr);

    // Reads, clamps and shows again every field.
    void ReadFields();
    const SnapshotCaptureModel& Model() const { return model_; }
    const std::wstring& Folder() const { return folder_; }
    void accept() override;
    // The capture after confirmation: status dialog, report, stop.
    void RunCapture();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EnableTriggerFields();

    Context context_;
    SnapshotCaptureModel model_;
    std::array<QLineEdit*, SnapshotCaptureModel::kFieldCount> edits_{};
    QLineEdit* folderEdit_ = nullptr;
    QButtonGroup* mode_ = nullptr;
    std::wstring folder_;
};
