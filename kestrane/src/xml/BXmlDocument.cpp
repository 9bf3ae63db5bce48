#include "kestrane/src/xml/BXmlDocument.h"

#include "common/TextCodec.h"
#include "common/XmlShape.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/xml/BXmlString.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/dom/DOMLSParserFilter.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The library is initialised once for the process and kept: the sensor link initialises and
// terminates it on its own threads, and the library's use count is not thread-safe, so a hold
// that never ends keeps either side from tearing it down under the other.
bool holdXmlLibrary() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        try {
            xercesc::XMLPlatformUtils::Initialize();
            ok = true;
        } catch (const xercesc::XMLException& e) {
            ShowMessageBox(BXmlString::ToWide(e.getMessage()), L"", BUserMessages::kOk);
        } catch (...) {
        }
    });
    return ok;
}

void showLibraryError(const xercesc::XMLException& e) {
    ShowMessageBox(BXmlString::ToWide(e.getMessage()), L"", BUserMessages::kOk);
}

void showLibraryError(const xercesc::DOMException& e) {
    ShowMessageBox(BXmlString::ToWide(e.getMessage()), L"", BUserMessages::kOk);
}

std::wstring decimal(long long value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::wstring(buffer.data(), result.ptr);
}

// Collects the parser's complaints without stopping at warnings; nothing is shown. An error stops
// the parse; the caller may ask whether one came (what was read before it is still there).
class QuietErrors : public xercesc::DOMErrorHandler {
public:
    bool handleError(const xercesc::DOMError& error) override {
        if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING) return true;
        failed = true;
        return false;
    }
    bool failed = false;
};

// Stops the parse at the first element nested deeper than the bound: the parser's namespace scan
// walks the open elements at each new one, so an unbounded depth costs time by its square.
class DepthBound : public xercesc::DOMLSParserFilter {
public:
    FilterAction startElement(xercesc::DOMElement*) override {
        if (++depth_ <= BXmlDocument::kMaxDepth) return FILTER_ACCEPT;
        tripped = true;
        return FILTER_INTERRUPT;
    }
    // Called as each element ends (only elements are shown).
    FilterAction acceptNode(xercesc::DOMNode*) override {
        --depth_;
        return FILTER_ACCEPT;
    }
    xercesc::DOMNodeFilter::ShowType getWhatToShow() const override {
        return xercesc::DOMNodeFilter::SHOW_ELEMENT;
    }
    bool tripped = false;

private:
    int depth_ = 0;
};

} // namespace

BXmlDocument::BXmlDocument(const char* rootName) : writeMode_(rootName != nullptr) {
    if (!holdXmlLibrary()) {
        return;
    }
    try {
        implementation_ = xercesc::DOMImplementationRegistry::getDOMImplementation(BXmlString("LS").c_str());
        if (implementation_ && rootName) {
            document_ = implementation_->createDocument(nullptr, BXmlString(rootName).c_str(), nullptr);
            cursor_ = document_ ? document_->getDocumentElement() : nullptr;
        }
    } catch (const xercesc::XMLException& e) {
        showLibraryError(e);
    } catch (...) {
    }
}

BXmlDocument::~BXmlDocument() {
    try {
        if (writeMode_ && document_) {
            document_->release();
        }
        if (parser_) {
            parser_->release();
        }
    } catch (const xercesc::XMLException& e) {
        showLibraryError(e);
    } catch (...) {
    }
}

bool BXmlDocument::Save(const std::wstring& path) {
    if (!implementation_ || !document_ || !writeMode_) {
        return false;
    }
    const fs::path target(common::TextCodec::toUtf8(path));
    // Written beside the file and renamed over it, so that a failed write never leaves half a file.
    const fs::path temporary = target.string() + ".tmp" + std::to_string(getpid());
    auto* ls = dynamic_cast<xercesc::DOMImplementationLS*>(implementation_);
    if (!ls) {
        return false;
    }
    xercesc::DOMLSSerializer* writer = nullptr;
    xercesc::DOMLSOutput* output = nullptr;
    bool ok = false;
    try {
        writer = ls->createLSSerializer();
        writer->getDomConfig()->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true);
        output = ls->createLSOutput();
        {
            xercesc::LocalFileFormatTarget file(temporary.c_str());
            output->setByteStream(&file);
            ok = writer->write(document_, output);
            file.flush();
        }
    } catch (const xercesc::XMLException& e) {
        showLibraryError(e);
        ok = false;
    } catch (const xercesc::DOMException& e) {
        showLibraryError(e);
        ok = false;
    } catch (...) {
        ok = false;
    }
    if (output) {
        output->release();
    }
    if (writer) {
        writer->release();
    }
    std::error_code ec;
    if (ok) {
        fs::rename(temporary, target, ec);
        if (ec) {
            ShowMessageBox(L"Could not replace " + path + L": " + common::TextCodec::fromUtf8(ec.message()), L"",
                           BUserMessages::kOk);
            ok = false;
        }
    }
    if (!ok) {
        fs::remove(temporary, ec);
    }
    return ok;
}

