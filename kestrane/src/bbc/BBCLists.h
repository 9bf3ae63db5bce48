#pragma once

#include <list>

class BBCBand;
class BBCChannel;
class BBCChannelGroup;
class BBCChannelPlan;

// Lists of catalogue objects in a stable order. They never own their elements: the catalogue
// (BBCManager) does.
class BBCBandList : public std::list<BBCBand*> {
public:
    virtual ~BBCBandList() = default;
};

class BBCChannelList : public std::list<BBCChannel*> {
public:
    virtual ~BBCChannelList() = default;
};

class BBCChannelPlanList : public std::list<BBCChannelPlan*> {
public:
    virtual ~BBCChannelPlanList() = default;
};

class BBCChannelGroupList : public std::list<BBCChannelGroup*> {
public:
    virtual ~BBCChannelGroupList() = default;
};
