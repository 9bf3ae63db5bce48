/*
 * Becomes the current finder on construction, then keeps each start and rename in order so a test
 * can compare them with what a pane should have asked for.
 */
#pragma once

#include "kestrane/src/devices/DeviceFinder.h"
#include "serverLib/Orvex/libsrc/NetworkDevice.h"

#include <cstdint>
#include <string>
#include <vector>

// Stands where the device finder view stands: records how it was started and renamed.
struct RecordingFinder : DeviceFinder {
    struct Start {
        const QObject* owner;
        std::wstring name;
        int kind;
    };
    RecordingFinder() { Publish(); }
    void StartFinding(const QObject* o, const std::wstring& name, int kind, const NetworkDevice& record) override {
        starts.push_back({o, name, kind});
        owner = o;
        id = record.geigerId();
    }
    const QObject* GetOwnerWnd() const override { return owner; }
    std::uint64_t GetDeviceId() const override { return id; }
    void SetTargetName(const std::wstring& name) override { names.push_back(name); }

    std::vector<Start> starts;
    std::vector<std::wstring> names;
    // Writable, so a test can pass ownership to another window without a new start.
    const QObject* owner = nullptr;
    std::uint64_t id = kNoDevice;
};
