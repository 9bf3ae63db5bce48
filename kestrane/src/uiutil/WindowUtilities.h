#pragma once

class QPainter;
class QWidget;

// Helpers of the console's windows that need the window system.

// Fills the widget's rectangle with a vertical gradient from theme colour 0 blended 30 % into
// white at the top to theme colour 0 at the bottom; false without painter or widget.
bool FillGradientBackgroundInverted(QPainter* painter, const QWidget* widget);
// Fills the widget's rectangle with the views' background: theme colour 0 blended half into white.
void FillViewBackground(QPainter& painter, const QWidget& widget);
// Handles the events queued for the user-interface thread until none is left; user input waits
// (a command running on the user-interface thread must not be re-entered by a click).
void PumpMessages();
// The same for pending paints only.
void PumpPaintMessages();
// The screen's available area is at most 800 x 600.
bool IsSmallScreen();
// The copy menu (menu 180) at the cursor; true when its copy command was chosen.
bool ShowCopyContextMenu(QWidget* owner);
// Opens the help window at the topic's page (CHelpWindow); a topic without a page says so.
void ShowHelpTopic(int topic);
