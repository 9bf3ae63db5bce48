// The console program. Its windows are not built yet: it starts, loads and checks its settings,
// applies its command line, and shuts down again.
#include "common/TextCodec.h"
#include "kestrane/src/core/CKestraneApp.h"

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    CKestraneApp::Options options;
    for (int i = 1; i < argc; ++i) {
        options.arguments.push_back(common::TextCodec::fromUtf8(argv[i]));
    }
    CKestraneApp app(std::move(options));
    if (app.InitInstance()) {
        std::printf("Kestrane started: settings loaded. The console's windows are not built yet, so it stops here.\n");
    }
    return app.ExitInstance();
}
