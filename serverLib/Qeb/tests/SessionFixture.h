#pragma once

#include "serverLib/Qeb/session/SensorQebImpl.h"
#include "serverLib/testsupport/ScriptedSensor.h"
#include "serverLib/testsupport/RecordingQebCallback.h"
#include "serverLib/testsupport/TestRequests.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A session against a scripted sensor on a free loopback port. Open it as the local sensor
// without a daemon, as the unsigned alias, or as a networked sensor redirected to the port.
class SessionFixture : public ::testing::Test {
protected:
    static constexpr auto patience = std::chrono::seconds(10);

    void start(ScriptedSensor::Setup setup = {})
    {
        sensor = std::make_unique<ScriptedSensor>(std::move(setup));
        qeb::SensorQebImpl::Options o;
        o.configPath = "";
        o.localPort = sensor->port();
        o.unsignedLocalPort = sensor->port();
        o.remotePort = sensor->port();
        o.remoteRedirect = htonl(INADDR_LOOPBACK);
        o.startupTimeout = patience;
        o.commandTimeout = commandTimeout;
        session = new qeb::SensorQebImpl(&events, folders(), o);
    }
    // A logs folder of this test's own.
    QebFolders folders()
    {
        if (logs.empty()) {
            char tmpl[] = "/tmp/qeb_sensor_XXXXXX";
            if (char* d = mkdtemp(tmpl))
                logs = d;
        }
        return QebFolders{std::filesystem::path(logs).wstring(), L".", L".", L"."};
    }
    qeb::OpenStatus openLocal(bool* master = nullptr)
    {
        return session->openSensor(master, nullptr, nullptr, 0, nullptr, true);
    }
    void TearDown() override
    {
        if (session)
            qeb::SensorQeb::shutdown(session);
        sensor.reset();
        if (!logs.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(logs, ec);
            logs.clear();
        }
    }
    uint16_t typeOf(const ScriptedSensor::Bytes& r) { return qeb::NsiBytes::getU16(r.data() + 2); }

    std::chrono::milliseconds commandTimeout = patience; // a waited command's patience, set before start
    RecordingQebCallback events;
    std::unique_ptr<ScriptedSensor> sensor;
    qeb::SensorQebImpl* session = nullptr;
    std::string logs;
};
