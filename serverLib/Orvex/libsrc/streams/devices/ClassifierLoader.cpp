/*
 * Fills the classifier table in one pass over the archive's members, then completes it from two
 * XML files. Template records come from member names alone, while other accepted members are
 * unpacked into the working folder, where the XML files are then looked for. The order matters:
 * contents.xml is parsed first because its major version selects the description file, and both
 * parses work on the records made by the pass.
 */
#include "serverLib/Orvex/libsrc/streams/devices/ClassifierLoader.h"

#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/OrvexClassifier.h"
#include "serverLib/Orvex/libsrc/streams/devices/ConsoleClassifierDescriptionHandler.h"
#include "serverLib/Qeb/classifiers/ClassifierArchive.h"
#include "serverLib/Qeb/classifiers/ClassifierXMLHandler.h"
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"
#include "serverLib/Qeb/classifiers/ZipArchiveReader.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

std::string withSlash(const std::wstring& folder)
{
    // An empty folder becomes "./", which also keeps back() from being called on an empty string.
    std::string f = common::TextCodec::toUtf8(folder.empty() ? std::wstring(L".") : folder);
    if (f.back() != '/') f += '/';
    return f;
}

} // namespace

bool ClassifierLoader::read(const std::wstring& archiveFolder, const std::wstring& workingFolder,
                            Orvex::ClassifierMap& table, Orvex::ClassifierHelpMap& help)
{
    ZipArchiveReader zip;
    if (!zip.openFile(withSlash(archiveFolder) + ClassifierArchive::kArchiveName)) return false;
    const std::string work = withSlash(workingFolder);
    ::mkdir(work.c_str(), 0755); // one level; an existing folder is fine
    table.clear();
    for (bool more = zip.first(); more; more = zip.next()) {
        const std::string& name = zip.name();
        char kind[128] = {};
        int id = 0, major = 0, minor = 0;
        // All four fields must convert: "classifier.abc.12.3.4" gives kind "abc", id 12, major 3
        // and minor 4. The width 127 leaves room for the terminator in kind.
        if (std::sscanf(name.c_str(), "classifier.%127[^.].%d.%d.%d", kind, &id, &major, &minor) != 4 &&
            std::sscanf(name.c_str(), "fakeclassifier.%127[^.].%d.%d.%d", kind, &id, &major, &minor) != 4) {
            // A name that isSafeName rejects is skipped, so nothing is written for it.
            if (!name.empty() && ZipArchiveReader::isSafeName(name)) zip.extractCurrent(work);
            continue;
        }
        auto record = std::make_shared<OrvexClassifier>();
        record->templateId = static_cast<uint32_t>(id);
        record->name = common::TextCodec::fromUtf8(kind);
        // The major version takes the top byte and the minor the bits below it: 3 and 4 give
        // 0x03000004.
        record->version = (static_cast<uint32_t>(major) << 24) | static_cast<uint32_t>(minor);
        table.emplace(record->templateId, record); // an id already there keeps its first record
    }
    zip.close();

    ClassifierXMLHandler contents(table, nullptr);
    ClassifierArchive::parseXmlFile(work, "contents.xml", contents, nullptr);
    LocaleFileSelector selector;
    // A missing description file does not fail the load: read still returns true and the help
    // table stays as it was.
    if (auto file = ClassifierArchive::findDescriptionFile(contents.major(), work, selector)) {
        ConsoleClassifierDescriptionHandler descriptions(table, help);
        ClassifierArchive::parseXmlFile(work, *file, descriptions, nullptr);
    }
    return true;
}
