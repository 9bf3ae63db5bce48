/*
 * Supplies device sources held in plain maps, and builders for network and interferer records that
 * fit them. The constructor fills categories and channels, while classifiers, descriptions and
 * strings start empty for the test to add. Lookups that miss return null, an empty string or
 * false. The containers and the clock are public, so a test can change them between calls.
 */
#pragma once

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/devices/DeviceSources.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

// Classifiers, categories and channels as a test lays them out; time stands still unless moved.
class FakeDeviceSources : public DeviceSources {
public:
    struct TestClassifier : Classifier {};

    FakeDeviceSources() {
        categories = {{-1, L"Access points"}, {-2, L"Ad hoc"}, {-3, L"New networks"}, {-5, L"Other transmitters"},
                      {-6, L"Own networks"}, {-7, L"Foreign networks"}, {1, L"Microwave ovens"}};
        // 2.4 GHz channels 1 to 11 follow each other; channel 36 stands alone.
        for (int n = 1; n <= 11; ++n) {
            // Each channel starts 5 MHz after the one before and is 20 MHz wide, so neighbours
            // overlap: channel 1 covers 2,401 to 2,421 MHz, channel 6 covers 2,426 to 2,446.
            // Channel 1 passes 0 for having no predecessor.
            AddChannel(n, L"ch" + std::to_wstring(n), std::to_wstring(n), 2401000000LL + 5000000LL * (n - 1),
                       n > 1 ? n - 1 : 0);
        }
        AddChannel(36, L"ch36", L"36", 5170000000LL, 0);
    }

    std::shared_ptr<Classifier> GetClassifier(int id) const override {
        const auto it = classifiers.find(id);
        return it == classifiers.end() ? nullptr : it->second;
    }
    std::wstring GetCategoryName(int id) const override {
        const auto it = categories.find(id);
        return it == categories.end() ? std::wstring() : it->second;
    }
    // The pointer refers into the map and stays good when other channels are added, until its own
    // entry is erased.
    const BBCChannel* FindChannel(int runtimeId) const override {
        const auto it = channels.find(runtimeId);
        return it == channels.end() ? nullptr : &it->second;
    }
    std::int64_t Now() const override { return now; }
    // With the default prefix, 99000 becomes "t99000"; changing datePrefix acts as a change of the
    // user's format.
    std::wstring FormatDate(std::int32_t time) const override { return datePrefix + std::to_wstring(time); }

    // Returns the stored object itself, so fields set on it later show up in GetClassifier. Adding
    // an id again replaces the entry, and the earlier object is no longer found.
    std::shared_ptr<TestClassifier> AddClassifier(int id, const std::wstring& name, const std::wstring& category,
                                                  const std::wstring& super = {}) {
        auto c = std::make_shared<TestClassifier>();
        c->templateId = static_cast<std::uint32_t>(id);
        c->name = name;
        c->category = category;
        c->supercategory = super;
        classifiers[id] = c;
        return c;
    }

    // Pads to twelve digits, so 6 ends in 000000000006. The text has 36 characters and fits the
    // buffer with its terminator.
    static std::wstring Id(int n) {
        wchar_t text[40];
        std::swprintf(text, 40, L"00000000-0000-0000-0000-%012d", n);
        return text;
    }

    // On a miss, out keeps what it held.
    bool GetDescription(int id, Description& out) const override {
        const auto it = descriptions.find(id);
        if (it == descriptions.end()) return false;
        out = it->second;
        return true;
    }
    // Ignores the id and returns at most what is there: a count of 5 with two strings gives two.
    std::vector<std::wstring> GetClassifierStrings(int, int count) const override {
        return std::vector<std::wstring>(strings.begin(), strings.begin() + std::min<std::size_t>(count, strings.size()));
    }
    std::wstring ClassifierFolder() const override { return L"/classifiers/"; }

    std::map<int, std::shared_ptr<Classifier>> classifiers;
    std::map<int, Description> descriptions;
    std::vector<std::wstring> strings;
    std::map<int, std::wstring> categories;
    std::map<int, BBCChannel> channels;
    std::int64_t now = 100000;
    std::wstring datePrefix = L"t"; // stands for the user's date format

private:
    void AddChannel(int runtimeId, const std::wstring& name, const std::wstring& least, std::int64_t start, int previous) {
        BBCChannel c(Id(runtimeId), name, least, start, start + 20000000, previous ? Id(previous) : std::wstring());
        c.SetRuntimeId(runtimeId);
        channels.emplace(runtimeId, c);
    }
};

// Records as the library reports them.
inline std::unique_ptr<Bss> MakeNetwork(int n, const char* ssid, int category, int channel, float rssi,
                                        int status = 1) {
    auto b = std::make_unique<Bss>();
    // Only the low byte of n is kept, so numbers from 0 to 255 give distinct addresses and 256
    // repeats 0.
    const std::uint8_t mac[6] = {0x02, 0x4b, 0, 0, 1, static_cast<std::uint8_t>(n)};
    std::memcpy(b->mac, mac, 6);
    // Shorter names are padded with zeros; one that fills the field has no terminator.
    std::strncpy(reinterpret_cast<char*>(b->ssid), ssid, sizeof b->ssid);
    b->categoryId = category;
    b->channelId = static_cast<std::uint32_t>(channel);
    b->channelCount = 1;
    b->channels[0] = channel;
    b->rssi = rssi;
    b->status = status;
    // Against the default clock of 100000, first seen 1,000 ago and last reported 100 ago.
    b->firstSeen = 99000;
    b->statusTime = 99900;
    return b;
}

// Channels are copied in the order given and must fit the record's array. Group and modulation are
// left as constructed for the test to set.
inline std::unique_ptr<Interferer> MakeInterferer(std::uint32_t instance, int classifier, float power,
                                                  std::initializer_list<int> channels, int status = 1) {
    auto i = std::make_unique<Interferer>();
    i->instanceId = instance;
    i->classifierId = classifier;
    i->transmitter.power = power;
    i->channelCount = static_cast<int>(channels.size());
    int k = 0;
    for (int c : channels) i->channels[k++] = c;
    i->status = status;
    i->firstSeen = 99000;
    i->statusTime = 99900;
    return i;
}
