// capinfo: prints a capture file's header and stream index; a refused file gets one line on
// standard error and exit status 1 (2 for wrong usage). A capture whose recording was cut short
// is completed first from what the recording left beside it.
#include "serverLib/Orvex/libsrc/capture/CaptureRecovery.h"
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
    const std::wstring path = common::TextCodec::fromUtf8(argv[1]);
    const CaptureRecovery::Outcome recovered = CaptureRecovery::complete(path);
    if (recovered.result == CaptureRecovery::Result::completed) {
        std::fprintf(stderr, "capinfo: completed an interrupted recording from %u streams (%u messages)\n",
                     recovered.streams, recovered.messages);
    } else if (recovered.result == CaptureRecovery::Result::completedWithLoss) {
        std::fprintf(stderr,
                     "capinfo: took up an interrupted recording from %u streams (%u messages), but parts of it "
                     "could not be read and are missing:\n",
                     recovered.streams, recovered.messages);
        for (const std::string& line : recovered.missing)
            std::fprintf(stderr, "capinfo:   %s\n", line.c_str());
    } else if (recovered.result == CaptureRecovery::Result::failed) {
        // Nothing was removed: the next open tries again.
        std::fprintf(stderr,
                     "capinfo: an interrupted recording could not be completed (%s); what it left beside the file "
                     "is kept for another try\n",
                     recovered.error.c_str());
    }
    PlaybackData capture(path);
    const qeb::OpenStatus status = capture.parseHeader();
    if (status != qeb::OPEN_OK) {
        std::fprintf(stderr, "capinfo: %s\n", CaptureReport::refusal(status, capture).c_str());
        return 1;
    }
    std::fputs(CaptureReport::describe(capture).c_str(), stdout);
    return 0;
}
