// libFuzzer target: the band and channel definitions file (Definitions.bbc.all) read into the
// console's catalogue, whose lookups then run over what was read.
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include "common/TextCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& folder()
{
    static const fs::path dir = [] {
        // mkdtemp replaces the X characters in place, so the template has to be a writable string.
        // The static initialiser runs once, so later runs in the process share the folder.
        std::string t = "/tmp/definitions-fuzz-XXXXXX";
        if (!mkdtemp(t.data()))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return fs::path(t);
    }();
    return dir;
}

// A file the user cannot read is a message box; here it only answers.
class SilentMessages : public BUserMessages {
public:
    // Returning at once keeps a rejected input from waiting for an answer.
    int Show(const std::wstring&, const std::wstring&, unsigned) override { return kIdOk; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs above 262,144 bytes are skipped, which bounds the time of one run.
    if (size > 1 << 18)
        return 0;
    static SilentMessages silent;
    BUserMessages::Install(&silent);
    const fs::path input = folder() / "Definitions.bbc.all";
    // Mode "wb" truncates the file, so nothing of a longer earlier input remains and an empty
    // input gives an empty file.
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    // Settings and catalogue are built anew for each input, so pending plans and definitions do
    // not carry over from one run to the next.
    BLocalSettings settings({folder() / "defaults", folder() / "local", folder() / "settings.key"});
    BBCSettings::Create(settings);
    BBCManager catalogue(settings, common::TextCodec::fromUtf8(input.string()));
    if (catalogue.LoadDefinitions()) {
        // Zero and INT64_MAX take the distance arithmetic to its ends; the other two are ordinary
        // Wi-Fi frequencies.
        for (const std::int64_t hz : {std::int64_t{0}, std::int64_t{2'412'000'000}, std::int64_t{5'500'000'000}, INT64_MAX})
            catalogue.FindNearestChannel(hz, false);
        int pairs = 0;
        // Plans times channels can grow large, so the lookup stops after 256 pairs although the
        // loops run on.
        for (const BBCChannelPlan* plan : catalogue.GetChannelPlanDefinitions())
            for (const BBCChannel* channel : catalogue.GetChannelDefinitions())
                if (++pairs <= 256)
                    catalogue.PlanHasChannelWithSameRange(channel->GetID(), plan->GetID());
    }
    return 0;
}
