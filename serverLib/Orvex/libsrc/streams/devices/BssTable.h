#pragma once

#include "serverLib/Orvex/libsrc/Channel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class Bss;
class Wifi802EventData;

// The Wi-Fi networks of one session: active networks keyed by their BSSID, down ones by their
// unique identity (so one BSSID may be in the table twice), aged once 500 are held.
class BssTable {
public:
    static constexpr size_t kAgeingSize = 500;
    static constexpr int kDownKeepSeconds = 86'400;

    struct BandParameters {
        int lowMHz;   // lowest channel centre
        int highMHz;  // highest channel centre
        int widthMHz; // channel width
    };
    static constexpr BandParameters k24GHz{2412, 2484, 22};
    static constexpr BandParameters k5GHz{5160, 5825, 20};

    // networkCategory: the console's category of a network id; channels: the instance's
    // channels, by their library id.
    BssTable(std::function<int(uint64_t)> networkCategory, std::vector<Channel> channels);
    BssTable(const BssTable&) = delete;
    BssTable& operator=(const BssTable&) = delete;
    ~BssTable();

    // Applies one 802.11 record of kind 0 to 3; the network it changed, or null.
    Bss* processEvent(Wifi802EventData& e);
    // Every network, newest first seen first.
    std::vector<const Bss*> newestFirst() const;
    size_t size() const { return networks_.size(); }
    // Sets the category of b from the record (writing the console's category into it when it
    // had none).
    void setCategory(Bss& b, Wifi802EventData& e) const;
    // The console's current category of b; -2 for ad-hoc networks.
    int consoleCategory(const Bss& b) const;
    // Stores a record read from a capture file under its key, replacing one already there.
    void store(std::unique_ptr<Bss> record);
    std::map<uint64_t, std::unique_ptr<Bss>>& networks() { return networks_; }
    const std::map<uint64_t, std::unique_ptr<Bss>>& networks() const { return networks_; }

private:
    void age(int now);

    std::function<int(uint64_t)> networkCategory_;   // the console's categories
    std::vector<Channel> channels_;                  // the instance's channels
    std::map<uint64_t, std::unique_ptr<Bss>> networks_; // BSSID (active) or identity (down) -> network
};
