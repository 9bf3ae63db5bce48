#pragma once

#include "serverLib/Qeb/QebStream.h"

class FakeMonitoredBand;
class FakeQeb;

// An open stream of the fake sensor; closeStream destroys it, as the sensor link's does.
class FakeQebStream : public QebStream {
public:
    FakeQebStream(FakeQeb& sensor, QebStreamRequest* request, FakeMonitoredBand* band);

    bool closeStream() override;
    bool updateRequest(QebStreamRequest* request) override;
    bool resumeStream() override;

    FakeMonitoredBand* band() const { return band_; } // null for event streams
    int updates() const { return updates_; }
    int resumes() const { return resumes_; }

private:
    FakeQeb& sensor_;         // the owning fake
    FakeMonitoredBand* band_; // the band it belongs to
    int updates_ = 0;         // updateRequest calls
    int resumes_ = 0;         // resumeStream calls
};
