#include "serverLib/Qeb/classifiers/ClassifierArchive.h"
#include "serverLib/Qeb/classifiers/BoundedContentHandler.h"

#include "common/TextCodec.h"
#include "common/XmlShape.h"
#include "serverLib/Qeb/classifiers/ClassifierDescriptionHandler.h"
#include "serverLib/Qeb/classifiers/ClassifierXMLHandler.h"
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/classifiers/ZipArchiveReader.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using common::TextCodec;
using qeb::QebLog;

namespace {

std::wstring wide(const XMLCh* text)
{
    if (!text)
        return {};
    const std::u16string_view v(text);
    return TextCodec::fromUtf16le(v.data(), v.size() * 2);
}

std::string withSlash(const std::wstring& folder)
{
    std::string f = TextCodec::toUtf8(folder.empty() ? std::wstring(L".") : folder);
    if (f.back() != '/')
        f += '/';
    return f;
}

} // namespace

std::optional<uint32_t> ClassifierArchive::templateIdOf(const std::string& memberName)
{
    char kind[128];
    unsigned id = 0, a = 0, b = 0;
    if (std::sscanf(memberName.c_str(), "classifier.%127[^.].%u.%u.%u", kind, &id, &a, &b) == 4 ||
        std::sscanf(memberName.c_str(), "fakeclassifier.%127[^.].%u.%u.%u", kind, &id, &a, &b) == 4)
        return id;
    return std::nullopt;
}

bool ClassifierArchive::read(ClassifierSet& templates, const Source& source)
{
    ZipArchiveReader zip;
    if (!source.image.empty()) {
        if (!zip.openMemory(source.image)) {
            QebLog::write(source.log, qeb::QEB_WARNING, 0, L"Failed to Open Classifer XML binary of size %d",
                          static_cast<int>(source.image.size()));
            return false;
        }
    } else {
        const std::string path = withSlash(source.archiveFolder) + kArchiveName;
        if (!zip.openFile(path)) {
            QebLog::write(source.log, qeb::QEB_WARNING, 0, L"Failed to Open Classifer XML file : %ls",
                          TextCodec::fromUtf8(path).c_str());
            return false;
        }
    }

    const std::string work = withSlash(source.workingFolder);
    ::mkdir(work.c_str(), 0755); // one level; an existing folder is fine
    templates.clear();

    for (bool more = zip.first(); more; more = zip.next()) {
        const std::string& name = zip.name();
        if (name.empty())
            continue;
        if (auto id = templateIdOf(name)) {
            auto bytes = zip.readCurrent(SensorClassifier::kMaxTemplateBytes);
            if (!bytes) {
                // The ClassLoad length field is 16 bits: a larger template cannot be sent.
                QebLog::write(source.log, qeb::QEB_WARNING, 0, L"Template %ls of %llu bytes refused",
                              TextCodec::fromUtf8(name).c_str(), static_cast<unsigned long long>(zip.size()));
                continue;
            }
            templates.insert(std::make_shared<SensorClassifier>(source.session, *id, std::move(*bytes),
                                                                source.configValue));
            continue;
        }
        if (!ZipArchiveReader::isSafeName(name)) {
            QebLog::write(source.log, qeb::QEB_WARNING, 0, L"Archive member %ls not extracted",
                          TextCodec::fromUtf8(name).c_str());
            continue;
        }
        zip.extractCurrent(work); // a failed member is passed over
    }
    zip.close();
    templates.resetLoadedIds();

    ClassifierXMLHandler contents(templates.map(), source.log);
    parseXmlFile(work, "contents.xml", contents, source.log);

    LocaleFileSelector selector;
    if (auto file = findDescriptionFile(contents.major(), work, selector)) {
        ClassifierDescriptionHandler descriptions(templates.map(), source.log);
        parseXmlFile(work, *file, descriptions, source.log);
    }
    return true;
}

std::optional<std::string> ClassifierArchive::findDescriptionFile(int n, const std::string& workingFolder,
                                                                  const LocaleFileSelector& selector)
{
    wchar_t pattern[64];
    std::swprintf(pattern, 64, L"description.%d.%%s.%%s.xml", n);
    std::string folder = workingFolder.empty() ? std::string("./") : workingFolder;
    if (folder.back() != '/')
        folder.push_back('/');
    for (int i = 0;; ++i) {
        wchar_t name[260];
        const int r = selector.GetLocaleFilePath(i, true, pattern, name, 260);
        if (r <= 0)
            return std::nullopt;
        if (r != 1)
            continue;
        const std::string file = TextCodec::toUtf8(name);
        const std::string full = folder + file;
        if (full.size() >= 260)
            continue;
        if (FILE* f = std::fopen(full.c_str(), "rb")) {
            std::fclose(f);
            return file;
        }
    }
}

void ClassifierArchive::parseXmlFile(const std::string& folder, const std::string& name,
                                     xercesc::DefaultHandler& handler, qeb::QebSensorLog* log)
{
    if (name.empty())
        return;
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    const std::wstring widePath = TextCodec::fromUtf8(path);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) &&
        !XmlShape::FileWithin(path, {kMaxXmlBytes, kMaxXmlDepth, kMaxXmlAttributes})) {
        QebLog::write(log, qeb::QEB_WARNING, 0,
                      L"XML file over %d MB, nested over %d deep or with over %d attributes an element not read : %ls",
                      static_cast<int>(kMaxXmlBytes >> 20), kMaxXmlDepth, kMaxXmlAttributes, widePath.c_str());
        return;
    }
    try {
        xercesc::XMLPlatformUtils::Initialize();
    } catch (const xercesc::XMLException& e) {
        QebLog::write(log, qeb::QEB_WARNING, 0, L"%ls : %ls", wide(e.getMessage()).c_str(), widePath.c_str());
        return;
    }
    {
        std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
        // The files come from an archive: no external entities or DTDs, bounded expansion.
        xercesc::SecurityManager security;
        security.setEntityExpansionLimit(1000);
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &security);
        BoundedContentHandler bounded(handler, kMaxXmlDepth);
        reader->setContentHandler(&bounded);
        reader->setErrorHandler(&handler);
        try {
            reader->parse(path.c_str());
        } catch (const BoundedContentHandler::TooDeep&) {
            QebLog::write(log, qeb::QEB_WARNING, 0, L"XML nested deeper than %d elements, read no further : %ls",
                          kMaxXmlDepth, widePath.c_str());
        } catch (const xercesc::XMLException& e) {
            QebLog::write(log, qeb::QEB_WARNING, 0, L"%ls : %ls", wide(e.getMessage()).c_str(), widePath.c_str());
        } catch (const xercesc::SAXParseException& e) {
            QebLog::write(log, qeb::QEB_WARNING, 0, L"%ls : %ls", wide(e.getMessage()).c_str(), widePath.c_str());
        } catch (...) {
            QebLog::write(log, qeb::QEB_WARNING, 0, L"Unexpected Error Reading XML File : %ls", widePath.c_str());
        }
    }
    xercesc::XMLPlatformUtils::Terminate();
}
