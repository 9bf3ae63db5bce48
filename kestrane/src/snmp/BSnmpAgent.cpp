/*
 * Serves SNMP requests from one UDP port. The constructor opens the port and leaves requestPort_
 * at -1 when that fails. ReceiveLoop passes each request it receives to Answer, which
 * authenticates it, has FindBuffer pick or make the requester's buffer, and builds the GetResponse
 * to send. Quiet spells are used to drop idle buffers and report lost requests. The cache and the
 * trace counters have no lock, so they belong to the thread that runs the loop; stop_ is atomic
 * and may be set from another.
 */
#include "kestrane/src/snmp/BSnmpAgent.h"

#include "kestrane/src/snmp/BSnmpBuffer.h"
#include "kestrane/src/snmp/SnmpAddress.h"
#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpPdu.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// True when the OID lies below the prefix: longer, starting with it, followed by a dot.
bool Below(const std::string& oid, const std::string& prefix)
{
    return oid.size() > prefix.size() && oid.compare(0, prefix.size(), prefix) == 0 && oid[prefix.size()] == '.';
}

// SetRequest counts as a request here so that FindBuffer can refuse it with an error reply instead
// of silence.
bool IsRequest(uint8_t type)
{
    return type == SnmpPdu::kGetRequest || type == SnmpPdu::kGetNextRequest || type == SnmpPdu::kGetBulkRequest ||
           type == SnmpPdu::kSetRequest;
}

} // namespace

BSnmpAgent::BSnmpAgent(SnmpConsole& console, const SnmpAgentConfig& config)
    : console_(console), config_(config), mib_(config.enterprise), session_(config.bindAddress),
      requestPort_(config.port)
{
    console_.Trace("BSnmpAgent Creation.\n");
    session_.SetMaxRequestAge(std::chrono::milliseconds(kStaleRequestMs));
    if (config.community.empty())
        console_.Trace("No SNMP community is set: every request will be refused.\n");
    // Checked before the cast below, which would wrap a large number onto another port: 65697
    // would become 161.
    if (config.port <= 0 || config.port > 65535) {
        console_.Tracef("Request port %d is not a UDP port (1 to 65535).\n", config.port);
        requestPort_ = -1;
        return;
    }
    int error = 0;
    if (session_.OpenPort(static_cast<uint16_t>(config.port), false, &error) != 0)
        return;
    requestPort_ = -1;
    const auto address = SnmpAddress::FromNetworkWord(config.bindAddress);
    switch (error) {
    case EADDRINUSE:
        console_.Tracef("Request port %d is in use.\n", config.port);
        break;
    case EADDRNOTAVAIL:
        console_.Tracef("Agent address %u.%u.%u.%u is not an address of this host.\n", address[0], address[1],
                        address[2], address[3]);
        break;
    case EACCES:
        console_.Tracef("Request port %d needs privileges this program does not have.\n", config.port);
        break;
    default:
        console_.Tracef("Request port %d could not be opened on %u.%u.%u.%u: %s.\n", config.port, address[0],
                        address[1], address[2], address[3], std::strerror(error));
        break;
    }
}

// ReceiveLoop must have returned before this runs, since it uses the cache and the session without
// a lock.
BSnmpAgent::~BSnmpAgent()
{
    cache_.clear();
    console_.Trace("BSnmpAgent Released.\n");
    session_.Close();
}

void BSnmpAgent::ReceiveLoop()
{
    session_.Start();
    // The stop flag is looked at on every pass, so a steady stream of requests cannot hold a
    // stop off.
    while (!stop_) {
        SnmpPdu request;
        uint16_t localPort = 0, sourcePort = 0;
        uint32_t source = 0;
        bool got = false;
        try {
            got = session_.ReceivePdu(request, localPort, source, sourcePort, kWaitMs);
        } catch (SnmpExceptions) {
            console_.Trace("Malformed packet received and discarded.\n");
            continue;
        }
        if (!got) {
            // Four empty waits of 250 ms make about one second of quiet between purges. Received
            // and malformed packets do not advance the count.
            if (++emptyWaits_ % kPurgeEvery == 0) {
                PurgeIdleBuffers();
                TraceDrops();
            }
            continue;
        }
        SnmpPdu answer;
        if (!Answer(request, source, answer))
            continue;
        try {
            session_.SendPdu(localPort, source, sourcePort, answer);
        } catch (SnmpExceptions) {
            console_.Trace("Failed to send SNMP packet.\n");
        }
    }
}

