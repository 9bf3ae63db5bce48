/*
 * Hands the parent to QWidget, which deletes the view with it.
 */
#include "kestrane/src/uiutil/CBaseView.h"

CBaseView::CBaseView(QWidget* parent) : QWidget(parent) {}
