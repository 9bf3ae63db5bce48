#pragma once

#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/session/QebClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qeb {

class CardAccess;
class LocalSessionClaim;

// What the embedding (and tests) may change of a live session; the defaults are the product's.
// A session is given its options when it is made and keeps its own copy.
struct SessionOptions {
    std::shared_ptr<QebClock> clock;                        // empty: the system clock
    std::string configPath = QebNSIConfigParams::defaultConfigPath(); // "" reads no tuning file
    uint16_t localPort = 37540;                             // NSI port of the local daemon
    uint16_t unsignedLocalPort = 37541;                     // its unsigned loopback alias
    uint16_t remotePort = 0;                                // 0: 37540, or 37550 in mode 1
    uint32_t remoteRedirect = 0;                            // tests: where a remote target is reached (network order)
    std::chrono::milliseconds daemonStartTimeout{10000};    // wait for the start-up event
    std::chrono::milliseconds startupTimeout{30000};        // each start-up answer or record
    std::chrono::milliseconds commandTimeout{60000};        // a waited command's answer
    unsigned esdAttempts = 10;                              // local opens while the card is in ESD
    std::function<std::unique_ptr<CardAccess>()> cardAccess; // empty: CardAccess::system
    std::string daemonProgram;                              // empty: "tarnwick2" in folders[1]
    bool daemonRealTime = true;                             // tests: false, beside other work
    // Shared by the sessions of one embedding, which then know which of them runs the local
    // daemon; empty: the session keeps a claim of its own.
    std::shared_ptr<LocalSessionClaim> localClaim;
};

} // namespace qeb
