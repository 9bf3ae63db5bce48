#pragma once

#include <QString>

#include <cstdint>

class QWidget;

// Small helpers the console's dialogs share.

// A resource text as a Qt string.
QString ResText(std::uint32_t id);
// The menu or button part of a command's "text\ntooltip".
QString CommandText(std::uint32_t id);
// The tooltip part of a command's "text\ntooltip" (the whole text when there is none).
QString CommandTip(std::uint32_t id);
// Names a control by its dialog item number, so that it can be found as it was in its template.
void SetControlId(QWidget* control, int id);
// Background and every control but edit controls white.
void PaintWhite(QWidget* dialog);
// A bitmap of the language module; null when it has none.
class QPixmap;
QPixmap ResBitmap(std::uint32_t id);
