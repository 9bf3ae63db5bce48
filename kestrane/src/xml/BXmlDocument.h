#pragma once

#include "kestrane/src/xml/BXmlElement.h"

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMImplementation;
class DOMLSParser;
class DOMNode;
XERCES_CPP_NAMESPACE_END

// One XML file written or read by the console. Values are always the texts of elements of their
// own (never attributes): "true"/"false", decimal integers, reals with six decimals.
//
// Write mode (constructed with a root name): OpenElement / Write... / CloseElement, then Save.
// Read mode (constructed with null): Load once, then read through the returned handle. Handles
// and lists must not outlive the document. Errors of the XML library never leave this class:
// they are shown as a message box where noted, and otherwise turn into false results and
// invalid handles.
class BXmlDocument {
public:
    // Bounds of a file read: files may come from elsewhere (imported configurations). Past them
    // Load returns an invalid handle and ParseFailed is true, as for a broken file.
    static constexpr std::uintmax_t kMaxBytes = 1u << 20;
    static constexpr int kMaxDepth = 128;
    static constexpr int kMaxAttributes = 64;  // of one element (values are elements of their own)

    explicit BXmlDocument(const char* rootName);
    ~BXmlDocument();
    BXmlDocument(const BXmlDocument&) = delete;
    BXmlDocument& operator=(const BXmlDocument&) = delete;

    // Writes the whole document, indented, in UTF-8. The file is replaced only once the new
    // text is complete. False in read mode or when the library reported an error.
    bool Save(const std::wstring& path);
    // Read mode: parses the file and returns its root element; invalid when nothing was parsed.
    // A missing file shows no message. Documents that declare a document type are refused, and
    // so are files past the bounds above.
    BXmlElement Load(const std::wstring& path);
    // The file was not well formed: what Load returned is only the part before the fault.
    bool ParseFailed() const { return parseFailed_; }
    BXmlElement GetRootElement() const;

    void OpenElement(const char* name);
    void CloseElement();
    void WriteElement(const std::wstring& value, const char* name);
    void WriteBool(bool value, const char* name);
    void WriteShort(std::int16_t value, const char* name);
    void WriteInt(std::int32_t value, const char* name);
    void WriteFloat(float value, const char* name);
    void WriteInt64(std::int64_t value, const char* name);

    bool IsWriteMode() const { return writeMode_; }

private:
    xercesc::DOMImplementation* implementation_ = nullptr;
    xercesc::DOMLSParser* parser_ = nullptr;   // read mode; owns the parsed document
    xercesc::DOMDocument* document_ = nullptr; // write mode: owned; read mode: the parser's
    xercesc::DOMNode* cursor_ = nullptr;
    bool parseFailed_ = false;
    bool writeMode_ = false;
};
