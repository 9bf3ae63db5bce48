/*
 * Asks where to save a recording and when it should stop, by adding a row of its own to Qt's file
 * dialog. The combo box and the limit field feed rule_, which decides the label, whether the limit
 * can be edited and whether a value needs a question. Nothing is remembered or accepted until
 * accept() has passed the path, the limit, the name and the rule in turn.
 */
#include "kestrane/src/dialogs/CCaptureSaveDlg.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/UiText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include <ctime>

namespace {
QString Suffix() {
    QString extension = ResText(res::kIdsCaptureExtension);
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    return extension;
}
} // namespace

CCaptureSaveDlg::CCaptureSaveDlg(QWidget* parent, int stopCriteria, int stopParam)
    : QFileDialog(parent), rule_(stopCriteria, stopParam) {
    // Qt's own dialog is needed here: the stop rule row is added to its layout further down, which
    // a native dialog would not offer.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle(ResText(res::kIdsSaveCaptureTitle));
    setNameFilter(ResText(res::kIdsCaptureFileFilter));
    setDefaultSuffix(Suffix());
    setDirectory(QString::fromStdWString(folder_.Initial()));
    selectFile(QString::fromStdWString(FormatLocalTime(std::time(nullptr), LoadResString(res::kIdsCaptureNameFormat))));

    // The stop rule, below the file dialog's own rows.
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* ruleLabel = new QLabel(ResText(res::kIdsStopRuleLabel), row);
    SetControlId(ruleLabel, kRuleLabel);
    combo_ = new QComboBox(row);
    SetControlId(combo_, kStopCombo);
    // The position of an entry is the criterion passed to rule_, so this order must stay in step
    // with criteria 0, 1 and 2.
    for (std::uint32_t id : {res::kIdsStopNone, res::kIdsStopMinutes, res::kIdsStopMegabytes}) combo_->addItem(ResText(id));
    limitLabel_ = new QLabel(row);
    SetControlId(limitLabel_, kLimitLabel);
    limit_ = new QLineEdit(row);
    SetControlId(limit_, kLimit);
    // Typing is held to eight digits and a sign. An empty field or a lone minus sign still gets
    // through as unfinished input, which ReadLimit reports.
    limit_->setValidator(new QIntValidator(-99999999, 99999999, limit_));
    line->addWidget(ruleLabel);
    line->addWidget(combo_, 1);
    line->addWidget(limitLabel_);
    line->addWidget(limit_);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(row, grid->rowCount(), 0, 1, grid->columnCount());
    else layout()->addWidget(row);

    // A stored criterion outside 0 to 2 shows as the first entry: 7 selects index 0, and the call
    // below then passes 0 to rule_.
    combo_->setCurrentIndex(rule_.Criteria() >= 0 && rule_.Criteria() <= 2 ? rule_.Criteria() : 0);
    limit_->setText(QString::number(rule_.Param()));
    // Called directly because setCurrentIndex signals nothing when index 0 is already current, and
    // the handler is connected only afterwards.
    OnRuleSelected(combo_->currentIndex());
    connect(combo_, &QComboBox::currentIndexChanged, this, &CCaptureSaveDlg::OnRuleSelected);
}

std::wstring CCaptureSaveDlg::ChosenPath() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::wstring() : files.front().toStdWString();
}

// Reads the typed limit before switching, so a number entered just before the change of rule
// reaches rule_ first.
void CCaptureSaveDlg::OnRuleSelected(int index) {
    ReadLimit();
    rule_.SelectCriteria(index);
    limit_->setEnabled(rule_.LimitEnabled());
    limitLabel_->setEnabled(rule_.LimitEnabled());
    limitLabel_->setText(QString::fromStdWString(rule_.LimitLabel()));
    // Text that does not parse gives way here to the rule's own number, which accept() can read.
    if (index == CaptureStopRule::kNone) limit_->setText(QString::number(rule_.Param()));
}

// Returns false and leaves rule_ as it was when the text is not an int.
bool CCaptureSaveDlg::ReadLimit() {
    bool ok = false;
    const int value = limit_->text().trimmed().toInt(&ok);
    if (ok) rule_.SetParam(value);
    return ok;
}

// A failed step returns with the dialog still open, so the user can correct the entry.
void CCaptureSaveDlg::accept() {
    const std::wstring path = ChosenPath();
    const std::wstring name = GetFileNamePart(path, true);
    if (path.empty() || !ReadLimit()) return;
    if (!ValidateFileName(name)) return;
    // Cancel leaves the rule untouched. OK lets the rule take over what the question proposed, and
    // the field is rewritten to show the resulting value.
    if (const auto question = rule_.Check()) {
        const int answer = ShowMessageBox(question->text, ResText(res::kIdsSaveCaptureTitle).toStdWString(),
                                          BUserMessages::kOkCancel | BUserMessages::kIconWarning);
        if (answer != BUserMessages::kIdOk) return;
        rule_.Accept(*question);
        limit_->setText(QString::number(rule_.Param()));
    }
    folder_.Remember(path);
    QFileDialog::accept();
}
