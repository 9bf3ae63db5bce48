// Data streams: opening, routing of stream records and the stream registry's views.
#include "serverLib/Qeb/SensorQebImpl.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/GeigerEventData.h"
#include "serverLib/Qeb/GeigerRequest.h"
#include "serverLib/Qeb/NsiNames.h"
#include "serverLib/Qeb/QebLog.h"
#include "serverLib/Qeb/SensorMonitoredBand.h"
#include "serverLib/Qeb/SensorQebEvent.h"
#include "serverLib/Qeb/StreamMsg.h"
#include "serverLib/Qeb/Wifi802Request.h"
#include "serverLib/Qeb/commands/ClassLoadCmd.h"
#include "serverLib/Qeb/commands/PrtMntrCmd.h"
#include "serverLib/Qeb/commands/PrtQueryCmd.h"
#include "serverLib/Qeb/streams/SensorAqStream.h"
#include "serverLib/Qeb/streams/SensorClassStream.h"
#include "serverLib/Qeb/streams/SensorFastRssStream.h"
#include "serverLib/Qeb/streams/SensorGeigerStream.h"
#include "serverLib/Qeb/streams/SensorHwFftStream.h"
#include "serverLib/Qeb/streams/SensorPrt1Stream.h"
#include "serverLib/Qeb/streams/SensorPvfStream.h"
#include "serverLib/Qeb/streams/SensorPvtStream.h"
#include "serverLib/Qeb/streams/SensorSbStream.h"

#include <cstring>
#include <optional>

namespace qeb {

namespace {

std::wstring kindName(int32_t kind) { return common::TextCodec::fromUtf8(requestTypeName(kind)); }

std::wstring typeName(uint16_t type) { return common::TextCodec::fromUtf8(nsiTypeName(type)); }

} // namespace

// ---- opening ----

QebStream* SensorQebImpl::finishOpen(SensorQebStream* stream)
{
    if (stream->state == SensorStreamLink::OPEN) {
        QebLog::write(&sensorLog(), QEB_INFO, 0x10000000, L"Successfully opened %ls", kindName(stream->kind).c_str());
        return stream;
    }
    dropQueuedRecords(stream);
    streams_.destroy(stream);
    return nullptr;
}

QebStream* SensorQebImpl::createBandStream(SensorMonitoredBand* band, QebStreamRequest* request)
{
    if (!request) {
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD8010000, L"MonitoredBand::createStream invoked with NULL request");
        return nullptr;
    }
    lock();
    if (!isOpen()) {
        QebLog::write(&sensorLog(), QEB_ERROR, 0xD8060000, L"MonitoredBand::createStream and sensor connection has closed");
        unlock();
        return nullptr;
    }
    const RequestType kind = request->requestType();
    if (kind != REQ_AQ)
        QebLog::write(&sensorLog(), QEB_INFO, 0x10000000, L"Requesting createStream(%ls) in [%u, %u]",
                      kindName(kind).c_str(), band->getLeftBandEdgeKHz() / 1000, band->getRightBandEdgeKHz() / 1000);
    SensorQebStream* stream = nullptr;
    switch (kind) {
    case REQ_HW_FFT:
        stream = streams_.adopt(std::make_unique<SensorHwFftStream>(this, request, nextStreamId(), band));
        break;
    case REQ_PVF:
        stream = streams_.adopt(std::make_unique<SensorPvfStream>(this, request, nextStreamId(), band));
        break;
    case REQ_PVT:
        stream = streams_.adopt(std::make_unique<SensorPvtStream>(this, request, nextStreamId(), band));
        break;
    case REQ_AQ:
        stream = streams_.adopt(std::make_unique<SensorAqStream>(this, request, nextStreamId(), band));
        break;
    default:
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD8010000, L"MonitoredBand::createStream invoked with invalid RequestType");
        unlock();
        return nullptr;
    }
    stream->open();
    QebStream* result = finishOpen(stream);
    wake_.set();
    unlock();
    return result;
}

