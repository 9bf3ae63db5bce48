#include "bench/orvex/BenchStream.h"

bool BenchStream::closeStream()
{
    delete this;
    return true;
}
