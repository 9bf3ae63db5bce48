/*
 * Wraps an existing slider, which must not be null, in an action for a toolbar and names it with
 * its control id in decimal.
 */
#include "kestrane/src/frame/CXTPControlSlider.h"

#include "kestrane/src/frame/CTransSliderCtrl.h"

#include <QToolBar>

CXTPControlSlider::CXTPControlSlider(CTransSliderCtrl* slider, int id, QObject* parent)
    : QWidgetAction(parent), slider_(slider), id_(id) {
    slider_->setObjectName(QString::number(id));
    // The action owns the slider from here on.
    setDefaultWidget(slider_);
}

QWidget* CXTPControlSlider::createWidget(QWidget* parent) {
    // The bar's docking state changes the channel's background.
    if (auto* bar = qobject_cast<QToolBar*>(parent)) {
        connect(bar, &QToolBar::topLevelChanged, slider_, [this](bool) { slider_->update(); });
    }
    return QWidgetAction::createWidget(parent);
}
