#pragma once

#include "kestrane/src/snmp/SnmpAnalysisSource.h"

class Orvex;

// The local analysis library as the management services' source. Its device streams
// (interferers, channel summaries, Wi-Fi networks) are not part of the library yet, so their
// buffers are absent: the tables answer empty and no interferer is notified.
class SnmpdOrvexSource : public SnmpAnalysisSource {
public:
    explicit SnmpdOrvexSource(Orvex* orvex) : orvex_(orvex) {}

    time_t GetInitTime() override;
    std::unique_ptr<SnmpInterfererBuffer> OpenInterferers() override { return nullptr; }
    std::unique_ptr<SnmpChannelSummaryBuffer> OpenChannelSummaries() override { return nullptr; }
    std::unique_ptr<SnmpBssBuffer> OpenBssList() override { return nullptr; }

private:
    Orvex* orvex_; // not owned
};
