/*
 * Parses the command line with a memory of one pending argument: a switch letter sets expected,
 * and the next plain token is stored by it and resets it to kNone. ParseAll strips the leading
 * dash, feeds the tokens in order to ParseParam and ends with Finish. Once valid is false
 * ParseParam does nothing more, so fields filled before the rejection keep their values.
 */
#include "kestrane/src/core/CFendleCommandLineInfo.h"

#include "common/AppFolders.h"
#include "kestrane/src/core/LeadingNumber.h"

#include <cwctype>

bool CFendleCommandLineInfo::IsValidAddress(const std::wstring& text) {
    const std::vector<std::wstring> parts = splitString(text, L".");
    if (parts.size() < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // LeadingInt ignores what follows the digits, so a part "5x" counts as 5, while "-1" gives
        // a negative number and fails the range test.
        const std::int32_t v = LeadingInt(parts[i]);
        if (v < 0 || v > 255) {
            return false;
        }
    }
    return true;
}

void CFendleCommandLineInfo::ParseParam(const wchar_t* param, bool flag, bool last) {
    if (!valid || !param) {
        return;
    }
    const std::wstring token(param);
    if (flag) {
        if (expected != kNone) {
            // A lone "-" arrives as an empty switch token. Any other switch is rejected while an
            // argument is due, so a key typed as an argument cannot begin with '-'.
            if (expected == kKey && token.empty()) {
                keyFromStdin = true;
                keyGiven = true;
                expected = kNone;
                return;
            }
            valid = false;
            return;
        }
        // The whole words must be tested before the single letters, because the 'e' of "help"
        // would be rejected as an unknown letter.
        std::wstring lower;
        for (wchar_t c : token) {
            lower.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
        }
        // "--help" arrives as "-help".
        if (lower == L"help" || lower == L"-help") {
            usage = true;
            return;
        }
        // Only one argument can be pending at a time. With "-dr", d sets addressGiven and r raises
        // the count to 2, so the token is rejected with addressGiven still true.
        int argumentLetters = 0;
        for (std::size_t i = 0; i < lower.size() && valid; ++i) {
            switch (lower[i]) {
            case L'?':
            case L'h':
                usage = true;
                break;
            case L'd':
                addressGiven = true;
                expected = kAddress;
                ++argumentLetters;
                break;
            case L'r':
                expected = kRadio;
                ++argumentLetters;
                break;
            case L'k':
                expected = kKey;
                ++argumentLetters;
                break;
            case L'm':
                switchM = true;
                break;
            case L's':
                switchS = true;
                break;
            default:
                valid = false;
                break;
            }
            if (argumentLetters > 1) {
                valid = false;
            }
        }
        return;
    }
    switch (expected) {
    case kNone:
        if (last && !addressGiven && !usage) {
            fileName = token;
            openFile = true;
        } else {
            valid = false;
        }
        break;
    case kAddress:
        // Stored before the check, so a rejected address can still be read as it was typed; the
        // radio number below is treated the same way.
        address = token;
        if (!IsValidAddress(token)) {
            valid = false;
        }
        break;
    case kRadio:
        radio = LeadingInt(token);
        if (radio != 0 && radio != 1) {
            valid = false;
        }
        break;
    case kKey:
        key = token;
        keyGiven = true;
        break;
    default:
        break;
    }
    expected = kNone;
}

void CFendleCommandLineInfo::Finish() {
    if (expected != kNone) {
        valid = false;
    }
}

void CFendleCommandLineInfo::ParseAll(const std::vector<std::wstring>& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        const bool flag = !token.empty() && token[0] == L'-';
        ParseParam(flag ? token.c_str() + 1 : token.c_str(), flag, i + 1 == tokens.size());
    }
    Finish();
}
