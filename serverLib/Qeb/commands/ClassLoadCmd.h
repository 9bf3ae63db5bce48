#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qeb {

// Interferer (0x2019): downloads or unloads a classifier template.
// The answer is the template's new loaded state, given only when the response names it.
class ClassLoadCmd : public AnsweringCommand<std::optional<bool>> {
public:
    // image: the template image whose first four bytes are replaced by the record header.
    ClassLoadCmd(QebBaseRequest* owner, std::span<const uint8_t> image, uint32_t templateId, bool unload);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;

private:
    uint32_t templateId_;
    bool unload_;
};

} // namespace qeb