QebStream* SensorQebImpl::createEventStream(QebStreamRequest* request)
{
    lock();
    auto refuse = [this](int level, uint32_t code, const wchar_t* text, const std::wstring& name = {}) {
        QebLog::write(&sensorLog(), level, code, text, name.c_str());
        unlock();
        return nullptr;
    };
    if (!request)
        return refuse(QEB_WARNING, 0xD8010000, L"createEventStream invoked with NULL request");
    if (!isOpen())
        return refuse(QEB_WARNING, 0xD8060000, L"createEventStream invoked before Qeb::openSensor");
    const RequestType kind = request->requestType();
    if (kind != REQ_INTERFERER && kind != REQ_WIFI802 && kind != REQ_GEIGER && kind != REQ_SNAPSHOT_BUFFER &&
        kind != REQ_FAST_RSS)
        return refuse(QEB_WARNING, 0xD8010000, L"createEventStream invoked with invalid RequestType");
    if (!channelMap_)
        QebLog::write(&sensorLog(), QEB_WARNING, 0xF8100000, L"createEventStream(%ls) invoked and channel map not set",
                      kindName(kind).c_str());
    const bool wifiGeiger = kind == REQ_GEIGER && static_cast<GeigerRequest*>(request)->byMac;
    if ((kind != REQ_GEIGER || wifiGeiger) && streams_.findStream(kind))
        return refuse(QEB_WARNING, 0xD8040000, L"createEventStream invoked and %ls already exists", kindName(kind));

    QebStream* result = nullptr;
    if (wifiGeiger) {
        result = openWifiGeiger(request);
        if (result)
            QebLog::write(&sensorLog(), QEB_INFO, 0x10000000, L"Successfully opened %ls", kindName(kind).c_str());
    } else {
        SensorQebStream* stream = nullptr;
        switch (kind) {
        case REQ_INTERFERER:
            stream = streams_.adopt(std::make_unique<SensorClassStream>(this, request, 0, nullptr));
            break;
        case REQ_WIFI802:
            stream = streams_.adopt(std::make_unique<SensorPrt1Stream>(this, request, 0, nullptr));
            break;
        case REQ_SNAPSHOT_BUFFER:
            stream = streams_.adopt(std::make_unique<SensorSbStream>(this, request, nextStreamId(), nullptr));
            break;
        case REQ_FAST_RSS:
            stream = streams_.adopt(std::make_unique<SensorFastRssStream>(this, request, nextStreamId(), nullptr));
            break;
        default:
            stream = streams_.adopt(std::make_unique<SensorGeigerStream>(this, request, nextStreamId(), nullptr));
            break;
        }
        stream->open();
        result = finishOpen(stream);
    }
    wake_.set();
    unlock();
    return result;
}

QebStream* SensorQebImpl::openWifiGeiger(QebStreamRequest* request)
{
    auto& geigerRequest = *static_cast<GeigerRequest*>(request);
    if (!isMaster() || nicType_ == 0xFFFF)
        return nullptr;
    auto* wifi = dynamic_cast<SensorPrt1Stream*>(streams_.findStream(REQ_WIFI802));
    if (!wifi || wifi->state != SensorStreamLink::OPEN || wifi->servesWifiGeiger()) {
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD8010000, L"Must open %ls before requesting Wifi %ls",
                      kindName(REQ_WIFI802).c_str(), kindName(REQ_GEIGER).c_str());
        return nullptr;
    }
    std::optional<ChannelMapEntry> channel;
    if (nicType_ != 1) {
        const uint16_t mhz = geigerRequest.targetIdHigh;
        if (mhz == 0 || !channelMap_)
            return nullptr;
        for (const auto& e : channelMap_->entries)
            if (e.centerKHz / 1000 == mhz) {
                channel = e;
                break;
            }
        if (!channel)
            return nullptr;
    }
    auto* wifiRequest = static_cast<Wifi802Request*>(wifi->streamRequest());
    const uint16_t v1 = wifiRequest->monitorValue1;
    const uint16_t v2 = wifiRequest->monitorValue2;
    wifiRequest->monitorValue1 = 1;
    wifiRequest->monitorValue2 = 1;
    const bool ok =
        sendCommand(std::make_unique<PrtMntrCmd>(*this, request, wifiRequest, channel ? &*channel : nullptr), true);
    wifiRequest->monitorValue1 = v1;
    wifiRequest->monitorValue2 = v2;
    if (!ok)
        return nullptr;
    auto* geiger = streams_.adopt(std::make_unique<SensorGeigerStream>(this, request, 0, nullptr));
    geiger->open();
    wifi->setWifiGeiger(geigerRequest.targetMac, geigerRequest.targetIdHigh);
    return geiger;
}

