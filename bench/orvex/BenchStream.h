#pragma once

#include "serverLib/Qeb/QebStream.h"

// An open stream that talks to no sensor: records are handed to its request directly.
class BenchStream : public QebStream {
public:
    explicit BenchStream(QebStreamRequest* request) : QebStream(request) {}
    bool closeStream() override;
};