bool BSnmpAgent::Answer(const SnmpPdu& request, uint32_t requester, SnmpPdu& answer)
{
    if (!Authenticate(request))
        return false;
    // Responses, traps and reports are never answered: two agents could otherwise keep
    // answering each other.
    if (!IsRequest(request.GetPduType()))
        return false;
    int32_t errorStatus = 0, errorIndex = 0;
    BSnmpBuffer* buffer = FindBuffer(requester, request, errorStatus, errorIndex);
    if (errorStatus == 0 && buffer) {
        answer = SnmpPdu();
        answer.SetVersion(request.GetVersion());
        answer.SetCommunity(request.GetCommunity());
        answer.SetRequestId(request.GetRequestId());
        buffer->FillBindings(request, answer);
    } else {
        // An error reply echoes the request, bindings included, so that the error index still
        // points at the binding it means.
        answer = request;
    }
    answer.SetPduType(SnmpPdu::kGetResponse);
    // Both fields are set after the copy above, because in a GetBulk request the error-index field
    // holds the repetition count.
    answer.SetErrorStatus(errorStatus);
    answer.SetErrorIndex(errorIndex);
    return true;
}

bool BSnmpAgent::Authenticate(const SnmpPdu& request)
{
    // On the wire, version number 1 stands for SNMPv2c; 0 is SNMPv1.
    if (request.GetVersion() != 1) {
        console_.Trace("Non-SNMPv2C packet received and discarded.\n");
        return false;
    }
    // No community configured (for example one that could not be read back) admits nobody.
    if (config_.community.empty() || request.GetCommunity() != config_.community) {
        console_.Trace("Authentication failure.\n");
        return false;
    }
    return true;
}

BSnmpBuffer* BSnmpAgent::FindBuffer(uint32_t requester, const SnmpPdu& request, int32_t& errorStatus,
                                    int32_t& errorIndex)
{
    if (request.GetPduType() == SnmpPdu::kSetRequest) {
        errorStatus = kNotWritable;
        return nullptr;
    }
    // Error indexes count bindings from 1; 0 means that no single binding is to blame.
    auto fail = [&](int32_t index) -> BSnmpBuffer* {
        errorStatus = kNoSuchName;
        errorIndex = index;
        return nullptr;
    };
    if (request.GetVarBindCount() == 0)
        return fail(0);
    const std::string& first = request.GetVarBind(0).GetOid();
    const SnmpMib::BufferType* type = nullptr;
    for (const SnmpMib::BufferType& candidate : mib_.Registry()) {
        if (Below(first, candidate.prefix)) {
            type = &candidate;
            break;
        }
    }
    if (!type)
        return fail(1);
    // One request is served from one buffer, so the other bindings must share the first one's
    // prefix. The scan runs backwards and reports the last offender: if bindings 2 and 4 are
    // foreign, the index is 4.
    for (int i = request.GetVarBindCount() - 1; i >= 1; --i)
        if (!Below(request.GetVarBind(i).GetOid(), type->prefix))
            return fail(i + 1);

    // The key is the address without the port, so managers on one host share a buffer. Each
    // address holds one buffer at a time, and asking for an object under another prefix replaces
    // it along with its snapshot.
    auto& cached = cache_[requester];
    if (cached && cached->GetOidPrefix() != type->prefix)
        cached.reset();
    if (!cached)
        cached = type->make(console_);

    int lookupError = 0;
    if (!cached->Lookup(request, lookupError))
        return fail(lookupError);
    // A failed lookup returns before this and so does not extend the buffer's life.
    cached->SetLastUse(console_.Now());
    return cached.get();
}

// The queue's counters are running totals, so the trace shows the difference: with 5 traced before
// and 7 now, it reports 2.
void BSnmpAgent::TraceDrops()
{
    const uint64_t full = session_.Queue().Dropped();
    const uint64_t stale = session_.Queue().DroppedStale();
    if (full == tracedFull_ && stale == tracedStale_)
        return;
    console_.Tracef("Requests dropped unanswered: %llu for want of queue room, %llu older than %d ms.\n",
                    static_cast<unsigned long long>(full - tracedFull_),
                    static_cast<unsigned long long>(stale - tracedStale_), kStaleRequestMs);
    tracedFull_ = full;
    tracedStale_ = stale;
}

// Runs between requests, when no pointer handed out by FindBuffer is still in use.
void BSnmpAgent::PurgeIdleBuffers()
{
    const time_t now = console_.Now();
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (now - it->second->GetLastUse() >= kIdleSeconds)
            it = cache_.erase(it);
        else
            ++it;
    }
}