// ---- the registry ----

int SensorQebImpl::streamState(QebStream* stream)
{
    return streams_.streamState(stream);
}

void SensorQebImpl::attachEventToStream(SensorQebEvent& event)
{
    SensorStreamLink* link = streams_.findByRequest(event.target);
    if (!link)
        return;
    if (event.code == EventCode::streamClosed || event.code == EventCode::streamImplicitClose)
        event.stream = dynamic_cast<SensorQebStream*>(link);
    else
        event.registration = link;
}

bool SensorQebImpl::registrationClosed(const void* registration)
{
    // On the callback thread: give up rather than block a thread that holds the lock and ends us.
    while (!cs_.lockFor(std::chrono::milliseconds(20))) {
        if (!callbackThreadRunning())
            return true;
    }
    bool closed = true;
    if (streams_.contains(registration))
        closed = static_cast<const SensorStreamLink*>(registration)->state == SensorStreamLink::CLOSED;
    cs_.unlock();
    return closed;
}

// ---- records ----

bool SensorQebImpl::handleDataStream(uint16_t type, std::span<const uint8_t> record)
{
    RequestType kind;
    bool sessionWide = false; // the record carries no stream id
    switch (type) {
    case 0x2213: kind = REQ_HW_FFT; break;
    case 0x2215: kind = REQ_AQ; break;
    case 0x2219: kind = REQ_INTERFERER; sessionWide = true; break;
    case 0x221B: kind = REQ_WIFI802; sessionWide = true; break;
    case 0x221C: kind = REQ_GEIGER; break;
    case 0x221E: kind = REQ_INTERFERER; sessionWide = true; break;
    case 0x221F: kind = REQ_SNAPSHOT_BUFFER; break;
    case 0x2220: kind = REQ_PVF; break;
    case 0x2221: kind = REQ_PVT; break;
    case 0x2226: kind = REQ_FAST_RSS; break;
    case 0x4202:
    case 0x4203:
    case 0x4204: kind = REQ_WIFI802; sessionWide = true; break;
    default:
        QebLog::write(&sensorLog(), QEB_WARNING, 0x18070000, L"Unhandled %ls Stream message", typeName(type).c_str());
        return true;
    }
    uint32_t id = 0;
    if (!sessionWide) {
        if (record.size() < 8) {
            // Too short to name its stream.
            QebLog::write(&sensorLog(), QEB_WARNING, 0x180C0000, L"Dropped Corrupted %ls Stream message",
                          typeName(type).c_str());
            return true;
        }
        std::memcpy(&id, record.data() + 4, 4);
    }
    SensorQebStream* stream = streams_.findStream(kind, id);
    if (!stream) {
        QebLog::write(&sensorLog(), QEB_WARNING, 0x18070000, L"Unhandled %ls Stream message", typeName(type).c_str());
        return true;
    }
    if (stream->state == SensorStreamLink::CLOSING || stream->state == SensorStreamLink::CLOSED)
        return true;
    std::shared_ptr<StreamMsg> out;
    StreamRecordParser::ExtraRecords extras{};
    const auto result = stream->parseRecord(type, record, out, extras);
    if (!out) {
        if (result != StreamRecordParser::Result::DroppedSilently)
            QebLog::write(&sensorLog(), QEB_WARNING, 0x180C0000, L"Dropped Corrupted %ls Stream message",
                          typeName(type).c_str());
        return true;
    }
    queueStreamRecord({stream->streamRequest(), stream, std::move(out), kind});
    if (type == 0x221E)
        for (auto& extra : extras)
            if (extra)
                queueStreamRecord({stream->streamRequest(), stream, std::move(extra), kind});
    return true;
}

