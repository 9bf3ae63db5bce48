/*
 * Connects the console's resources to Qt widgets: strings and bitmaps are loaded by number, and
 * controls are named and coloured.
 */
#include "kestrane/src/dialogs/DialogSupport.h"

#include "kestrane/src/core/ResourceText.h"

#include <QPalette>
#include <QWidget>

QString ResText(std::uint32_t id) { return QString::fromStdWString(LoadResString(id)); }

QString CommandText(std::uint32_t id) {
    const QString text = ResText(id);
    const int split = text.indexOf(QLatin1Char('\n'));
    // "Open\nOpens a file" gives "Open" here and "Opens a file" in CommandTip.
    return split < 0 ? text : text.left(split);
}

QString CommandTip(std::uint32_t id) {
    const QString text = ResText(id);
    const int split = text.indexOf(QLatin1Char('\n'));
    return split < 0 ? text : text.mid(split + 1);
}

// The decimal number becomes the object name, so findChild can look a control up by it.
void SetControlId(QWidget* control, int id) { control->setObjectName(QString::number(id)); }

void PaintWhite(QWidget* dialog) {
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Button, Qt::white);
    dialog->setPalette(palette);
    // Without this a child widget would not paint the palette's background itself.
    dialog->setAutoFillBackground(true);
}

#include "platform/resources/ResourceModule.h"

#include <QPixmap>

QPixmap ResBitmap(std::uint32_t id) {
    QPixmap pixmap;
    if (const platform::ResourceModule* module = GetResourceModule()) {
        // A missing module or bitmap leaves the pixmap null, which callers test.
        if (const auto bytes = module->bitmap(id)) {
            pixmap.loadFromData(bytes->data(), static_cast<uint>(bytes->size()));
        }
    }
    return pixmap;
}
