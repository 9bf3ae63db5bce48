#pragma once

#include "kestrane/src/snmp/SnmpAnalysisSource.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Bss;
class Interferer;
class InterfererBuffer;
class Orvex;
struct ChannelSummary;
class ChannelCatagorySummary;

// The local analysis library as the management services' source: each Open makes the library
// buffer the console would (interferers, Wi-Fi networks, channel summaries) and hands out its
// records in the management services' form; the buffer is closed when the view is destroyed.
// Watch stands in for the console's devices view: it hears every interferer update of the
// library and keeps it for the caller's thread, which passes it on to the trap manager.
class SnmpdOrvexSource : public SnmpAnalysisSource {
public:
    explicit SnmpdOrvexSource(Orvex* orvex);
    ~SnmpdOrvexSource() override;
    SnmpdOrvexSource(const SnmpdOrvexSource&) = delete;
    SnmpdOrvexSource& operator=(const SnmpdOrvexSource&) = delete;

    time_t GetInitTime() override;
    std::unique_ptr<SnmpInterfererBuffer> OpenInterferers() override;
    std::unique_ptr<SnmpChannelSummaryBuffer> OpenChannelSummaries() override;
    std::unique_ptr<SnmpBssBuffer> OpenBssList() override;

    // Starts hearing interferer updates; false when the library has no interferer stream.
    bool Watch();
    // Stops hearing them; called before the library instance goes.
    void Unwatch();
    // The updates heard since the last call, oldest first.
    std::vector<SnmpInterferer> TakeUpdates();

    // The library's records in the management services' form.
    static SnmpInterferer Convert(const Interferer& record, const std::wstring& deviceType);
    static SnmpBss Convert(const Bss& record);
    static SnmpChannelSummary Convert(const ChannelSummary& record);
    static SnmpChannelCategory Convert(const ChannelCatagorySummary& record);

private:
    class Updates;
    class InterferersView;
    class NetworksView;
    class SummariesView;

    // What the device-type text needs of each classifier.
    struct DeviceTypeTexts {
        std::wstring category;
        bool plainWithModulation = false; // a device of its own whose modulation the lists show
    };
    struct Names {
        std::map<int, DeviceTypeTexts> byClassifier;
        std::wstring reassigned; // the library's name of category -5
    };
    // As the console's device lists file it: the classifier's category, category -5 for a
    // device of its own with modulation type 2 to 4, "Unknown devices" without a classifier.
    static std::wstring DeviceType(const Names& names, const Interferer& record);

    Orvex* orvex_;                               // not owned
    std::shared_ptr<const Names> classifierNames_; // read once; shared with the views
    std::shared_ptr<Updates> updates_;           // the watch's callback and queue
    std::mutex watchMutex_;                      // guards watch_
    InterfererBuffer* watch_ = nullptr;          // the watch's library buffer; closed by Unwatch
};
