/*
 * Sends a template image as the record and derives the loaded state from the answer; the unload
 * flag is not written to the record here and only decides that state.
 */
#include "serverLib/Qeb/commands/ClassLoadCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include <algorithm>
#include <cstring>

namespace qeb {

ClassLoadCmd::ClassLoadCmd(QebBaseRequest* owner, std::span<const uint8_t> image, uint32_t templateId, bool unload)
    : AnsweringCommand(0x2019, static_cast<uint16_t>(std::min<size_t>(image.size(), 0xFFFF)), owner),
      templateId_(templateId), unload_(unload)
{
    // Bytes 0 to 3 are left to the header, so an image of four bytes or fewer copies nothing.
    if (length > 4)
        std::memcpy(buffer.get() + 4, image.data() + 4, length - 4u);
}

void ClassLoadCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (!hasBytes(session, length, 12))
        return;
    if (NsiBytes::getU32(r + 8) == templateId_)
        *answer_ = !unload_;
}

} // namespace qeb
