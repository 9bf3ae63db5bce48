/*
 * Keeps a session's links in one list, in order of adoption, and answers lookups by walking it
 * from the oldest. Lookups return plain views, which end with the link, so callers must not keep
 * them past destroy() or clear(). The list has no lock of its own.
 */
#include "serverLib/Qeb/session/StreamRegistry.h"

#include "serverLib/Qeb/QebBaseRequest.h"
#include "serverLib/Qeb/session/SensorStreamLink.h"
#include "serverLib/Qeb/streams/SensorQebStream.h"

#include <algorithm>

namespace qeb {

StreamRegistry::~StreamRegistry()
{
    clear();
}

void StreamRegistry::destroy(const SensorStreamLink* link)
{
    const auto it = std::find_if(links_.begin(), links_.end(), [link](const auto& l) { return l.get() == link; });
    if (it == links_.end())
        return;
    // Off the list before its destructor runs, so nothing finds a link being destroyed.
    const std::unique_ptr<SensorStreamLink> gone = std::move(*it);
    links_.erase(it);
}

// The list is emptied before any link dies, so a lookup made from a destructor finds nothing.
// Every link loses its session pointer before the first is destroyed.
void StreamRegistry::clear()
{
    auto links = std::move(links_);
    links_.clear();
    for (auto& link : links)
        link->session = nullptr;
    links.clear();
}

// The address must have been taken from a SensorStreamLink pointer, since one to another base of
// the same object may differ.
bool StreamRegistry::contains(const void* link) const
{
    return std::any_of(links_.begin(), links_.end(), [link](const auto& l) { return l.get() == link; });
}

SensorQebStream* StreamRegistry::findStream(RequestType kind) const
{
    for (const auto& link : links_)
        if (link->kind == kind)
            return dynamic_cast<SensorQebStream*>(link.get());
    return nullptr;
}

SensorQebStream* StreamRegistry::findWifiGeiger() const
{
    for (const auto& link : links_)
        if (link->kind == REQ_GEIGER && link->streamId == 0)
            return dynamic_cast<SensorQebStream*>(link.get());
    return nullptr;
}

SensorQebStream* StreamRegistry::findStream(RequestType kind, uint32_t idNetwork) const
{
    for (const auto& link : links_)
        if (link->kind == kind && link->streamIdNetwork == idNetwork)
            return dynamic_cast<SensorQebStream*>(link.get());
    return nullptr;
}

SensorStreamLink* StreamRegistry::findById(uint32_t idNetwork) const
{
    // Session-wide streams share id 0, which therefore identifies none of them and is skipped.
    for (const auto& link : links_)
        if (link->streamId != 0 && link->streamIdNetwork == idNetwork)
            return link.get();
    return nullptr;
}

SensorStreamLink* StreamRegistry::findByRequest(const QebCallback* request) const
{
    for (const auto& link : links_)
        if (link->request && static_cast<const QebCallback*>(link->request) == request)
            return link.get();
    return nullptr;
}

// Only addresses are compared, so the stream may already be destroyed; it is then not found and
// reported as 3. CLOSING and CLOSED also give 3.
int StreamRegistry::streamState(const QebStream* stream) const
{
    for (const auto& link : links_) {
        auto* s = dynamic_cast<const SensorQebStream*>(link.get());
        if (!s || static_cast<const QebStream*>(s) != stream)
            continue;
        return link->state == SensorStreamLink::NEW ? 0 : link->state == SensorStreamLink::OPEN ? 1 : 3;
    }
    return 3; // gone
}

void StreamRegistry::markBandClosing(const SensorMonitoredBand* band)
{
    // The band's own link is caught as well, because its band field points to itself.
    for (const auto& link : links_)
        if (link->band == band)
            link->state = SensorStreamLink::CLOSING;
}

std::vector<const SensorMonitoredBand*> StreamRegistry::bands() const
{
    std::vector<const SensorMonitoredBand*> out;
    for (const auto& link : links_)
        if (link->kind == REQ_MONITORED_BAND && link->band)
            out.push_back(link->band);
    return out;
}

} // namespace qeb
