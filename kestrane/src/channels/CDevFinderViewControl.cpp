/*
 * Builds a row of three buttons and forwards their clicks to the finder view. The view is held by
 * reference, so it has to exist for as long as a button can be clicked. The panel keeps no record
 * of whether a device is followed; its only state is which buttons are enabled, set through
 * EnableControls and EnableReset.
 */
#include "kestrane/src/channels/CDevFinderViewControl.h"

#include "kestrane/src/channels/CDevFinderView.h"
#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/core/ResourceText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace {
QString Text(std::uint32_t id) { return QString::fromStdWString(LoadResString(id)); }
} // namespace

CDevFinderViewControl::CDevFinderViewControl(CDevFinderView& view, QWidget* parent)
    : QWidget(parent), view_(view), stop_(new QPushButton(Text(channels::ids::kFinderStop), this)),
      restart_(new QPushButton(Text(channels::ids::kFinderRestart), this)),
      reset_(new QPushButton(Text(channels::ids::kFinderReset), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    for (QPushButton* b : {stop_, restart_, reset_}) layout->addWidget(b);
    layout->addStretch(1);
    connect(stop_, &QPushButton::clicked, this, [this] { view_.StopFinding(false); });
    connect(restart_, &QPushButton::clicked, this, [this] { view_.RestartFinder(); });
    connect(reset_, &QPushButton::clicked, this, [this] {
        view_.ResetReadings();
        // Until the next batch of samples.
        EnableReset(false);
    });
    // All three buttons start disabled, so no click reaches the view until a caller enables them.
    EnableControls(false);
    EnableReset(false);
}

void CDevFinderViewControl::EnableControls(bool enable) {
    stop_->setEnabled(enable);
    restart_->setEnabled(enable);
}

void CDevFinderViewControl::EnableReset(bool enable) { reset_->setEnabled(enable); }

// Ctrl with a key goes to the main window's shortcuts first.
void CDevFinderViewControl::keyPressEvent(QKeyEvent* event) {
    // Ignoring the event lets Qt pass it to the parent widget; a panel that is its own window
    // handles the key itself.
    if ((event->modifiers() & Qt::ControlModifier) && window() != this) {
        event->ignore();
        return;
    }
    QWidget::keyPressEvent(event);
}
