/*
 * Tests the language module from three sides: the texts it holds, the search through the
 * candidates, and the message when no candidate loads. Each test sets up its own
 * ConsoleEnvironment and reads the outcome from it, from LoadResString or from the trace file. The
 * conversions helper reduces a format to its argument types, because a format that disagrees with
 * the arguments passed is undefined behaviour and no compiler checks texts loaded at run time.
 */
#include "kestrane/src/core/BLanguageModule.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/trace/BTraceLogSingleton.h"
#include "platform/resources/ResourceModule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// The conversions of a printf-style format, each as its length modifier and letter ("d", "lld",
// "f", "ls"); "%%" is no conversion.
std::vector<std::wstring> conversions(const std::wstring& format) {
    // For example, "%5.1f dB %lld%%" gives "f" and "lld": the width and precision are skipped, the
    // length letters are kept, and the final pair adds nothing.
    std::vector<std::wstring> out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') continue;
        ++i;
        // Both percent signs are consumed here, so the second is not taken for the start of a
        // conversion.
        if (i < format.size() && format[i] == L'%') continue;
        while (i < format.size() && std::wstring(L"-+ #0123456789.").find(format[i]) != std::wstring::npos) ++i;
        std::wstring conversion;
        while (i < format.size() && (format[i] == L'l' || format[i] == L'h')) conversion += format[i++];
        // The index stays on the conversion letter, and the loop's own increment steps past it. A
        // '%' at the very end adds an empty entry, which matches none of the expected lists.
        if (i < format.size()) conversion += format[i];
        out.push_back(conversion);
    }
    return out;
}

TEST(LanguageModuleTest, EveryTextHasTheArgumentsItsCallersPass) {
    ConsoleEnvironment env;
    // Stops here without a module, since LoadResString would then return empty for each id in the
    // table.
    ASSERT_TRUE(env.moduleLoaded());
    using V = std::vector<std::wstring>;
    std::map<std::uint32_t, V> expected = {
        {res::kIdsOleInitFailed, {}}, {res::kIdsCrashCaption, {}}, {res::kIdsUserRegistryKey, {}},
        {res::kIdsProfileKey, {}}, {res::kIdsAppTitle, {}}, {res::kIdsUntitled, {}},
        {res::kIdsAppVersion, {L"d", L"d", L"d"}}, {res::kIdsAboutProduct, {}}, {res::kIdsAboutText1, {}},
        {res::kIdsAboutText2, {}}, {res::kIdsAboutText3, {}}, {res::kIdsUsage, {}}, {res::kIdsUsageDebug, {}},
        {res::kIdsDefaultSettingsMissing, {}}, {res::kIdsSettingsFolderFailed, {}},
        {res::kIdsSettingsFileUnreadable, {L"ls"}},
        {res::kIdsTraceCaption1, {}}, {res::kIdsTraceCaption2, {}}, {res::kIdsTraceCaption3, {}},
        {res::kIdsTraceCaption4, {}}, {res::kIdsTraceCaptionOther, {}},
        {res::kIdsValueType4, {L"d"}}, {res::kIdsValueType5, {L"d"}}, {res::kIdsValueType6, {L"d"}},
        {res::kIdsValueType7, {L"d"}}, {res::kIdsValueType11, {L"d"}},
        {res::kIdsDurationMicroseconds, {L"lld"}}, {res::kIdsDurationMilliseconds, {L"f"}},
        {res::kIdsDurationSeconds, {L"f"}}, {res::kIdsChartAxisValue, {L"f"}},
        {res::kIdsCountMany, {L"lld"}}, {res::kIdsCountOne, {L"lld"}}, {res::kIdsLegendValue, {L"d"}},
        {res::kIdsDutyCycleAxisValue, {L"f"}},
        {res::kIdsDefinitionsUnreadable, {}}, {res::kIdsBandRangeName, {L"f", L"f"}},
    };
    // Ten consecutive frequency formats, of which only the first and the last have names in
    // ResourceIds.h; each takes one double.
    for (std::uint32_t id = 440; id <= 449; ++id) expected[id] = {L"f"};
    for (std::uint32_t id : {res::kIdsAlertKnownApCount, res::kIdsAlertUnknownApCount, res::kIdsAlertAirQuality,
                             res::kIdsAlertTotalDutyCycle, res::kIdsAlertBssPower, res::kIdsAlertSnr,
                             res::kIdsAlertTrustedApCount, res::kIdsAlertInterfererCount,
                             res::kIdsAlertInterfererPower, res::kIdsAlertAdHocCount}) {
        expected[id] = {L"d"};
    }
    for (const auto& [id, args] : expected) {
        const std::wstring text = LoadResString(id);
        // Needed beside the comparison below: an absent text reads as empty and has no
        // conversions, so it would pass for each id that expects none.
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_EQ(conversions(text), args) << id;
    }
    // The date format is a time format, not a printf one.
    EXPECT_NE(LoadResString(res::kIdsDefaultDateFormat).find(L"%Y"), std::wstring::npos);
    // The program's own texts come first.
    EXPECT_EQ(LoadResString(res::kIdsConsoleVersionLine), L"BV Version : 4.1.11");
    EXPECT_EQ(LoadResString(res::kIdsNoLanguageModuleCaption), L"Error");
    // An id that neither the program nor the module knows gives an empty text.
    EXPECT_EQ(LoadResString(12345), L"");
}

