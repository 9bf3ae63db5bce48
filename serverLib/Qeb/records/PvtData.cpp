/*
 * Deep copies of a power-versus-time sweep: both routines copy the first count floats into an
 * array of their own, so a later change to one record's powers does not show in the other.
 */
#include "serverLib/Qeb/records/PvtData.h"

#include "serverLib/Qeb/records/SharedArray.h"

PvtData::PvtData(const PvtData& o)
    : StreamMsg(o), triggered(o.triggered), centerFreqKHz(o.centerFreqKHz), resolutionHz(o.resolutionHz),
      count(o.count), sensorLevel(o.sensorLevel), recordLevel(o.recordLevel),
      data(qeb::copySharedArray(o.data, o.count))
{
}

PvtData& PvtData::operator=(const PvtData& o)
{
    if (this != &o) {
        StreamMsg::operator=(o);
        triggered = o.triggered;
        centerFreqKHz = o.centerFreqKHz;
        resolutionHz = o.resolutionHz;
        count = o.count;
        sensorLevel = o.sensorLevel;
        recordLevel = o.recordLevel;
        data = qeb::copySharedArray(o.data, o.count);
    }
    return *this;
}
