/*
 * Builds the scene as text: a seed line and a noise line, then one line per emitter. Each loop
 * writes one kind and derives its settings from the index k, so every call returns the same
 * string. The loops add 11 + 8 + 6 + 5 + 3 + 3 + 4 = 40 emitters.
 */
#include "sensor/src/smc/tests/BusyScene.h"

#include <cstdio>

// Forty emitters over the 2.4 GHz band: access points on every channel, hoppers, sensors,
// cordless phones, ovens, cameras and carriers.
std::string busySceneText()
{
    std::string s = "seed 7\nnoise -166\n";
    // snprintf cuts a line that outgrows this buffer and drops its newline, which would run two
    // emitters together.
    char line[256];
    for (int k = 0; k < 11; ++k) {
        // Frequency and channel must move together: k = 5 gives freq=2437 and channel=6, with
        // period 4608 and offset 500.
        std::snprintf(line, sizeof line,
                      "emitter wifi name=ap%d freq=%d bw=18000 power=%d duty=%d period=%d offset=%d ssid=Net%d "
                      "bssid=02:4b:00:00:03:%02x channel=%d\n",
                      k, 2412 + 5 * k, -45 - 2 * k, 10 + 3 * k, 2048 + 512 * k, 100 * k, k, k, k + 1);
        s += line;
    }
    for (int k = 0; k < 8; ++k) {
        std::snprintf(line, sizeof line,
                      "emitter bluetooth name=bt%d freq=2402 bw=1000 power=%d duty=%d period=625 hops=2402:1:79 lap=5c3a%02x\n",
                      k, -50 - 2 * k, 30 + 5 * k, k);
        s += line;
    }
    for (int k = 0; k < 6; ++k) {
        std::snprintf(line, sizeof line,
                      "emitter zigbee name=zb%d freq=%d bw=2000 power=%d duty=%d period=%d offset=%d addr=4f%02x\n", k,
                      2405 + 15 * k, -55 - k, 3 + k, 20000 + 5000 * k, 700 * k, k);
        s += line;
    }
    for (int k = 0; k < 5; ++k) {
        // The frequency needs its decimal, as the values run from 2401.5 to 2469.5 in steps of 17.
        std::snprintf(line, sizeof line,
                      "emitter dect name=dect%d freq=%.1f bw=1728 power=%d duty=7.29 period=10000 offset=%d addr=3a5c0f1e%02x\n",
                      k, 2401.5 + 17.0 * k, -52 - k, 900 * k, k);
        s += line;
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(line, sizeof line, "emitter microwave name=oven%d freq=%d bw=12000 power=%d duty=50 period=20000\n", k,
                      2440 + 10 * k, -40 - 5 * k);
        s += line;
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(line, sizeof line, "emitter video name=cam%d freq=%d bw=16000 power=%d mod=fm\n", k, 2414 + 28 * k,
                      -55 - 3 * k);
        s += line;
    }
    for (int k = 0; k < 4; ++k) {
        // The first hops number repeats freq, so change both together: k = 3 gives freq=2410 and
        // hops=2410:4:10.
        std::snprintf(line, sizeof line,
                      "emitter controller name=pad%d freq=%d bw=850 power=%d duty=8 period=4000 offset=%d hops=%d:4:10\n", k,
                      2404 + 2 * k, -57 - k, 500 * k, 2404 + 2 * k);
        s += line;
    }
    return s;
}
