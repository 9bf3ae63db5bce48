#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The console's command line: a networked sensor (-d address, -r radio, -k key), or a capture
// file to open, plus help (-h, -?, -help, --help) and two switches that change nothing (-m, -s). Switch
// letters may be combined ("-ms") but at most one of d, r and k per token; every argument is a
// token of its own. Once a token is rejected the rest is ignored.
class CFendleCommandLineInfo {
public:
    enum Expected : int { kNone = 0, kAddress = 1, kRadio = 2, kKey = 3 };

    // One token; flag: it began with '-' (removed from param). Only '-' starts a switch here,
    // since '/' starts a path. As the key argument, a lone "-" means: read it from standard input.
    void ParseParam(const wchar_t* param, bool flag, bool last);
    // Every token of argv after the program name, then the end check (an argument still due
    // makes the line invalid).
    void ParseAll(const std::vector<std::wstring>& tokens);
    void Finish();

    // An IPv4 address as the console takes it: four dot-separated numbers of 0 to 255; more parts
    // are ignored, a part that is not a number counts as 0.
    static bool IsValidAddress(const std::wstring& text);

    bool usage = false;           // help was asked for
    bool addressGiven = false;    // -d was seen
    bool switchM = false;         // -m was seen; nothing reads it
    bool switchS = false;         // -s was seen; nothing reads it
    bool openFile = false;        // a capture file was named
    std::wstring address;         // the sensor's address as typed
    std::wstring key;             // the sensor key
    bool keyGiven = false;        // -k came with a key (or "-" for standard input)
    bool keyFromStdin = false;    // the key is to be read from standard input
    std::int32_t radio = 0;       // radio number, 0 or 1
    bool valid = true;            // false once any token was rejected
    int expected = kNone;         // what the next plain token must supply
    std::wstring fileName;        // the capture file to open
};
