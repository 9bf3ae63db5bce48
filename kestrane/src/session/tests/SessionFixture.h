#pragma once

#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/session/tests/FakeOrvexLibrary.h"
#include "kestrane/src/session/tests/RecordingDispatcher.h"
#include "kestrane/src/session/tests/RecordingObserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A state machine over the scripted library, with a recording dispatcher and one observer. Each
// new instance has a Wi-Fi radio (2.4 and 5 GHz) unless the script says otherwise.
class SessionFixture : public ::testing::Test {
protected:
    static constexpr std::uint64_t kVersion = 0x0004000100000B00ULL;

    SessionFixture() {
        library->prepare = [this](FakeOrvex& fake, const std::wstring& file) {
            fake.radioBands.emplace_back(2'400'000'000, 2'500'000'000, nullptr);
            fake.radioBands.emplace_back(4'900'000'000, 5'900'000'000, nullptr);
            if (script) script(fake, file);
        };
        BSensorStateMachine::Options options;
        options.dispatcher = dispatcher;
        options.library = library;
        options.settings = bed.settings.get();
        options.catalogue = bed.catalogue.get();
        options.consoleVersion = kVersion;
        machine = std::make_unique<BSensorStateMachine>(options);
        machine->AddCallback(&observer);
    }
    ~SessionFixture() override { machine.reset(); }

    FakeOrvex& live() const { return *library->primary(); }
    int goLive(const wchar_t* address = nullptr, bool antenna = false, int radio = 0, const wchar_t* key = nullptr) {
        return machine->GoLive(address, antenna, radio, key);
    }
    // A capture whose recording computer was an hour east of UTC, with its settings file and two
    // spectrum views.
    void scriptCapture(FakeOrvex& fake) {
        fake.hasCaptureInfo = true;
        fake.captureInfo.timezone = -3600;
        fake.captureInfo.daylight = 0;
        fake.captureInfo.dstbias = -3600;
        fake.captureInfo.currentTime = 1'600'000'123;
        fake.captureZoneNames[0] = "CET";
        fake.captureZoneNames[1] = "CEST";
        fake.captureSettingsFile = captureSettings();
        fake.captureViewFiles = {L"/captures/view1.svc", L"/captures/view2.svc"};
    }
    // The capture's settings file: the local defaults with CountWifiCCI on.
    std::wstring captureSettings() {
        const std::filesystem::path file = bed.env.root() / "captured-settings.xml";
        if (!std::filesystem::exists(file)) {
            bed.settings->Save();
            std::filesystem::copy_file(bed.LocalFile(), file);
            testing_text::setElementText(file, "CountWifiCCI", "1");
        }
        return wide(file);
    }

    BBCTestBed bed;
    std::shared_ptr<FakeOrvexLibrary> library = std::make_shared<FakeOrvexLibrary>();
    std::shared_ptr<RecordingDispatcher> dispatcher = std::make_shared<RecordingDispatcher>();
    std::function<void(FakeOrvex&, const std::wstring&)> script; // more scripting of each new instance
    RecordingObserver observer;
    std::unique_ptr<BSensorStateMachine> machine;
};
