/*
 * Shows a device's properties in a two-column list, adds a read-only text box when the classifier
 * has strings, and writes the device's data out on request. The constructor fills the widgets once
 * from the info it is given, so later changes to that info do not reach the list. Export goes back
 * to the info rather than the widgets, and a right click on the list leads there through the copy
 * menu.
 */
#include "kestrane/src/devices/CClassifierDetailDialog.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/uiutil/WindowUtilities.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ids = devices::ids;

// Only a reference to info is kept, so the caller's object must outlive the dialog, as Export
// reads it again.
CClassifierDetailDialog::CClassifierDetailDialog(const ClassifierInfo& info, QWidget* parent, SaveFileChooser chooser)
    : QDialog(parent), info_(info), chooser_(std::move(chooser)) {
    setObjectName(info.IsInterferer() && !info.Strings().empty() ? QStringLiteral("166") : QStringLiteral("186"));
    setWindowTitle(QString::fromStdWString(info.Name()));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QString::fromStdWString(info.Name()), this);
    name->setObjectName(QStringLiteral("1151"));
    layout->addWidget(name);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("1208"));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(2);
    list_->setHeaderLabels({QString::fromStdWString(LoadResString(ids::kDetailLabelColumn)),
                            QString::fromStdWString(LoadResString(ids::kDetailValueColumn))});
    list_->header()->resizeSection(0, 175);
    list_->header()->resizeSection(1, 185);
    for (const auto& [label, value] : info.Details()) {
        auto* item = new QTreeWidgetItem(list_, {QString::fromStdWString(label), QString::fromStdWString(value)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QTreeWidget::customContextMenuRequested, this, [this] {
        if (ShowCopyContextMenu(this)) Export();
    });
    layout->addWidget(list_, 1);
    if (!info.Strings().empty()) {
        auto* strings = new QPlainTextEdit(QString::fromStdWString(info.Strings()), this);
        strings->setObjectName(QStringLiteral("1152"));
        strings->setReadOnly(true);
        layout->addWidget(strings);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 420);
}

void CClassifierDetailDialog::SetOffset(int x, int y) {
    // The offset counts from the parent's own position; without a parent the dialog stays where it
    // is.
    if (parentWidget()) move(parentWidget()->pos() + QPoint(x, y));
}

std::optional<std::wstring> CClassifierDetailDialog::Export() {
    std::unique_ptr<ExportFile> file = ExportFile::Create();
    if (!file) return std::nullopt;
    for (const std::wstring& line : info_.ExportLines(windowTitle().toStdWString())) file->WriteLine(line);
    // An empty chooser falls back to the system one; the stored chooser is kept, so exporting can
    // be repeated.
    return SaveExportFileAs(std::move(file), chooser_ ? chooser_ : SystemSaveFileChooser());
}
