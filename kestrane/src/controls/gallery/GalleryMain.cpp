// kestrane-controls-gallery: shows the console's custom controls and property-grid items.
#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/controls/gallery/ControlsGallery.h"
#include "kestrane/src/core/ResourceText.h"
#include "platform/resources/ResourceModule.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <cstdio>

namespace {

// Double-clicking the editable cell opens the mini editor.
class Gallery : public ControlsGallery {
protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // geometry() counts from the cell's parent and position() from this window, so the test
        // needs the two to share an origin.
        if (cell->geometry().contains(event->position().toPoint())) EditCell();
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    auto module = platform::ResourceModule::load(common::TextCodec::toUtf8(getExeFolder()) + "KestraneENU.so", &error);
    if (!module) std::fprintf(stderr, "kestrane-controls-gallery: no language module (%s); texts stay empty\n", error.c_str());
    // Set before the gallery is built, so that a text looked up during its construction finds the
    // module; after a failed load this passes null and the program still runs.
    SetResourceModule(module.get());
    Gallery gallery;
    gallery.show();
    const int code = app.exec();
    // The module is freed when main returns, so the pointer handed out above is withdrawn first.
    SetResourceModule(nullptr);
    return code;
}
