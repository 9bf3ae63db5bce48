#pragma once

#include "kestrane/src/xml/BXmlElementList.h"

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

// A cheap handle on one element of a document, with an index of its child elements by tag name
// that every copy of the handle shares. Lookups by name see direct children only, and for a name
// that repeats, the last child of that name. Must not outlive the BXmlDocument it came from.
class BXmlElement {
public:
    explicit BXmlElement(xercesc::DOMNode* node = nullptr);

    bool IsValid() const { return element_ != nullptr; }
    xercesc::DOMNode* Node() const { return element_; }

    // The child element of that name (invalid when absent); with null, the first child node of
    // any kind.
    BXmlElement GetChild(const char* name) const;
    // The element children of the named child (empty when it is absent); with null, this
    // element's own element children.
    BXmlElementList GetChildList(const char* name) const;

    std::wstring GetName() const;
    // All descendant text joined.
    std::wstring GetText() const;
    bool HasName(const char* name) const;

    // The text of the named child (with null, of this element). False, with the output left as
    // it was, when the child is absent or the handle invalid.
    bool ReadText(std::wstring& out, const char* name) const;
    // True exactly for the text "true".
    bool ReadBool(bool& out, const char* name) const;
    // The leading decimal number of the text (0 when there is none); short keeps the low 16 bits.
    bool ReadShort(std::int16_t& out, const char* name) const;
    bool ReadInt(std::int32_t& out, const char* name) const;
    bool ReadFloat(float& out, const char* name) const;
    bool ReadInt64(std::int64_t& out, const char* name) const;

private:
    using Index = std::unordered_map<std::u16string, xercesc::DOMNode*>;

    xercesc::DOMNode* Find(const char* name) const;
    template <typename T, typename Convert> bool ReadConverted(T& out, const char* name, Convert convert) const;

    xercesc::DOMNode* element_;
    std::shared_ptr<const Index> childIndex_; // null when the node has no child nodes
};
