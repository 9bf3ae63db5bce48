/*
 * Lays out the frame shared by the options pages and keeps the Apply button in step with the
 * modified flag. The constructor leaves body_ empty for derived constructors to fill through
 * Body().
 */
#include "kestrane/src/options/CSettingsBaseDlg.h"

#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/uiutil/WindowUtilities.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CSettingsBaseDlg::CSettingsBaseDlg(int templateId, int helpTopic, QWidget* parent)
    : QWidget(parent), helpTopic_(helpTopic) {
    SetControlId(this, templateId);
    auto* outer = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    outer->addLayout(body_);
    outer->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    apply_ = new QPushButton(ResText(options::ids::kApply), this);
    SetControlId(apply_, kApplyButton);
    auto* help = new QPushButton(ResText(options::ids::kHelp), this);
    SetControlId(help, kHelpButton);
    buttons->addWidget(apply_);
    buttons->addWidget(help);
    outer->addLayout(buttons);
    // Matches the initial modified_ value of false; later changes go through SetModified, which
    // updates both.
    apply_->setEnabled(false);
    // The click only announces the request and does not call Apply() itself; whoever is connected
    // to the signal has to.
    connect(apply_, &QPushButton::clicked, this, [this] { emit applyRequested(this); });
    connect(help, &QPushButton::clicked, this, [this] { ShowHelp(); });
}

void CSettingsBaseDlg::ShowHelp() { ShowHelpTopic(helpTopic_); }

void CSettingsBaseDlg::SetModified(bool modified) {
    modified_ = modified;
    apply_->setEnabled(modified);
}
