/*
 * Lists the properties of one capture file as rows of a caption and a selectable text. The
 * constructor first fills page_ from the file, then walks the field table of CaptureInfoPage, so
 * the table decides which rows appear and in what order.
 */
#include "kestrane/src/dialogs/CCapturePropertiesDlg.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "lantrove/LantroveIds.h"
#include "platform/resources/ResourceModule.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Without a resource module page_ keeps its default state, and the rows are built from that.
CCapturePropertiesDlg::CCapturePropertiesDlg(const std::wstring& capturePath, QWidget* parent) : QDialog(parent) {
    // The console's language module is the page's: no second one is loaded.
    if (const platform::ResourceModule* strings = GetResourceModule()) page_ = fillCaptureInfoPage(capturePath, *strings);
    setWindowTitle(ResText(lantrove::ids::kDialogCaption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    for (const CaptureInfoPage::Field& f : CaptureInfoPage::fields()) {
        // f.text is a pointer to member: page_.*f.text picks the string of page_ that belongs to
        // this row.
        auto* text = new QLabel(QString::fromStdWString(page_.*f.text), this);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        SetControlId(text, static_cast<int>(f.control));
        form->addRow(ResText(f.label), text);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(ResText(res::kIdsButtonOk));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
