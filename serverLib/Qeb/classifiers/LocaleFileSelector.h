#pragma once

#include <cstddef>
#include <cstdint>

// Chooses which language-tagged file names to try, and in which order: the user's interface
// language, the system's, the neutral locale ("LOC") and a fallback (US English by default).
class LocaleFileSelector {
public:
    static constexpr std::uint32_t kNeutralLocale = 0x0800;
    static constexpr int kMaxCandidates = 6;

    LocaleFileSelector();
    LocaleFileSelector(const LocaleFileSelector& other);
    LocaleFileSelector& operator=(const LocaleFileSelector& other);
    virtual ~LocaleFileSelector();

    void SetFallbackLocale(std::uint32_t localeId);

    // Formats the pattern for candidate index into out (outLength characters with the terminator).
    // The pattern's "%s" (or "%ls") take the candidate's three-letter abbreviation, or with iso its
    // ISO 639 language and then its ISO 3166 country; "%%" is a percent sign and any other '%' is
    // copied as it stands. 0: index outside the candidates; -1: no pattern or no room;
    // 1: written; 2: did not fit.
    int GetLocaleFilePath(int index, bool iso, const wchar_t* format, wchar_t* out, std::size_t outLength) const;

    int candidateCount() const { return static_cast<int>(candidateCount_); }
    std::uint32_t candidate(int index) const;

protected:
    void PopulateLocaleArray();

private:
    void addPair(std::uint32_t languageId);
    void add(std::uint32_t localeId);

    std::uint32_t fallbackLocale_;                  // locale tried last
    std::uint32_t candidates_[kMaxCandidates];      // locale ids in the order they are tried
    std::uint32_t candidateCount_;                  // entries of candidates_ in use
};
