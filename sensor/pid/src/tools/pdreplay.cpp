// pdreplay: feeds pdRaw dumps of the daemon's pulse detector back through the detector and
// prints the pulses each dwell gives, so that a field dump can be studied off line.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sensor/pid/src/hals1_pd.h"
#include "sensor/pid/src/pd_rawfile.h"

namespace {

// Each dump named on the command line is loaded, wrapped as one dwell, run through a detector
// context shared by the whole run, printed and freed. The detector gets its services through the
// callbacks in pdEnv_t, whose user pointer leads back to the one Replay object in main. That
// object must therefore name the current file before pdProcess runs. Pulses go to stdout, while
// log lines and errors go to stderr, so the table can be redirected alone.
struct Replay {
    const pdRawFile_t* file = nullptr;
    int verbosity = -1;  // highest log level shown
};

// The block handle and the data address are the same pointer here, so the release callback can
// hand the handle straight to free. A failed calloc leaves both null.
void* allocBlock(void*, uint32_t bytes, void** block) {
    *block = std::calloc(1, bytes);
    return *block;
}

// Copies every entry the dump carries; no capacity is passed in, so items must have room for all
// of them.
int knownXmits(void* user, const pdDwell_t*, pdFbb_t* items) {
    const auto* r = static_cast<Replay*>(user);
    for (size_t i = 0; i < r->file->fbb.size(); ++i)
        items[i] = r->file->fbb[i];
    return static_cast<int>(r->file->fbb.size());
}

// With -v 2, levels 0 to 2 pass and 3 does not; the default of -1 silences level 0 too.
bool logOn(void* user, int level) { return level <= static_cast<Replay*>(user)->verbosity; }

void usage() {
    std::fprintf(stderr,
                 "usage: pdreplay [-v level] pdRaw-file...\n"
                 "Replays pulse-detector dumps (pdRaw<n> files the daemon writes beside its logs) and prints\n"
                 "the pulses of each dwell, one a line. -v shows the detector's log lines up to that level\n"
                 "(0 errors, 2 records, 3 statistics, 4 pulses).\n");
}

}  // namespace

int main(int argc, char** argv) {
    Replay replay;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // A -v with no level after it fails this test, falls into the option branch below and
        // exits with 2.
        if (std::strcmp(argv[i], "-v") == 0 && i + 1 < argc)
            replay.verbosity = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 || argv[i][0] == '-') {
            usage();
            return argv[i][1] == 'h' || argv[i][1] == '-' ? 0 : 2;
        } else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        usage();
        return 2;
    }
    pdEnv_t env{};
    env.user = &replay;
    env.pull = pdRawPull;
    env.alloc = allocBlock;
    env.release = [](void*, void* block) { std::free(block); };
    env.knownXmits = knownXmits;
    env.logOn = logOn;
    env.log = [](void*, int level, const char* text) { std::fprintf(stderr, "HAL[%d] %s\n", level, text); };
    // Ends the process instead of returning to the detector, so files later on the command line
    // are not replayed.
    env.fatal = [](void*, const char* source, int line, const char* text) {
        std::fprintf(stderr, "pdreplay: the detector stopped at %s line %d: %s\n", source, line, text);
        std::exit(3);
    };
    // Replaying never writes dumps of its own: the folder does not exist.
    env.folder = "/nonexistent-pdreplay";
    pdCtx_t* ctx = pdCreate(env);
    int rc = 0;
    for (const std::string& path : files) {
        pdRawFile_t file;
        std::string error;
        if (!pdRawLoad(path, &file, &error)) {
            std::fprintf(stderr, "pdreplay: %s: %s\n", path.c_str(), error.c_str());
            // An unreadable dump only marks the exit code; the remaining files still run.
            rc = 1;
            continue;
        }
        replay.file = &file;
        pdRawSource source;
        pdDwell_t dwell;
        pdRawDwell(file, &source, &dwell);
        pdProcess(ctx, &dwell);
        std::printf("# %s dwell=%u tstmp=%" PRIu64 " cf=%d span=%d time=%d events=%d records=%d%s pulses=%d busy=%d\n",
                    path.c_str(), dwell.Nr, dwell.Tstmp, dwell.CF, dwell.Span, dwell.DwellTime, dwell.nRer, dwell.nRecords,
                    file.hasParams ? "" : " (no parameters: 40 MHz assumed)", dwell.nPulses, dwell.WideBusy);
        std::printf("# tstmp dur cf bw freqLo freqHi pwrPk pwrAvg energy snr type flags chirpF0 chirpF1 chirpPwr2\n");
        for (int32_t i = 0; i < dwell.nPulses; ++i) {
            const pdPulse_t& p = dwell.Pulses[i];
            std::printf("%" PRIu64 " %u %d %d %d %d %d %d %" PRIu64 " %d %u %02X %d %d %d\n", p.Tstmp, p.Dur, p.CF, p.BW, p.FreqLo,
                        p.FreqHi, p.PwrPk, p.PwrAvg, p.Energy, p.Snr, p.Type, p.Flags, p.ChirpF0, p.ChirpF1, p.ChirpPwr2);
        }
        // Must follow the printing, which reads dwell.Pulses.
        pdFree(ctx, &dwell);
    }
    pdDestroy(ctx);
    return rc;
}