BXmlElement BXmlDocument::Load(const std::wstring& path) {
    if (writeMode_ || !implementation_ || parser_) {
        return BXmlElement();
    }
    const fs::path file(common::TextCodec::toUtf8(path));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return BXmlElement();
    }
    // A file past the bounds reads as a broken one: its callers set such files aside.
    if (!XmlShape::FileWithin(file.string(), {kMaxBytes, kMaxDepth, kMaxAttributes})) {
        parseFailed_ = true;
        return BXmlElement();
    }
    auto* ls = dynamic_cast<xercesc::DOMImplementationLS*>(implementation_);
    if (!ls) {
        return BXmlElement();
    }
    QuietErrors quiet;
    DepthBound depth;
    try {
        parser_ = ls->createLSParser(xercesc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
        parser_->setFilter(&depth);
        xercesc::DOMConfiguration* config = parser_->getDomConfig();
        // Files may come from elsewhere (imported configurations): no document types, so no
        // external entities and no entity expansion.
        config->setParameter(xercesc::XMLUni::fgDOMDisallowDoctype, true);
        config->setParameter(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        config->setParameter(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        config->setParameter(xercesc::XMLUni::fgDOMErrorHandler, static_cast<xercesc::DOMErrorHandler*>(&quiet));
        xercesc::LocalFileInputSource source(BXmlString(path).c_str());
        xercesc::Wrapper4InputSource input(&source, false);
        document_ = parser_->parse(&input);
        parseFailed_ = quiet.failed;
        cursor_ = document_ ? document_->getDocumentElement() : nullptr;
    } catch (const xercesc::XMLException& e) {
        showLibraryError(e);
        cursor_ = nullptr;
    } catch (const xercesc::DOMException& e) {
        // The bound's interruption is a refusal of the file, not the library's fault.
        if (!depth.tripped) showLibraryError(e);
        cursor_ = nullptr;
    } catch (...) {
        cursor_ = nullptr;
    }
    // The handler and the filter live on this frame only.
    if (parser_) {
        parser_->setFilter(nullptr);
        parser_->getDomConfig()->setParameter(xercesc::XMLUni::fgDOMErrorHandler,
                                              static_cast<xercesc::DOMErrorHandler*>(nullptr));
    }
    if (depth.tripped) {
        parseFailed_ = true;
        document_ = nullptr;
        cursor_ = nullptr;
    }
    return BXmlElement(cursor_);
}

BXmlElement BXmlDocument::GetRootElement() const {
    try {
        return BXmlElement(document_ ? document_->getDocumentElement() : nullptr);
    } catch (...) {
        return BXmlElement();
    }
}

void BXmlDocument::OpenElement(const char* name) {
    if (!document_ || !cursor_ || !name) {
        return;
    }
    try {
        xercesc::DOMElement* element = document_->createElement(BXmlString(name).c_str());
        cursor_ = cursor_->appendChild(element);
    } catch (...) {
    }
}

void BXmlDocument::CloseElement() {
    if (!cursor_) {
        return;
    }
    try {
        if (xercesc::DOMNode* parent = cursor_->getParentNode()) {
            cursor_ = parent;
        }
    } catch (...) {
    }
}

void BXmlDocument::WriteElement(const std::wstring& value, const char* name) {
    if (!document_ || !cursor_ || !name) {
        return;
    }
    try {
        xercesc::DOMElement* element = document_->createElement(BXmlString(name).c_str());
        element->appendChild(document_->createTextNode(BXmlString(value).c_str()));
        cursor_->appendChild(element);
    } catch (...) {
    }
}

void BXmlDocument::WriteBool(bool value, const char* name) {
    WriteElement(value ? L"true" : L"false", name);
}

void BXmlDocument::WriteShort(std::int16_t value, const char* name) {
    WriteElement(decimal(value), name);
}

void BXmlDocument::WriteInt(std::int32_t value, const char* name) {
    WriteElement(decimal(value), name);
}

void BXmlDocument::WriteFloat(float value, const char* name) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                                      std::chars_format::fixed, 6);
    WriteElement(std::wstring(buffer.data(), result.ptr), name);
}

void BXmlDocument::WriteInt64(std::int64_t value, const char* name) {
    WriteElement(decimal(value), name);
}
