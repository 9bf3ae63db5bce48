#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/commands/StreamOpenAnswer.h"

#include <cstdint>

namespace qeb {

// HwFFT (0x2013): opens a hardware FFT stream of a band.
class HwFftOpenCmd : public AnsweringCommand<StreamOpenAnswer> {
public:
    HwFftOpenCmd(QebBaseRequest* owner, uint32_t bandIdNetwork, uint32_t streamIdNetwork, uint32_t leftKHz,
                 uint32_t rightKHz, uint8_t subType, uint8_t byte21);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
