/*
 * Wraps a Xerces DOM node in a handle whose child lookups use a hash index built once, in the
 * constructor. Find is the one path from a name to a child node; GetChild, GetChildList and
 * ReadText call it, and the typed readers go through ReadText to a converter. The handle doesn't
 * own its node, and the index isn't refreshed when the tree changes. Exceptions during lookups and
 * text reads become an invalid handle, an empty result or false.
 */
#include "kestrane/src/xml/BXmlElement.h"

#include "kestrane/src/core/LeadingNumber.h"
#include "kestrane/src/xml/BXmlString.h"

#include <xercesc/dom/DOM.hpp>

namespace {

// A child element of this name would collide with the original's sharing count; it is never found.
const std::u16string kReservedName = u"__cRef__";

} // namespace

BXmlElement::BXmlElement(xercesc::DOMNode* node) : element_(node) {
    if (!node) {
        return;
    }
    try {
        xercesc::DOMNode* child = node->getFirstChild();
        if (!child) {
            return;
        }
        auto index = std::make_shared<Index>();
        // Assignment overwrites the entry, so a later sibling replaces an earlier one:
        // <X>1</X><X>2</X> leaves X on the second.
        for (; child; child = child->getNextSibling()) {
            if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
                (*index)[child->getNodeName()] = child;
            }
        }
        // Only the index entry goes; the node stays in the tree and still counts in child lists.
        index->erase(kReservedName);
        childIndex_ = std::move(index);
    } catch (...) {
        // element_ stays set, so the handle remains valid for its own name and text while lookups
        // by name find nothing.
        childIndex_.reset();
    }
}

xercesc::DOMNode* BXmlElement::Find(const char* name) const {
    if (!element_ || !childIndex_ || !name) {
        return nullptr;
    }
    // The key is the full tag name, so the match is case-sensitive and a prefixed tag is found
    // only with its prefix.
    const auto it = childIndex_->find(BXmlString(name).str());
    return it == childIndex_->end() ? nullptr : it->second;
}

BXmlElement BXmlElement::GetChild(const char* name) const {
    try {
        if (!name) {
            return BXmlElement(element_ ? element_->getFirstChild() : nullptr);
        }
        return BXmlElement(Find(name));
    } catch (...) {
        return BXmlElement();
    }
}

BXmlElementList BXmlElement::GetChildList(const char* name) const {
    try {
        if (!name) {
            return element_ ? BXmlElementList(element_) : BXmlElementList();
        }
        // Tested here because the list constructor uses its parent without a null check.
        xercesc::DOMNode* child = Find(name);
        return child ? BXmlElementList(child) : BXmlElementList();
    } catch (...) {
        return BXmlElementList();
    }
}

std::wstring BXmlElement::GetName() const {
    try {
        return element_ ? BXmlString::ToWide(element_->getNodeName()) : std::wstring();
    } catch (...) {
        return {};
    }
}

std::wstring BXmlElement::GetText() const {
    try {
        return element_ ? BXmlString::ToWide(element_->getTextContent()) : std::wstring();
    } catch (...) {
        return {};
    }
}

bool BXmlElement::HasName(const char* name) const {
    try {
        return element_ && name && BXmlString(name).str() == element_->getNodeName();
    } catch (...) {
        return false;
    }
}

bool BXmlElement::ReadText(std::wstring& out, const char* name) const {
    try {
        xercesc::DOMNode* node = name ? Find(name) : element_;
        if (!node) {
            return false;
        }
        out = BXmlString::ToWide(node->getTextContent());
        return true;
    } catch (...) {
        return false;
    }
}

// False means that there was no node to read. Text that is present but empty or not numeric still
// counts as read, and the converter's result is stored.
template <typename T, typename Convert>
bool BXmlElement::ReadConverted(T& out, const char* name, Convert convert) const {
    std::wstring text;
    if (!ReadText(text, name)) {
        return false;
    }
    out = convert(text);
    return true;
}

bool BXmlElement::ReadBool(bool& out, const char* name) const {
    return ReadConverted(out, name, [](const std::wstring& t) { return t == L"true"; });
}

bool BXmlElement::ReadShort(std::int16_t& out, const char* name) const {
    // Goes through 32 bits first: 70000 is 65536 + 4464, so it gives 4464.
    return ReadConverted(out, name, [](const std::wstring& t) { return static_cast<std::int16_t>(LeadingInt(t)); });
}

bool BXmlElement::ReadInt(std::int32_t& out, const char* name) const {
    return ReadConverted(out, name, [](const std::wstring& t) { return LeadingInt(t); });
}

bool BXmlElement::ReadFloat(float& out, const char* name) const {
    return ReadConverted(out, name, [](const std::wstring& t) { return static_cast<float>(LeadingDouble(t)); });
}

bool BXmlElement::ReadInt64(std::int64_t& out, const char* name) const {
    return ReadConverted(out, name, [](const std::wstring& t) { return LeadingInt64(t); });
}
