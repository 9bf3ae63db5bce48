/*
 * Maps a sensor failure code to a title and a text. The antenna code returns early with its own
 * pair; the other codes pass through a switch that picks two string numbers, which are loaded once
 * at the end.
 */
#include "kestrane/src/dialogs/SensorErrorTexts.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

SensorErrorTexts SensorErrorTexts::For(int code, int flag, const std::wstring& errorText) {
    SensorErrorTexts texts;
    if (code == kAntennaDisconnected) {
        // This flag tells the dialog to use the antenna layout instead of the general one.
        texts.antennaTemplate_ = true;
        texts.titleId_ = res::kIdsErrDisconnectedTitle;
        texts.textId_ = res::kIdsErrDisconnectedText;
        texts.title_ = LoadResString(texts.titleId_);
        texts.text_ = LoadResString(texts.textId_);
        return texts;
    }
    // Starting values for codes without a case of their own; several cases replace just the text
    // and keep this title.
    std::uint32_t title = res::kIdsErrSensorTitle;
    std::uint32_t text = res::kIdsErrUnexpected;
    bool formatted = false;
    switch (code) {
    // Codes 5 and 6 are the ones whose strings take the caller's error text as an argument.
    case 5: title = res::kIdsErrStartTitle; text = res::kIdsErrStartText5; formatted = true; break;
    case 6: title = res::kIdsErrStartTitle; text = res::kIdsErrStartText6; formatted = true; break;
    case 7: text = res::kIdsErrDaemon; break;
    case 13: title = res::kIdsErrStartTitle; text = res::kIdsErrSessionLimit; break;
    case 15: title = res::kIdsErrStartTitle; text = res::kIdsErrVersion; break;
    case 19: text = res::kIdsErrOldChip; break;
    case 37: title = res::kIdsErrRecordTitle; text = res::kIdsErrNoBand; break;
    case 38: title = res::kIdsErrSessionTitle; text = res::kIdsErrKicked; break;
    case 39: title = res::kIdsErrSessionTitle; text = res::kIdsErrMasterGone; break;
    case 40:
    case 41: title = res::kIdsErrSessionTitle; text = res::kIdsErrSensorChanged; break;
    case 1: case 2: case 3: case 4: case 9: case 10: case 11: case 12: case 14: case 16: case 17: case 18:
        // A nonzero flag changes the title as well as the text.
        title = flag ? res::kIdsErrSensorTitle : res::kIdsErrConnectionTitle;
        text = flag ? res::kIdsErrGeneralFlagged : res::kIdsErrGeneral;
        break;
    default:
        if (code >= 20 && code <= 26) {
            title = res::kIdsErrCaptureTitle;
            // Relies on seven consecutive string numbers: code 22 takes the first plus 2.
            // Renumbering them would show wrong texts.
            text = res::kIdsErrCaptureFirst + static_cast<std::uint32_t>(code - 20);
        } else if (code >= 27 && code <= 31) {
            title = res::kIdsErrRecordTitle;
            // Five consecutive strings in the same way, for codes 27 to 31.
            text = res::kIdsErrRecordFirst + static_cast<std::uint32_t>(code - 27);
        }
        // 0, below 0, 8, 32 to 34, 36 and above 41: the general error.
        break;
    }
    texts.titleId_ = title;
    texts.textId_ = text;
    texts.title_ = LoadResString(title);
    texts.text_ = formatted ? FormatResourceString(text, errorText.c_str()) : LoadResString(text);
    return texts;
}
