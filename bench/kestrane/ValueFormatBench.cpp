// A device list of 1,000 rows reformatted once a second: centre frequency, level, duty cycle,
// channel count and last-seen time of every row, through the language module's formats, against
// the same texts made with fixed wide formats (no resource look-up).

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "platform/resources/ResourceModule.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDevices = 1000;

struct Device {
    double centreHz;     // centre frequency
    double levelDbm;     // average power
    double dutyPercent;  // duty cycle
    std::int64_t channels;
    std::int32_t lastSeen; // seconds since 1970
};

// The seed is fixed, so both benchmarks format the same rows. Braced initialisers are evaluated
// left to right, which keeps the order of the draws, and so the values, the same from call to
// call.
std::vector<Device> makeDevices() {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> centre(2.4e9, 5.85e9), level(-100, -20), duty(0, 100);
    std::uniform_int_distribution<int> channels(1, 4);
    std::vector<Device> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back({centre(random), level(random), duty(random), channels(random), 1700000000 + i});
    }
    return devices;
}

// Registers the module by raw pointer while ownership goes to the caller, who must keep it alive
// as long as texts are formatted and unregister it before it is destroyed. If loading fails, null
// is registered and returned, and the caller has to test for it.
std::unique_ptr<platform::ResourceModule> loadModule() {
    auto module = platform::ResourceModule::load(common::TextCodec::toUtf8(getExeFolder()) + "KestraneENU.so");
    SetResourceModule(module.get());
    return module;
}

void BM_DeviceListThroughLanguageModule(benchmark::State& state) {
    const auto module = loadModule();
    if (!module) {
        state.SkipWithError("KestraneENU.so not found beside the program");
        return;
    }
    const std::vector<Device> devices = makeDevices();
    // Looked up once, outside the timed loop; the rows' times all lie within 1,000 seconds of this
    // one.
    const std::int32_t zone = LocalZoneOffset(1700000000);
    const std::wstring dateFormat = L"%Y-%m-%d %H:%M:%S";
    for (auto _ : state) {
        // Summing the lengths gives every formatted text a use, so that the work cannot be dropped
        // as dead code.
        std::size_t characters = 0;
        for (const Device& d : devices) {
            characters += FormatEngineering(d.centreHz).size();
            characters += FormatValueType4(d.levelDbm).size();
            characters += FormatValueType6(d.dutyPercent).size();
            characters += FormatCount(d.channels).size();
            characters += FormatDateTime(d.lastSeen, zone, dateFormat).size();
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * kDevices);
    // Must come before the return, where the local module is destroyed and the registered pointer
    // would be left dangling.
    SetResourceModule(nullptr);
}
BENCHMARK(BM_DeviceListThroughLanguageModule)->Unit(benchmark::kMicrosecond);

// Reference: the same five texts with fixed formats straight into a stack buffer.
void BM_DeviceListFixedFormats(benchmark::State& state) {
    const std::vector<Device> devices = makeDevices();
    const std::int32_t zone = LocalZoneOffset(1700000000);
    wchar_t text[128];
    for (auto _ : state) {
        std::size_t characters = 0;
        for (const Device& d : devices) {
            characters += static_cast<std::size_t>(std::swprintf(text, 128, L"%.3f GHz", d.centreHz / 1e9));
            // The cast cuts towards zero instead of rounding: -63.7 is written as "-63 dBm".
            characters += static_cast<std::size_t>(std::swprintf(text, 128, L"%d dBm", static_cast<int>(d.levelDbm)));
            characters += static_cast<std::size_t>(std::swprintf(text, 128, L"%d%%", static_cast<int>(d.dutyPercent)));
            characters += static_cast<std::size_t>(
                std::swprintf(text, 128, d.channels < 2 ? L"%lld device" : L"%lld devices", static_cast<long long>(d.channels)));
            // Adding the offset first lets the UTC breakdown below yield local time: 1700000000 is
            // 22:13:20 UTC, and with an offset of 3600 the fields read 23:13:20.
            const std::time_t shifted = static_cast<std::time_t>(d.lastSeen) + zone;
            std::tm fields{};
            gmtime_r(&shifted, &fields);
            characters += std::wcsftime(text, 128, L"%Y-%m-%d %H:%M:%S", &fields);
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * kDevices);
}
BENCHMARK(BM_DeviceListFixedFormats)->Unit(benchmark::kMicrosecond);

} // namespace