TEST(LanguageModuleTest, TheSearchFallsBackToEnglishAndTracesEachAttempt) {
    ConsoleEnvironment env;
    BTraceLogSingleton& trace = BTraceLogSingleton::Instance();
    const fs::path folder = env.root() / "program";
    fs::create_directories(folder);
    // The folder holds the English module alone, so the German candidate cannot load and the
    // search has to go on.
    fs::copy_file(fs::path(common::TextCodec::toUtf8(getExeFolder())) / "KestraneENU.so", folder / "KestraneENU.so");
    // Set just before Load and removed right after it, so that the German setting does not reach
    // later tests.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    const auto module = BLanguageModule::Load(common::TextCodec::fromUtf8((folder / "Kestrane%s.so").string()));
    unsetenv("LC_ALL");
    // Must be an ASSERT, because the next line dereferences the module.
    ASSERT_TRUE(module);
    EXPECT_EQ(module->path(), (folder / "KestraneENU.so").string());
    EXPECT_TRUE(env.messages.boxes.empty());
    // The path is fetched first so that trace is not used after Release.
    const fs::path file = trace.FilePath();
    BTraceLogSingleton::Release();
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The trace is UTF-16LE, so the file is opened as binary and decoded as a whole before the
    // search for wide text.
    const std::wstring text = common::TextCodec::fromUtf16le(bytes.data(), bytes.size());
    EXPECT_NE(text.find(L"Attempting locale resource: " + (folder / "KestraneDEU.so").wstring()), std::wstring::npos);
    EXPECT_NE(text.find(L"Loaded locale resource: " + (folder / "KestraneENU.so").wstring()), std::wstring::npos);
}

TEST(LanguageModuleTest, NoModuleShowsTheProgramsOwnBox) {
    ConsoleEnvironment env;
    // With no module set, LoadResString can answer only from ProgramString, so the caption "Error"
    // below shows that the box does not depend on a module.
    SetResourceModule(nullptr);
    EXPECT_FALSE(BLanguageModule::Load(common::TextCodec::fromUtf8((env.root() / "None%s.so").string())));
    // Exactly one box for the whole search, not one per failed candidate; the ASSERT also guards
    // the reads of boxes[0].
    ASSERT_EQ(env.messages.boxes.size(), 1u);
    EXPECT_EQ(env.messages.boxes[0].caption, L"Error");
    EXPECT_NE(env.messages.boxes[0].style & BUserMessages::kIconError, 0u);
}

} // namespace
