/*
 * Closing destroys the stream through its band, so no member may be touched afterwards.
 */
#include "bench/orvex/BenchStream.h"

#include "bench/orvex/BenchBand.h"

bool BenchStream::closeStream()
{
    band_.closeStream(this);
    return true;
}
