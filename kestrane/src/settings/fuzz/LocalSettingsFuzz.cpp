// libFuzzer target: the local settings file (LocalSettings.xml; DefaultSettings.xml and imported
// settings files have the same layout) read by every section the console makes, then written back
// and read again. Seeds under fuzz/seeds nest to the depth bound, past it and far past it.
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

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
        std::string t = "/tmp/settings-fuzz-XXXXXX";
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const fs::path input = folder() / "input.xml";
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    BLocalSettings settings({folder() / "defaults", folder() / "local", folder() / "settings.key"});
    CAlertSettings::Create(settings);
    BBCSettings::Create(settings);
    CNetworkFilterSettings::Create(settings);
    BSettingsContainerSNMP::Create(settings);
    BLocpSettings::Create(settings);
    const std::wstring path = common::TextCodec::fromUtf8(input.string());
    if (settings.Load(false, &path, true) && settings.Save())
        settings.LoadFile(path, true);
    return 0;
}
