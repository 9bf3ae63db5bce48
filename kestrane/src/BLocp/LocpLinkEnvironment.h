#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

class BCertificateMgr;
class BLocpSettings;
class LocpClock;
class LocpLinkObserver;
class LocpPrompt;
class LocpTrace;

// Bounds on what a peer can make the link wait for or hold.
struct LocpLinkLimits {
    int connectTimeoutMs = 10000;       // TCP connect to the server
    int handshakeTimeoutMs = 10000;     // TLS handshake, either side
    int ioTimeoutMs = 10000;            // a write that makes no progress
    int halfMessageTimeoutMs = 30000;   // a begun message must have arrived whole within this
    int idleTimeoutMs = 180000;         // a served connection with no request under way
    int maxServedConnections = 8;       // served at once; more are refused until one ends
    int verdictTimeoutMs = 2000;        // TLS 1.3: the server's word on our certificate
    std::size_t maxMessageBytes = 65536; // largest request accepted, headers included
    int shutdownBudgetMs = 5000;        // the sender's flush at exit, whatever the server does
};

// What the link's connections, listener and sender work with. Owned by the manager (or a test)
// and outliving every connection and thread of the link.
class LocpLinkEnvironment {
public:
    LocpLinkEnvironment(BLocpSettings& settings, BCertificateMgr& certificates, LocpTrace& trace, LocpClock& clock,
                        LocpPrompt& prompt)
        : settings(settings), certificates(certificates), trace(trace), clock(clock), prompt(prompt)
    {
    }
    LocpLinkEnvironment(const LocpLinkEnvironment&) = delete;
    LocpLinkEnvironment& operator=(const LocpLinkEnvironment&) = delete;

    BLocpSettings& settings;
    BCertificateMgr& certificates;
    LocpTrace& trace;
    LocpClock& clock;
    LocpPrompt& prompt;
    // The configured server (the SNMP trap target), as narrow text; inbound peers are checked
    // against it.
    std::function<std::string()> serverAddress;
    LocpLinkObserver* observer = nullptr; // told of link up and server down; may be null
    LocpLinkLimits limits;
    // One certificate question at a time, whichever thread asks.
    std::mutex promptMutex;
};
