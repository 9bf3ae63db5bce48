#include "platform/card/EngineModel.h"

namespace platform {

namespace {
constexpr uint32_t kBlockCode = 0x80, kBlockCodeStart = 0x81, kBlockPortIn = 0x84, kBlockPortOut = 0x85,
                   kBlockPatternParams = 0x88, kBlockVerifyParams = 0x89, kBlockConfig = 0x90;
}  // namespace

bool EngineModel::read(uint32_t address, uint32_t* word) {
    switch (address >> 24) {
    case kBlockPortOut:
        *word = pass_ == Pass::Pattern ? testPattern(index_++) : 0;
        return true;
    case kBlockCode:
    case kBlockCodeStart:
    case kBlockPortIn:
    case kBlockPatternParams:
    case kBlockVerifyParams:
    case kBlockConfig:
        *word = 0;
        return true;
    default:
        return false;
    }
}

bool EngineModel::write(uint32_t address, uint32_t word) {
    switch (address >> 24) {
    case kBlockCode:
    case kBlockCodeStart:
        ++codeWords_;
        return true;
    case kBlockConfig:
        ++configWords_;
        return true;
    case kBlockPatternParams:
        // A new test: the pattern starts again and so does the count.
        pass_ = Pass::Pattern;
        index_ = 0;
        failures_ = 0;
        return true;
    case kBlockVerifyParams:
        pass_ = Pass::Verify;
        index_ = 0;
        return true;
    case kBlockPortIn:
        if (pass_ == Pass::Verify && word != testPattern(index_++))
            ++failures_;
        return true;
    case kBlockPortOut:
        return true;
    default:
        return false;
    }
}

}  // namespace platform
