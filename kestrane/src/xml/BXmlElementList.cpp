/*
 * Prunes an element's child nodes down to its elements, then serves them by index straight from
 * the library's own node list. The count is taken once, in the constructor, and is what bounds
 * GetAt.
 */
#include "kestrane/src/xml/BXmlElementList.h"

#include "kestrane/src/xml/BXmlElement.h"

#include <xercesc/dom/DOM.hpp>

BXmlElementList::BXmlElementList(xercesc::DOMNode* parent) {
    try {
        nodes_ = parent->getChildNodes();
        if (!nodes_) {
            return;
        }
        const XMLSize_t length = nodes_->getLength();
        count_ = static_cast<std::int32_t>(length);
        // Runs from the end because the list is live: removing item i shifts only later items,
        // which were already visited.
        for (XMLSize_t i = length; i-- > 0;) {
            xercesc::DOMNode* node = nodes_->item(i);
            if (node && node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
                // Left for the document to free: a handle may still point at it.
                parent->removeChild(node);
                --count_;
            }
        }
    } catch (...) {
        count_ = 0;
        nodes_ = nullptr;
    }
}

BXmlElement BXmlElementList::GetAt(std::int32_t index) const {
    if (!nodes_ || index < 0 || index >= count_) {
        return BXmlElement();
    }
    try {
        return BXmlElement(nodes_->item(static_cast<XMLSize_t>(index)));
    } catch (...) {
        return BXmlElement();
    }
}
