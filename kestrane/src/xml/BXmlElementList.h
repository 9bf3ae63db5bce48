#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
class DOMNodeList;
XERCES_CPP_NAMESPACE_END

class BXmlElement;

// The element children of one element, in document order. Building the list removes the
// element's other child nodes (white space, comments) from the document, so that the live node
// list holds exactly the elements.
class BXmlElementList {
public:
    BXmlElementList() = default;
    explicit BXmlElementList(xercesc::DOMNode* parent);

    std::int32_t GetCount() const { return count_; }
    // Invalid for an index outside 0 to count - 1.
    BXmlElement GetAt(std::int32_t index) const;

private:
    std::int32_t count_ = 0;
    xercesc::DOMNodeList* nodes_ = nullptr;
};
