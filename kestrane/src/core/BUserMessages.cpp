/*
 * Sends every message to one process-wide presenter kept in an atomic pointer. ShowMessageBox asks
 * Current for it on each call, so an Install takes effect with the next message. While the pointer
 * is null, the fallback prints and logs the text instead.
 */
#include "kestrane/src/core/BUserMessages.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"

#include <atomic>
#include <cstdio>

namespace {

class StandardErrorMessages : public BUserMessages {
public:
    int Show(const std::wstring& text, const std::wstring& caption, unsigned style) override {
        const std::string line = common::TextCodec::toUtf8(caption.empty() ? text : caption + L": " + text);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        LogHandle log("bv.cons");
        if (style & kIconError) {
            logError(log, L"%ls", text.c_str());
        } else {
            logInfo(log, L"%ls", text.c_str());
        }
        // Nobody is asked here, so even a kYesNo message gets kIdOk, neither kIdYes nor kIdNo.
        return kIdOk;
    }
};

std::atomic<BUserMessages*> gInstalled{nullptr};

} // namespace

BUserMessages& BUserMessages::Current() {
    static StandardErrorMessages fallback;
    BUserMessages* installed = gInstalled.load();
    return installed ? *installed : fallback;
}

BUserMessages* BUserMessages::Install(BUserMessages* presenter) {
    return gInstalled.exchange(presenter);
}

int ShowMessageBox(const std::wstring& text, const std::wstring& caption, unsigned style) {
    return BUserMessages::Current().Show(text, caption, style);
}
