#pragma once

#include "serverLib/Qeb/QebStream.h"

class BenchBand;

// An open stream that talks to no sensor: records are handed to its request directly.
class BenchStream : public QebStream {
public:
    BenchStream(BenchBand& band, QebStreamRequest* request) : QebStream(request), band_(band) {}
    // Destroys the stream in its band.
    bool closeStream() override;

private:
    BenchBand& band_; // the owner
};
