/*
 * Implements an open stream that counts the updates and resumes it receives. Closing goes through
 * the owning FakeQeb, which destroys the object.
 */
#include "serverLib/testsupport/fake/FakeQebStream.h"

#include "serverLib/testsupport/fake/FakeQeb.h"

FakeQebStream::FakeQebStream(FakeQeb& sensor, QebStreamRequest* request, FakeMonitoredBand* band)
    : QebStream(request), sensor_(sensor), band_(band)
{
}

bool FakeQebStream::closeStream()
{
    sensor_.closeStream(this); // destroys this stream
    return true;
}

bool FakeQebStream::updateRequest(QebStreamRequest* request)
{
    // The request passed in is not examined; only the call is counted.
    ++updates_;
    return true;
}

bool FakeQebStream::resumeStream()
{
    ++resumes_;
    return true;
}
