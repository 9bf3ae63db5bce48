/*
 * Sets up a Qt file dialog for opening or saving view files and adds a default-view box to its
 * layout. A typed name or a newly highlighted file goes through OnNameChanged, which sets the tick
 * again, so the user's own tick holds only until the name next changes. accept() then turns the
 * tick and the chosen file into the two paths that the caller reads afterwards.
 */
#include "kestrane/src/views/CViduvudaViewFileDlg.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/views/ViewNames.h"
#include "kestrane/src/views/ViewStrings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>

namespace views {

CViduvudaViewFileDlg::CViduvudaViewFileDlg(bool open, const std::wstring& defaultPath, const std::wstring& initialFile,
                                           const std::wstring& folder, bool playback, QWidget* parent)
    : QFileDialog(parent), defaultPath_(defaultPath)
{
    // The box lives in the dialog: the desktop's own dialog could not carry it.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setNameFilter(QString::fromStdWString(LoadResString(ids::kViewFileFilter)));
    setDefaultSuffix(QStringLiteral("svc"));
    std::wstring title = LoadResString(open ? ids::kOpenViewTitle : ids::kSaveViewTitle);
    if (!defaultPath.empty())
        title += FormatResourceString(ids::kDefaultViewSuffix, ViewNames::FileName(defaultPath, true).c_str());
    setWindowTitle(QString::fromStdWString(title));

    const QString initial = QString::fromStdWString(initialFile);
    // isWritable() is false for a missing file as well as a read-only one. Both start in the given
    // folder, while the file's name is still preselected below.
    const bool startInFolder = initial.isEmpty() || !QFileInfo(initial).isWritable();
    const QString start = startInFolder ? QString::fromStdWString(folder) : QFileInfo(initial).absolutePath();
    if (!start.isEmpty() && QDir().mkpath(start))
        setDirectory(start);
    if (!initial.isEmpty())
        selectFile(QFileInfo(initial).fileName());

    // OnNameChanged uses box_ without a check, so the box must exist before the signals are
    // connected and before the first call at the end.
    box_ = new QCheckBox(QString::fromStdWString(LoadResString(ids::kDefaultViewBox)), this);
    box_->setObjectName(QStringLiteral("2147"));
    box_->setEnabled(!playback);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(box_, grid->rowCount(), 0, 1, grid->columnCount());
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { OnNameChanged(text); });
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { OnNameChanged(path); });
    OnNameChanged(initial);
}

void CViduvudaViewFileDlg::OnNameChanged(const QString& name)
{
    if (name.isEmpty())
        return;
    const QString path = QFileInfo(name).isAbsolute() ? name : directory().absoluteFilePath(name);
    box_->setChecked(ViewNames::IsDefaultView(defaultPath_, path.toStdWString()));
}

void CViduvudaViewFileDlg::accept()
{
    // The base class can leave the dialog open, for instance when the user declines to overwrite a
    // file, so neither path is touched until the result is Accepted.
    QFileDialog::accept();
    if (result() != QDialog::Accepted || selectedFiles().isEmpty())
        return;
    resolved_ = ViewNames::WithViewExtension(selectedFiles().front().toStdWString());
    // A disabled box leaves the default path as it was passed in, whatever the tick shows.
    if (box_->isEnabled())
        defaultPath_ = ViewNames::DefaultAfterChoice(defaultPath_, resolved_, box_->isChecked());
}

} // namespace views
