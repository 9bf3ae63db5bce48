#pragma once

#include <QFileDialog>

#include <string>

class QCheckBox;

namespace views {

// The open and save dialog of spectrum view files, with a check box that makes the chosen file the
// view's default view (the one its band type opens at the next start). The box is ticked while the
// file name is the default view's and cannot be changed during a playback.
class CViduvudaViewFileDlg : public QFileDialog {
    Q_OBJECT

public:
    // folder: where the dialog starts when no file is given (the band type's views folder).
    CViduvudaViewFileDlg(bool open, const std::wstring& defaultPath, const std::wstring& initialFile,
                         const std::wstring& folder, bool playback, QWidget* parent = nullptr);

    // After the dialog: the default view path as the box left it, and the chosen file (".svc" added
    // when its name has no dot; empty when cancelled).
    const std::wstring& GetDefaultPath() const { return defaultPath_; }
    const std::wstring& GetResolvedPath() const { return resolved_; }
    QCheckBox* DefaultBox() const { return box_; }

    void accept() override;

private:
    void OnNameChanged(const QString& name);

    std::wstring defaultPath_;
    std::wstring resolved_;
    QCheckBox* box_ = nullptr;
};

} // namespace views
