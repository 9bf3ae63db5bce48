/*
 * Builds a small information box from string resources: a text above an OK button that closes the
 * dialog through accept.
 */
#include "kestrane/src/snapshot/CSBActiveInterferesDlg.h"

#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/snapshot/SnapshotStrings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CSBActiveInterferesDlg::CSBActiveInterferesDlg(QWidget* parent) : QDialog(parent) {
    SetControlId(this, kTemplate);
    setWindowTitle(ResText(snapshot::ids::kInterferersCaption));
    auto* text = new QLabel(ResText(snapshot::ids::kInterferersText), this);
    // Without wrapping, a long resource text would stretch the dialog to the width of one line.
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
}
