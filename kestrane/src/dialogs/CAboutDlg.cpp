/*
 * Builds the whole About dialog in its constructor: a bold version line, a read-only text, a
 * coloured notice and an OK button, stacked from top to bottom. The texts come from string
 * resources, and the text box gets a further paragraph when Shift counts as held. The widgets are
 * children of the dialog, which deletes them.
 */
#include "kestrane/src/dialogs/CAboutDlg.h"

#include "kestrane/src/core/AppVersion.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent, const bool* shiftHeld) : QDialog(parent) {
    setWindowTitle(ResText(res::kIdsAboutTitle));
    PaintWhite(this);
    auto* layout = new QVBoxLayout(this);
    const std::wstring product = LoadResString(res::kIdsAboutProduct);
    auto* version = new QLabel(QString::fromStdWString(FormatResourceString(
                                   res::kIdsAboutVersionFormat, product.c_str(), static_cast<int>(version::kMajor),
                                   static_cast<int>(version::kMinor), static_cast<int>(version::kBuild))),
                               this);
    SetControlId(version, kVersion);
    // Changes a copy of the font, which takes effect only once it is set back on the label.
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    layout->addWidget(version);

    text_ = new QTextEdit(this);
    SetControlId(text_, kText);
    text_->setReadOnly(true);
    // A caller may pass the state in; with null the keyboard is queried directly. It is read once,
    // so pressing Shift later adds nothing.
    const bool shift = shiftHeld ? *shiftHeld : (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
    QString body = ResText(res::kIdsAboutText1) + "\n\n" + ResText(res::kIdsAboutText2) + "\n\n";
    if (shift) body += ResText(res::kIdsAboutText3) + "\n\n";
    text_->setPlainText(body);
    text_->setMinimumSize(420, 160);
    layout->addWidget(text_);
    // Ctrl+A selects the whole text and keeps the caret in view.
    auto* selectAll = new QShortcut(QKeySequence::SelectAll, this);
    // With this as context, the connection ends with the dialog, so the lambda never runs on a
    // deleted one.
    connect(selectAll, &QShortcut::activated, this, [this] {
        text_->selectAll();
        text_->ensureCursorVisible();
    });

    auto* notice = new QLabel(ResText(res::kIdsAboutNotice), this);
    SetControlId(notice, kNotice);
    notice->setStyleSheet(QStringLiteral("color: rgb(225, 0, 10);"));
    layout->addWidget(notice);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(ResText(res::kIdsButtonOk));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
