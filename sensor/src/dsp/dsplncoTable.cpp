// Oscillator table: 32768 x cos(2*pi*i/4096) rounded to nearest and capped at 32767, computed by
// the compiler, with the entries the chip-side tables carry one step off kept as they are.
#include "sensor/src/dsp/dsplfir.h"
#include "sensor/src/dsp/dspltrig.h"

namespace {

struct Table {
    int16_t v[4096];
};

struct Entry {
    int32_t index;
    int16_t value;
};

// One step off the rounded cosine in the chip-side table; their mirror images beyond 2048 follow.
constexpr Entry kOneOff[] = {{136, 32057},   {377, 27439},   {403, 26703},   {477, 24381},
                             {507, 23347},   {759, 12956},   {1289, -12956}, {1541, -23347},
                             {1571, -24381}, {1645, -26703}, {1671, -27439}, {1912, -32057}};

constexpr Table make()
{
    Table t{};
    for (int32_t i = 0; i <= 2048; ++i) {
        const int32_t v = dspl_trig::roundHalfAway(32768.0L * dspl_trig::cosTurn(i, 4096));
        t.v[i] = static_cast<int16_t>(v > 32767 ? 32767 : v);
    }
    for (const Entry& e : kOneOff)
        t.v[e.index] = e.value;
    for (int32_t i = 2049; i < 4096; ++i)
        t.v[i] = t.v[4096 - i];
    return t;
}

constexpr Table kNco = make();

static_assert(kNco.v[0] == 32767 && kNco.v[1024] == 0 && kNco.v[2048] == -32768 && kNco.v[4096 - 136] == 32057);

}  // namespace

const int16_t (&dspl_NcoTab)[4096] = kNco.v;
