#pragma once

#include "kestrane/src/bbc/BBCChannelizationID.h"

#include <list>
#include <string>

// An ordered list of ids. Text overloads parse first; a text that is no id stands for the null id.
class BBCChannelIDList : public std::list<BBCChannelizationID> {
public:
    BBCChannelIDList() = default;
    BBCChannelIDList(const BBCChannelIDList&) = default;
    BBCChannelIDList& operator=(const BBCChannelIDList&) = default;
    virtual ~BBCChannelIDList() = default;

    // Appends unless an equal id is listed; true when appended.
    bool AddUnique(const BBCChannelizationID& id);
    bool AddUnique(const wchar_t* text);
    bool AddUnique(const std::wstring& text);
    // Removes every equal entry; true when one was removed.
    bool Remove(const BBCChannelizationID& id);
    bool Remove(const std::wstring& text);
    bool Contains(const BBCChannelizationID& id) const;
    bool ContainsText(const std::wstring& text) const;
    // AddUnique of each id of the other list, in its order; true when one was appended.
    bool AddAll(const BBCChannelIDList& other);
};
