/*
 * Packs a client's address, port and the chosen option into 12 bytes; the address is already in
 * network order.
 */
#include "serverLib/Qeb/commands/KickCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

KickCmd::KickCmd(uint32_t addressNetworkOrder, uint16_t port, uint8_t option) : SensorCommand(0x0006, 12)
{
    putRaw32(4, addressNetworkOrder);
    put16(8, port);
    put8(10, option);
}

} // namespace qeb
