#pragma once

#include <vector>

#include "platform/card/SampleCodec.h"

// Samples as a capture at `format` stores them: narrowed to its codes and widened back
// (SampleCodecTest has the narrowing itself).
inline std::vector<platform::IqSample> asStored(const std::vector<platform::IqSample>& in, unsigned format) {
    platform::SampleCodec w(format), r(format);
    std::vector<platform::IqSample> out;
    out.reserve(in.size());
    for (const platform::IqSample& s : in) {
        w.put(s);
        while (w.hasWord())
            r.pushWord(w.takeWord());
        while (r.canPop())
            out.push_back(r.pop());
    }
    if (w.hasPartial())
        r.pushWord(w.flush());
    while (r.canPop() && out.size() < in.size())
        out.push_back(r.pop());
    return out;
}
