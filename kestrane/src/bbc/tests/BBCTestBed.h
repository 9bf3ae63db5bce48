#pragma once

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/bbc/BBCSessionSource.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/session/tests/FakeOrvex.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/testing/SettingsText.h"
#include "kestrane/src/trace/BTraceLogSingleton.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// The shipped definitions file beside the test program.
inline std::wstring shippedDefinitions() { return getExeFolder() + L"rfdefinitions/Definitions.bbc.all"; }

inline std::wstring wide(const std::filesystem::path& p) { return common::TextCodec::fromUtf8(p.string()); }

// A session that is nothing but a scripted analysis instance (or none) and a slave flag.
class TestSession : public BBCSessionSource {
public:
    std::shared_ptr<Orvex> GetOrvex() const override { return orvex; }
    bool IsSlave() const override { return slave; }

    // A new scripted instance with these radio bands (Hz pairs).
    FakeOrvex& Make(std::initializer_list<std::pair<std::int64_t, std::int64_t>> radios) {
        auto fake = std::make_shared<FakeOrvex>(nullptr);
        for (const auto& [low, high] : radios) fake->radioBands.emplace_back(low, high, nullptr);
        orvex = fake;
        return *fake;
    }
    FakeOrvex& Fake() const { return *static_cast<FakeOrvex*>(orvex.get()); }

    std::shared_ptr<Orvex> orvex;
    bool slave = false;
};

// Settings with the console's sections in a folder of their own, and a catalogue over them.
class BBCTestBed {
public:
    explicit BBCTestBed(std::wstring definitions = shippedDefinitions()) {
        std::filesystem::create_directories(defaults_);
        std::filesystem::copy_file(std::filesystem::path(common::TextCodec::toUtf8(getExeFolder())) / "Predefined" /
                                       "DefaultSettings.xml",
                                   defaults_ / "DefaultSettings.xml");
        settings = std::make_unique<BLocalSettings>(Locations());
        CAlertSettings::Create(*settings);
        BBCSettings::Create(*settings);
        CNetworkFilterSettings::Create(*settings);
        settings->Initialize();
        catalogue = std::make_unique<BBCManager>(*settings, std::move(definitions));
        catalogue->SetSessionSource(&session);
    }
    ~BBCTestBed() {
        catalogue.reset();
        settings.reset();
    }

    BLocalSettings::Locations Locations() const { return {defaults_, local_, env.root() / "config" / "settings.key"}; }
    BBCSettings& Channels() const { return *settings->GetSectionAs<BBCSettings>(BLocalSettings::Section::Channel); }
    std::filesystem::path LocalFile() const { return local_ / "LocalSettings.xml"; }
    // A definitions file written into the test's folder.
    std::wstring WriteDefinitions(const std::string& name, const std::string& xml) const {
        const std::filesystem::path file = env.root() / name;
        testing_text::writeFile(file, xml);
        return wide(file);
    }

    ConsoleEnvironment env;
    TestSession session;
    std::unique_ptr<BLocalSettings> settings;
    std::unique_ptr<BBCManager> catalogue;

private:
    std::filesystem::path defaults_ = env.root() / "Predefined";
    std::filesystem::path local_ = env.root() / "user" / "LocalSettings";
};

// Ids of the shipped file.
namespace ids {
inline const wchar_t* plan(int n) {
    static std::wstring texts[100];
    std::wstring& t = texts[n];
    if (t.empty()) t = L"12345678-1234-5678-9011-1234567890" + std::to_wstring(n);
    return t.c_str();
}
inline const wchar_t* band(int n) {
    static std::wstring texts[100];
    std::wstring& t = texts[n];
    if (t.empty()) t = L"12345678-1234-5678-9012-1234567890" + std::to_wstring(n);
    return t.c_str();
}
} // namespace ids

// The text of the process's trace written so far (it is closed for reading; the next trace
// line opens a new one).
inline std::wstring ReadProcessTrace(const ConsoleEnvironment& env) {
    BTraceLogSingleton::Release();
    std::ifstream in(env.logsFolder() / "BVConsole.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t skip = bytes.size() >= 2 ? 2 : 0;
    return common::TextCodec::fromUtf16le(bytes.data() + skip, bytes.size() - skip);
}
