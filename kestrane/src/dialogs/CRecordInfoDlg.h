#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class CaptureInfo;

// The facts of a recording (template 185): its file, start and end, duration and size.
class CRecordInfoDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kPath = 1225, kStart = 1221, kEnd = 1222, kDuration = 1223, kSize = 1224 };

    // The record is copied; its strings need not outlive the call. Times are shown in the user's
    // date format.
    CRecordInfoDlg(const CaptureInfo& info, const std::wstring& dateFormat, QWidget* parent);

    const std::wstring& CapturePath() const { return path_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::wstring path_;
    std::uint32_t startTime_;
    std::uint32_t endTime_;
    std::int32_t size_;
};
