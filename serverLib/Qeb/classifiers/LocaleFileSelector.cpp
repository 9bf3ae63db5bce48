/*
 * Builds a short list of locale ids in order of preference and turns each into a file name through
 * a caller's pattern. The list is filled at construction and again when the fallback changes;
 * formatting just reads it. A caller counts the index up from 0 and stops when GetLocaleFilePath
 * returns 0.
 */
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"

#include "platform/locale/Locale.h"

#include <algorithm>
#include <string>
#include <vector>

using platform::Locale;

// The fallback has to be set before the list is filled, because it becomes the last entry.
LocaleFileSelector::LocaleFileSelector() : fallbackLocale_(Locale::kEnglishUs), candidates_{}, candidateCount_(0) {
    PopulateLocaleArray();
}

// Copies the list as it stands instead of asking for the interface languages again.
LocaleFileSelector::LocaleFileSelector(const LocaleFileSelector& other)
    : fallbackLocale_(other.fallbackLocale_), candidateCount_(other.candidateCount_) {
    std::copy(std::begin(other.candidates_), std::end(other.candidates_), std::begin(candidates_));
}

LocaleFileSelector& LocaleFileSelector::operator=(const LocaleFileSelector& other) {
    fallbackLocale_ = other.fallbackLocale_;
    std::copy(std::begin(other.candidates_), std::end(other.candidates_), std::begin(candidates_));
    candidateCount_ = other.candidateCount_;
    return *this;
}

LocaleFileSelector::~LocaleFileSelector() = default;

void LocaleFileSelector::SetFallbackLocale(std::uint32_t localeId) {
    fallbackLocale_ = localeId;
    // Fills the whole list anew, so a changed interface language shows up here as well.
    PopulateLocaleArray();
}

std::uint32_t LocaleFileSelector::candidate(int index) const {
    return index >= 0 && index < static_cast<int>(candidateCount_) ? candidates_[index] : 0;
}

void LocaleFileSelector::add(std::uint32_t localeId) {
    // PopulateLocaleArray adds two pairs and two single ids, which is exactly six; an entry beyond
    // that would be dropped silently.
    if (candidateCount_ < kMaxCandidates) {
        candidates_[candidateCount_++] = localeId;
    }
}

void LocaleFileSelector::addPair(std::uint32_t languageId) {
    add(Locale::convertDefaultLocale(languageId));
    // The low ten bits are the primary language without its regional part: 0x0C07 becomes 0x0007.
    // The exact language is thus tried before the general one.
    add(Locale::convertDefaultLocale(languageId & 0x3FF));
}

void LocaleFileSelector::PopulateLocaleArray() {
    // Starting from zero lets the list be refilled. Equal ids are not merged, so the same name may
    // be tried twice.
    candidateCount_ = 0;
    addPair(Locale::userUiLanguage());
    addPair(Locale::systemUiLanguage());
    add(kNeutralLocale);
    add(fallbackLocale_);
}

int LocaleFileSelector::GetLocaleFilePath(int index, bool iso, const wchar_t* format, wchar_t* out,
                                          std::size_t outLength) const {
    // Tested before the other arguments, so an index past the end gives 0 even without a buffer.
    if (index < 0 || index >= static_cast<int>(candidateCount_)) {
        return 0;
    }
    if (!format || !out || outLength == 0) {
        return -1;
    }
    const std::uint32_t id = candidates_[index];
    std::vector<std::string> args;
    if (id == kNeutralLocale) {
        args.assign(iso ? 2 : 1, "LOC");
    } else {
        const std::uint32_t locale = Locale::convertDefaultLocale(id);
        if (iso) {
            args = {Locale::isoLanguage(locale).substr(0, 3), Locale::isoCountry(locale).substr(0, 3)};
        } else {
            args = {Locale::abbreviation(locale).substr(0, 3)};
        }
    }
    // Our own substitution: a '%' in a path-derived pattern must not become a conversion.
    std::wstring text;
    // Counts the placeholders met so far. One without an argument left expands to nothing:
    // "a_%s_%s.xml" without iso gives "a_LOC_.xml" for the neutral locale.
    std::size_t next = 0;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p == L'%' && p[1] == L'%') {
            text.push_back(L'%');
            ++p;
        } else if (*p == L'%' && (p[1] == L's' || (p[1] == L'l' && p[2] == L's'))) {
            if (next < args.size()) {
                text.append(args[next].begin(), args[next].end());
            }
            ++next;
            // Moves to the last character of the placeholder; the loop's own step then leaves it.
            p += p[1] == L'l' ? 2 : 1;
        } else {
            text.push_back(*p);
        }
    }
    // A text that is too long is still copied in part and terminated: 8 characters into a buffer
    // of 5 leave the first 4 and return 2.
    const std::size_t n = std::min(text.size(), outLength - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = L'\0';
    return text.size() <= outLength - 1 ? 1 : 2;
}
