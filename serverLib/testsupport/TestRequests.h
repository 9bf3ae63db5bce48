/*
 * Gives tests concrete request objects that can be handed to a sensor when the test does not care
 * what comes back. The stream kinds also drop their records, so FakeQeb::deliver still counts a
 * stream holding such a request although nothing is kept.
 */
#pragma once

#include "serverLib/Qeb/PvfRequest.h"
#include "serverLib/Qeb/PvtRequest.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/SnapshotBufferRequest.h"
#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/Qeb/Wifi802Request.h"

#include <memory>

// Requests for tests: each ignores the sensor link's events (and records).
class TestMonBandRequest : public QebMonBandRequest {
public:
    using QebMonBandRequest::QebMonBandRequest;
    // The event belongs to the caller and is not kept here.
    void notify(QebEvent*) override {}
};

class TestWifiRequest : public Wifi802Request {
public:
    TestWifiRequest() = default;
    void notify(QebEvent*) override {}
    // Dropping the shared pointer only gives up this reference; other streams can still be handed
    // the same message.
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};

class TestPvfRequest : public PvfRequest {
public:
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};

class TestPvtRequest : public PvtRequest {
public:
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};

class TestSnapshotRequest : public SnapshotBufferRequest {
public:
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};