void SensorQebImpl::wifiGeigerSignal(const uint8_t* mac, int level, bool lost)
{
    SensorQebStream* geiger = streams_.findStream(REQ_GEIGER);
    if (!geiger || (geiger->state != SensorStreamLink::NEW && geiger->state != SensorStreamLink::OPEN))
        return;
    if (level != 0) {
        auto record = std::make_shared<GeigerEventData>();
        record->targetId = 0;
        std::memcpy(record->targetMac, mac, sizeof record->targetMac);
        record->count = 1;
        record->samples = std::shared_ptr<GeigerEventData::Sample[]>(new GeigerEventData::Sample[1]);
        record->samples[0].index = 0;
        record->samples[0].level1 = static_cast<float>(level);
        record->samples[0].level2 = 0.0f;
        queueStreamRecord({geiger->streamRequest(), geiger, std::move(record), REQ_GEIGER});
    }
    if (lost)
        postQebEvent(geiger->streamRequest(), QEB_WARNING, EventCode::streamClosed,
                     L"Lost wifi geiger signal (AP down)");
}

void SensorQebImpl::wifiCardCheck()
{
    // On the callback thread: give up when the session ends meanwhile.
    while (!cs_.lockFor(std::chrono::milliseconds(20))) {
        if (!callbackThreadRunning())
            return;
    }
    if (!isOpen()) {
        cs_.unlock();
        return;
    }
    const uint32_t before = wifiNics_->nicCount;
    sendCommand(std::make_unique<PrtQueryCmd>(), true);
    const uint32_t now = wifiNics_->nicCount;
    SensorQebStream* wifi = streams_.findStream(REQ_WIFI802);
    if (before != 0 && now == 0) {
        if (wifi && wifi->state != SensorStreamLink::CLOSING) {
            const uint32_t was = wifi->state;
            wifi->state = SensorStreamLink::CLOSED;
            dropQueuedRecords(wifi);
            if (was == SensorStreamLink::NEW || was == SensorStreamLink::OPEN)
                postQebEvent(wifi->streamRequest(), QEB_WARNING, EventCode::streamClosed, L"Unexpected close of %ls",
                             kindName(REQ_WIFI802).c_str());
        }
        postQebEvent(sessionCallback(), QEB_WARNING, EventCode::noWifiNics, L"No Wifi NICs available");
    } else if (before == 0 && now != 0) {
        if (wifi && wifi->state == SensorStreamLink::OPEN)
            sendCommand(std::make_unique<PrtMntrCmd>(*this, wifi->streamRequest(),
                                       static_cast<const Wifi802Request*>(wifi->streamRequest()), nullptr),
                        false);
        postQebEvent(sessionCallback(), QEB_WARNING, EventCode::wifiNicAvailable, L"Wifi NIC now available");
    } else if (before != now) {
        QebLog::write(&sensorLog(), QEB_INFO, 0, L"Number of Wifi NICs now %u", now);
    }
    cs_.unlock();
}

ClassifierSet::SendClassLoad SensorQebImpl::classLoadSender(QebBaseRequest* owner)
{
    return [this, owner](SensorClassifier& tmpl, bool unload) -> std::optional<uint32_t> {
        const uint32_t id = tmpl.templateId;
        auto command = std::make_unique<ClassLoadCmd>(owner, tmpl.loadRecordBytes(), id, unload);
        const auto loaded = command->answer();
        if (!sendCommand(std::move(command), true) || !*loaded)
            return std::nullopt;
        return id;
    };
}

} // namespace qeb
