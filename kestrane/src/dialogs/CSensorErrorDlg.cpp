/*
 * Explains a sensor or replay error and offers the ways on that fit it. SensorErrorTexts chooses
 * title, text and layout from the code, the flag and the error text, and the constructor adds
 * buttons to match. The pressed button closes the dialog with its own result, which the caller
 * reads to decide what to do next.
 */
#include "kestrane/src/dialogs/CSensorErrorDlg.h"

#include "common/AppFolders.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/WindowUtilities.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

CSensorErrorDlg::CSensorErrorDlg(int code, int flag, const std::wstring& errorText, QWidget* parent)
    : QDialog(parent), code_(code), texts_(SensorErrorTexts::For(code, flag, errorText)) {
    setWindowTitle(QString::fromStdWString(texts_.Title()));
    PaintWhite(this);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromStdWString(texts_.Text()), this);
    SetControlId(text, kText);
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    layout->addWidget(text);
    // Codes stay in the logs; the person reading is told where they are.
    auto* logs = new QLabel(QString::fromStdWString(FormatResourceString(res::kIdsErrLogsFolder, getAppFolder(1).c_str())), this);
    logs->setTextInteractionFlags(Qt::TextSelectableByMouse);
    logs->setWordWrap(true);
    layout->addWidget(logs);

    auto* buttons = new QDialogButtonBox(this);
    // The antenna template offers retry whatever the flag says. In the remaining case, a flag of 0
    // with a general text, retry_ stays null and RetryButton() returns that.
    if (flag || texts_.UsesAntennaTemplate()) {
        retry_ = buttons->addButton(ResText(res::kIdsErrRetry), QDialogButtonBox::AcceptRole);
        SetControlId(retry_, kRetry);
        // done() ends exec() with 4, the button's own id, where accept() would give 1. The box's
        // accepted signal is left unconnected, so nothing replaces this result.
        connect(retry_, &QPushButton::clicked, this, [this] { done(kRetry); });
        retry_->setDefault(true);
    }
    // Only this template has the keep button; otherwise keep_ stays null, so callers of
    // KeepButton() must check it.
    if (texts_.UsesAntennaTemplate()) {
        keep_ = buttons->addButton(ResText(res::kIdsErrKeepSensor), QDialogButtonBox::ActionRole);
        SetControlId(keep_, kKeep);
        connect(keep_, &QPushButton::clicked, this, [this] { done(kKeep); });
    }
    QPushButton* cancel = buttons->addButton(ResText(res::kIdsButtonCancel), QDialogButtonBox::RejectRole);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* help = buttons->addButton(ResText(res::kIdsSetupHelp), QDialogButtonBox::HelpRole);
    SetControlId(help, kHelp);
    // Opens the help page and leaves the dialog open, as no result is set here.
    connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic(32); });
    // F1 anywhere in the dialog: the same page.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, [] { ShowHelpTopic(32); });
    layout->addWidget(buttons);
}
