/*
 * Constructs the view base class, handing its parent to QWidget.
 */
#include "kestrane/src/frame/CBaseView.h"

CBaseView::CBaseView(QWidget* parent) : QWidget(parent) {}
