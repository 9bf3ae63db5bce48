/*
 * Cuts a bitmap strip into separate images, makes the key colour transparent and can derive a
 * greyed set. LoadBitmap supplies a strip, Create fills the list from it, and Greyed works on a
 * list already created. Failures show as a null image or an empty list, so Draw then paints
 * nothing.
 */
#include "kestrane/src/controls/ToolImageList.h"

#include "kestrane/src/core/ResourceText.h"
#include "platform/resources/ResourceModule.h"

#include <QPainter>
#include <QPoint>

bool ToolImageList::Create(const QImage& strip, int imageWidth) {
    images_.clear();
    if (strip.isNull() || imageWidth <= 0 || imageWidth > strip.width()) return false;
    QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // The mask drops alpha, so green counts at any opacity; 0 is fully transparent. The
            // conversion to ARGB32 above is what lets each pixel be read as a QRgb.
            if ((line[x] & 0x00FFFFFFu) == 0x0000FF00u) line[x] = 0;
        }
    }
    // Whole images only: a strip 64 wide with images 12 wide gives 5, and the last 4 columns are
    // dropped.
    const int count = argb.width() / imageWidth;
    for (int i = 0; i < count; ++i) images_.push_back(argb.copy(i * imageWidth, 0, imageWidth, argb.height()));
    return true;
}

ToolImageList ToolImageList::Greyed(const ToolImageList& normal) {
    ToolImageList out;
    for (const QImage& image : normal.images_) {
        QImage grey = image;
        for (int y = 0; y < grey.height(); ++y) {
            // scanLine detaches the shared copy, so the normal image keeps its colours.
            auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                // Maps grey 0 to 255 onto 128 to 255, so black becomes 128 and white stays 255.
                // Alpha is kept, so transparent pixels stay transparent.
                const int g = 128 + qGray(line[x]) / 2;
                line[x] = qRgba(g, g, g, qAlpha(line[x]));
            }
        }
        out.images_.push_back(grey);
    }
    return out;
}

QImage ToolImageList::LoadBitmap(std::uint32_t id) {
    const platform::ResourceModule* module = GetResourceModule();
    if (!module) return {};
    const auto data = module->bitmap(id);
    if (!data) return {};
    QImage image;
    image.loadFromData(data->data(), static_cast<int>(data->size()));
    return image;
}

void ToolImageList::Draw(QPainter& painter, int index, const QPoint& at) const {
    if (index < 0 || index >= Count()) return;
    painter.drawImage(at, images_[static_cast<std::size_t>(index)]);
}
