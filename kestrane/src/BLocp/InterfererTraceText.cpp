/*
 * Builds the trace lines for an interferer as text and leaves writing them to the caller. Channel
 * ids become names through a callback, and a printf-style helper sizes each line to fit.
 */
#include "kestrane/src/BLocp/InterfererTraceText.h"

#include "common/TextCodec.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy. For "ab" the first
    // pass returns 2 and the second is given 3, to make room for the terminator. A negative result
    // gives empty text.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

} // namespace

std::vector<std::string> InterfererTraceText::Lines(const SnmpInterferer* interferer, const char* label,
                                                    const ChannelName& channelName)
{
    if (!label)
        label = "Inteferer";
    if (!interferer)
        return {Format("%s: <NIL> Intererer\n", label)};
    const SnmpInterferer& i = *interferer;
    std::string channels = Format("count=%d,", i.channelCount);
    for (int id : i.channels) {
        // Calling an empty std::function would throw, hence the test. Ids without a name are
        // skipped, so three ids with one unnamed can give "count=3,1,6,".
        const std::optional<std::wstring> name = channelName ? channelName(id) : std::nullopt;
        if (name)
            channels += common::TextCodec::toUtf8(*name) + ",";
    }
    // The y or n tells a measured duty cycle of 0 from a missing one.
    return {Format("%s  : instance=%08lx, uniqueID=%llx, avgPower=%f, channels={%s}\n", label,
                   static_cast<unsigned long>(i.instanceId), static_cast<unsigned long long>(i.uniqueId),
                   static_cast<double>(i.avgPower), channels.c_str()),
            Format("%s (continued): instance=%08lx, statustime=%08x, status=%d, dutyCycle(%s)=%f, classifier=%d, "
                   "category=%d\n",
                   label, static_cast<unsigned long>(i.instanceId), static_cast<unsigned>(i.statusTime), i.status,
                   i.dutyCycle ? "y" : "n", static_cast<double>(i.dutyCycle.value_or(0.0f)), i.classifierId,
                   i.categoryId)};
}
