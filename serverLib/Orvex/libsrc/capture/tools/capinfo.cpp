// capinfo: prints a capture file's header and stream index; a refused file gets one line on
// standard error and exit status 1 (2 for wrong usage).
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/capture/tools/CaptureReport.h"
#include "common/TextCodec.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: capinfo <capture file>\n");
        return 2;
    }
    PlaybackData capture(common::TextCodec::fromUtf8(argv[1]));
    const qeb::OpenStatus status = capture.parseHeader();
    if (status != qeb::OPEN_OK) {
        std::fprintf(stderr, "capinfo: %s\n", CaptureReport::refusal(status, capture).c_str());
        return 1;
    }
    std::fputs(CaptureReport::describe(capture).c_str(), stdout);
    return 0;
}
