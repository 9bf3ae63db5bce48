/*
 * Finds the card, then opens, maps and reads it in passes, resetting its PCI configuration after
 * an all-ones reading until another value appears or the attempts run out. Failures travel in the
 * version itself, as 0 or esdVersion, so callers test the value.
 */
#include "serverLib/Qeb/local/ZUrNCardDetector.h"

#include "serverLib/Qeb/local/CardAccess.h"
#include "serverLib/Qeb/session/QebLog.h"

#include <string>

namespace qeb {

uint32_t ZUrNCardDetector::checkChipVersion(CardAccess& card, QebSensorLog* log)
{
    const uint32_t sig = card.readRegister(offsetSignature);
    if (sig == signature) {
        uint32_t version = card.readRegister(offsetVersion);
        // An all-ones top byte is dropped unless the whole word is all ones: 0xFF030201 becomes
        // 0x00030201, logged as version 3, majrev 2, minrev 1.
        if ((version >> 24) == 0xFF && version != esdVersion)
            version &= 0x00FFFFFF;
        QebLog::write(log, QEB_INFO, 0, L"ZUrN chip version = %u, majrev=%u, minrev=%u", version >> 16,
                      (version >> 8) & 0xFF, version & 0xFF);
        return version;
    }
    card.writeRegister(offsetControl, controlFix);
    if (sig == esdVersion) {
        QebLog::write(log, QEB_ERROR, 0, L"Possible ESD event");
        return esdVersion;
    }
    QebLog::write(log, QEB_ERROR, 0, L"Endianness not corrected");
    // Since 0 is not esdVersion, detectZUrNCard stops here instead of resetting the card.
    return 0;
}

uint32_t ZUrNCardDetector::detectZUrNCard(CardAccess& card, QebSensorLog* log, uint32_t* firstVersion)
{
    if (firstVersion)
        *firstVersion = 0;
    std::wstring failure;
    if (!card.find(failure)) {
        QebLog::write(log, QEB_ERROR, 0, L"%ls", failure.c_str());
        return 0;
    }
    uint32_t version = 0;
    for (unsigned attempt = 0; attempt < maxAttempts; ++attempt) {
        if (!card.open()) {
            QebLog::write(log, QEB_ERROR, 0, L"Cannot get handle to ZUrN device");
            // On a later pass version still holds esdVersion from the pass before, so that is
            // returned, not 0.
            break;
        }
        if (!card.mapRegisters()) {
            QebLog::write(log, QEB_ERROR, 0, L"Get Mapping failed");
            card.close();
            break;
        }
        version = checkChipVersion(card, log);
        if (attempt == 0 && firstVersion)
            *firstVersion = version;
        if (version != esdVersion) {
            card.close();
            break;
        }
        if (!card.resetPciConfig()) {
            QebLog::write(log, QEB_ERROR, 0, L"IOCTL_ZURN_RESETPCICFG failed");
            card.close();
            break;
        }
        card.close();
    }
    return version;
}

bool ZUrNCardDetector::isCardInEsd(CardAccess& card, QebSensorLog* log)
{
    // This runs the whole recovery, so the card may already read normally when the result is true.
    uint32_t first = 0;
    detectZUrNCard(card, log, &first);
    return first == esdVersion;
}

} // namespace qeb
