// libFuzzer target: the capture-file header reader over arbitrary files, then the player's stream
// readers over every block the header indexed (each kind of reader walks every message). The
// input's size field is made to match its length most of the time, so the reader gets past the
// size check.
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"

#include "common/TextCodec.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& folder()
{
    static const std::string dir = [] {
        std::string t = "/tmp/capture-fuzz-XXXXXX";
        if (!mkdtemp(t.data()))
            std::abort();
        std::atexit([] { ::rmdir(folder().c_str()); });
        return t;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0 && bytes.size() >= 14) {
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i)
            bytes[10 + i] = static_cast<uint8_t>(n >> (8 * i));
    }
    const std::string path = folder() + "/in.jrf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    {
        PlaybackData reader(common::TextCodec::fromUtf8(path));
        const qeb::OpenStatus status = reader.parseHeader();
        if (status != qeb::OPEN_OK && (status < capture::OPEN_FILE_FAILED || status > capture::OPEN_FILE_CORRUPTED))
            std::abort();
        for (const auto& [id, e] : reader.streamIndex)
            if (e.blockEnd > static_cast<int64_t>(reader.fileLength) || e.messagesOffset > e.blockEnd)
                std::abort(); // the index never points past the file
        PlaybackData copy(reader);
    }
    {
        // No thread is started: the readers are driven directly, as the playback thread would.
        PlaybackController player(common::TextCodec::fromUtf8(path), nullptr, false);
        if (player.parseHeader() == qeb::OPEN_OK) {
            for (const auto& [id, e] : player.streamIndex) {
                PlaybackController::streamFFT fft(&player, nullptr, nullptr, id, e, 1000 * (data[0] >> 4), false);
                PlaybackController::streamFFT hd(&player, nullptr, nullptr, id, e, 0, true);
                PlaybackController::streamAQ aq(&player, nullptr, nullptr, id, e);
                PlaybackController::streamInt interferers(&player, nullptr, nullptr, id, e);
                PlaybackController::streamWifi wifi(&player, nullptr, nullptr, id, e);
                interferers.scanEventTimes();
                interferers.nextEventTime();
                for (PlaybackController::PlaybackStream* r :
                     std::initializer_list<PlaybackController::PlaybackStream*>{&fft, &hd, &aq, &interferers, &wifi}) {
                    r->processInitBlock();
                    r->processMessages(player.startTime + 100, 0xFFFFFFFFu);
                }
            }
        }
    }
    ::unlink(path.c_str());
    return 0;
}
