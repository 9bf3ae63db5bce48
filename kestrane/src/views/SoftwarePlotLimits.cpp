/*
 * Counts the open software streams by command: Refusal only reads the counters and Adjust changes
 * them without checking a limit, so a caller has to ask Refusal before adding a stream.
 */
#include "kestrane/src/views/SoftwarePlotLimits.h"

namespace views {

std::uint32_t SoftwarePlotLimits::Refusal(int command) const
{
    if (command == kPvtCommand && pvt_ >= 1)
        return kPvtMessage;
    if (command == kPvfCommand && pvf_ >= 3)
        return kPvfMessage;
    return 0;
}

void SoftwarePlotLimits::Adjust(int command, int delta)
{
    if (command == kPvtCommand)
        pvt_ += delta;
    else if (command == kPvfCommand)
        pvf_ += delta;
}

int SoftwarePlotLimits::Count(int command) const
{
    return command == kPvtCommand ? pvt_ : command == kPvfCommand ? pvf_ : 0;
}

} // namespace views
