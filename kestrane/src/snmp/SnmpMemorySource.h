#pragma once

#include "kestrane/src/snmp/SnmpAnalysisSource.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// An analysis source that serves records it is given: the stand-in for the analysis library's
// interferer, channel-summary and network streams where they are not available (tests, and
// kestrane-snmpd with a scripted source). Safe to use from several threads.
class SnmpMemorySource : public SnmpAnalysisSource, public std::enable_shared_from_this<SnmpMemorySource> {
public:
    void SetInitTime(time_t when) { initTime_ = when; }
    void SetInterferers(std::vector<SnmpInterferer> interferers);
    void SetChannelSummaries(std::vector<SnmpChannelSummary> summaries);
    void SetBssList(std::vector<SnmpBss> networks);
    void SetChannelCategories(std::vector<SnmpChannelCategory> categories);
    // The connected sensor's MAC address; none means no sensor.
    void SetSensorMac(std::optional<std::array<uint8_t, 6>> mac);
    // Which streams exist; a missing one makes its Open return null.
    void SetStreams(bool interferers, bool summaries, bool networks);
    // Buffers opened and not yet closed.
    int OpenBuffers() const { return openBuffers_; }

    time_t GetInitTime() override { return initTime_; }
    std::unique_ptr<SnmpInterfererBuffer> OpenInterferers() override;
    std::unique_ptr<SnmpChannelSummaryBuffer> OpenChannelSummaries() override;
    std::unique_ptr<SnmpBssBuffer> OpenBssList() override;
    bool GetSensorMac(std::array<uint8_t, 6>& mac) override;

    // The current records, copied under the lock.
    std::vector<SnmpInterferer> Interferers() const;
    std::vector<SnmpChannelSummary> ChannelSummaries() const;
    std::vector<SnmpBss> BssList() const;
    std::vector<SnmpChannelCategory> ChannelCategories() const;

private:
    template <typename Record, typename Base> class Buffer;
    class SummaryBuffer;

    std::atomic<time_t> initTime_{0};
    mutable std::mutex mutex_;
    std::vector<SnmpInterferer> interferers_;
    std::vector<SnmpChannelSummary> summaries_;
    std::vector<SnmpBss> networks_;
    std::vector<SnmpChannelCategory> categories_;
    std::optional<std::array<uint8_t, 6>> sensorMac_;
    bool haveInterferers_ = true;
    bool haveSummaries_ = true;
    bool haveNetworks_ = true;
    std::atomic<int> openBuffers_{0};
};
