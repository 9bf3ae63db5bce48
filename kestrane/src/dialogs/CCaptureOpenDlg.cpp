/*
 * Lets the user pick one existing file in Qt's own file dialog. It starts in the folder
 * CaptureFolder supplies, and an accepted path is handed back to it.
 */
#include "kestrane/src/dialogs/CCaptureOpenDlg.h"

#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

CCaptureOpenDlg::CCaptureOpenDlg(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setWindowTitle(ResText(res::kIdsOpenCaptureTitle));
    setNameFilter(ResText(res::kIdsCaptureFileFilter));
    QString extension = ResText(res::kIdsCaptureExtension);
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    setDefaultSuffix(extension);
    setDirectory(QString::fromStdWString(folder_.Initial()));
}

std::wstring CCaptureOpenDlg::ChosenPath() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::wstring() : files.front().toStdWString();
}

void CCaptureOpenDlg::accept() {
    // QFileDialog::accept can return with the dialog still open, for instance after entering a
    // directory. Clearing the result first means the test below sees Accepted only if this call
    // closed the dialog with it.
    setResult(QDialog::Rejected);
    QFileDialog::accept();
    if (result() == QDialog::Accepted) folder_.Remember(ChosenPath());
}
