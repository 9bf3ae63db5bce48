#pragma once

#include "serverLib/Qeb/SensorCommand.h"
#include <functional>
#include <span>

#include <cstdint>

namespace qeb {

// Interferer (0x2019): downloads or unloads a classifier template.
class ClassLoadCmd : public SensorCommand {
public:
    // image: the template image whose first four bytes are replaced by the record header.
    // setLoaded is called with the new loaded state when the answer names templateId; the
    // caller's function must itself check that the template still exists.
    ClassLoadCmd(QebBaseRequest* owner, std::span<const uint8_t> image, uint32_t templateId, bool unload,
                 std::function<void(bool loaded)> setLoaded);
    void responseHandler(SensorQebImpl& session, const uint8_t* record, uint16_t length) override;

private:
    uint32_t templateId_;
    bool unload_;
    std::function<void(bool)> setLoaded_;
};

} // namespace qeb
