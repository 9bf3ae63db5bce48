#pragma once

#include "serverLib/Qeb/classifiers/ClassifierSet.h"

#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class LocaleFileSelector;

namespace qeb {
class QebSensorLog;
class SensorQeb;
}


// Reads the classifier archive "classifierSet.zip" into a session's templates: template members
// are kept in memory, every other member is extracted into the working folder, then
// "contents.xml" and the best description file are parsed there.
class ClassifierArchive {
public:
    static constexpr const char* kArchiveName = "classifierSet.zip";

    // Where the templates come from and go.
    struct Source {
        std::wstring archiveFolder = L".";   // folder of classifierSet.zip
        std::wstring workingFolder = L".";   // extraction folder
        std::span<const uint8_t> image;      // an archive image, used instead of the file when set
        uint32_t configValue = 0x7FF;        // the session's tenth tuning value
        qeb::SensorQeb* session = nullptr;   // owner of the templates
        qeb::QebSensorLog* log = nullptr;    // the session's log
    };

    // Fills templates (emptied first when the archive opens) and resets the loaded-template list.
    // False when the archive cannot be opened; the warning is logged.
    static bool read(ClassifierSet& templates, const Source& source);

    // Name of the first description file of set n that exists in the working folder, in the
    // selector's candidate order.
    static std::optional<std::string> findDescriptionFile(int n, const std::string& workingFolder,
                                                          const LocaleFileSelector& selector);

    // Bounds of an archive's XML file; past them the parse is refused (or ended) with a warning.
    static constexpr uintmax_t kMaxXmlBytes = 1u << 20;
    static constexpr int kMaxXmlDepth = 128;
    static constexpr int kMaxXmlAttributes = 64;

    // Parses folder + name with a SAX2 reader that loads no external entities; errors are
    // logged as warnings and what the handler stored stays.
    static void parseXmlFile(const std::string& folder, const std::string& name,
                             xercesc::DefaultHandler& handler, qeb::QebSensorLog* log);

    // Template id from a member name ("classifier.KIND.ID.A.B" or the "fakeclassifier." form).
    static std::optional<uint32_t> templateIdOf(const std::string& memberName);
};
