#include "kestrane/src/core/CFendleCommandLineInfo.h"

#include <gtest/gtest.h>

namespace {

CFendleCommandLineInfo parse(std::vector<std::wstring> tokens) {
    CFendleCommandLineInfo info;
    info.ParseAll(tokens);
    return info;
}

struct Case {
    std::vector<std::wstring> tokens;
    bool valid;
    bool addressGiven;
    bool usage;
    bool openFile;
    const wchar_t* address;
    int radio;
    const wchar_t* key;
    const wchar_t* file;
};

TEST(CFendleCommandLineInfoTest, GrammarTable) {
    const Case cases[] = {
        // networked sensor with radio and key
        {{L"-d", L"10.0.0.5", L"-r", L"1", L"-k", L"K"}, true, true, false, false, L"10.0.0.5", 1, L"K", L""},
        // a switch token holds letters only
        {{L"-d10.0.0.5"}, false, true, false, false, L"", 0, L"", L""},
        // two argument letters in one token
        {{L"-dr", L"10.0.0.5"}, false, true, false, false, L"", 0, L"", L""},
        // too few parts; more parts are ignored but kept as typed
        {{L"-d", L"10.0.0"}, false, true, false, false, L"10.0.0", 0, L"", L""},
        {{L"-d", L"10.0.0.5.9"}, true, true, false, false, L"10.0.0.5.9", 0, L"", L""},
        {{L"-d", L"10.0.0.256"}, false, true, false, false, L"10.0.0.256", 0, L"", L""},
        {{L"-d", L"10.x.0.5"}, true, true, false, false, L"10.x.0.5", 0, L"", L""},
        // radio 0 or 1 only; without d the line is invalid but start-up goes on
        {{L"-r", L"2"}, false, false, false, false, L"", 2, L"", L""},
        // m and s change nothing; letters combine and ignore case
        {{L"-m", L"-s"}, true, false, false, false, L"", 0, L"", L""},
        {{L"-MS"}, true, false, false, false, L"", 0, L"", L""},
        {{L"-x"}, false, false, false, false, L"", 0, L"", L""},
        // help in its forms
        {{L"-h"}, true, false, true, false, L"", 0, L"", L""},
        {{L"-?"}, true, false, true, false, L"", 0, L"", L""},
        {{L"-HELP"}, true, false, true, false, L"", 0, L"", L""},
        {{L"--help"}, true, false, true, false, L"", 0, L"", L""},
        {{L"--bogus"}, false, false, false, false, L"", 0, L"", L""},
        // a capture file: only as the last token, without d or help
        {{L"capture.jrf"}, true, false, false, true, L"", 0, L"", L"capture.jrf"},
        {{L"/home/op/captures/a.jrf"}, true, false, false, true, L"", 0, L"", L"/home/op/captures/a.jrf"},
        {{L"capture.jrf", L"-h"}, false, false, false, false, L"", 0, L"", L""},
        {{L"-h", L"capture.jrf"}, false, false, true, false, L"", 0, L"", L""},
        {{L"-d", L"capture.jrf"}, false, true, false, false, L"capture.jrf", 0, L"", L""},
        {{L"-d", L"10.0.0.5", L"capture.jrf"}, false, true, false, false, L"10.0.0.5", 0, L"", L""},
        // a trailing switch still waiting for its argument
        {{L"-d", L"10.0.0.5", L"-k"}, false, true, false, false, L"10.0.0.5", 0, L"", L""},
        {{L"-k", L"-h"}, false, false, false, false, L"", 0, L"", L""},
        // any text is a key
        {{L"-k", L"a b=c"}, true, false, false, false, L"", 0, L"a b=c", L""},
    };
    for (const Case& c : cases) {
        std::wstring line;
        for (const auto& t : c.tokens) line += t + L" ";
        SCOPED_TRACE(std::string(line.begin(), line.end()));
        const CFendleCommandLineInfo info = parse(c.tokens);
        EXPECT_EQ(info.valid, c.valid);
        EXPECT_EQ(info.addressGiven, c.addressGiven);
        EXPECT_EQ(info.usage, c.usage);
        EXPECT_EQ(info.openFile, c.openFile);
        EXPECT_EQ(info.address, c.address);
        EXPECT_EQ(info.radio, c.radio);
        EXPECT_EQ(info.key, c.key);
        EXPECT_EQ(info.fileName, c.file);
    }
}

TEST(CFendleCommandLineInfoTest, ALoneDashAsTheKeyMeansStandardInput) {
    const CFendleCommandLineInfo info = parse({L"-d", L"10.0.0.5", L"-k", L"-"});
    EXPECT_TRUE(info.valid);
    EXPECT_TRUE(info.keyFromStdin);
    EXPECT_TRUE(info.key.empty());
    // Anywhere else a lone dash is an empty switch and changes nothing.
    const CFendleCommandLineInfo other = parse({L"-", L"capture.jrf"});
    EXPECT_TRUE(other.valid);
    EXPECT_FALSE(other.keyFromStdin);
    EXPECT_TRUE(other.openFile);
}

TEST(CFendleCommandLineInfoTest, NothingIsParsedAfterARejection) {
    const CFendleCommandLineInfo info = parse({L"-x", L"-d", L"10.0.0.5"});
    EXPECT_FALSE(info.valid);
    EXPECT_FALSE(info.addressGiven);
    EXPECT_TRUE(info.address.empty());
}

} // namespace
