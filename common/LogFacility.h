#pragma once

#include <string>

// Sets the logging library up from "log_cfg.xml" in the common data folder, writing a default
// configuration when there is none, and shares one configuration among the users of a process.
class LogFacility {
public:
    static constexpr const char* kPattern = "%6r| %-5p | %t | %-10c{2} | %m%n";
    static constexpr const char* kLogBaseName = "bv_log";
    static constexpr const char* kLogExtension = ".txt";

    // fileName is relative to the common data folder. watch re-reads the file every 30 s.
    static void configure(const std::wstring& fileName, bool watch);
    // Configures once per process; later calls change nothing.
    static bool configureShared(const std::wstring& fileName, bool watch);
    // Uncounts a user; the last one closes logging down.
    static bool shutdown();
    // Writes the default configuration unless the file exists.
    static void writeDefaultConfig(const std::wstring& path);
    // The default configuration's text for a given main log file.
    static std::string defaultConfigText(const std::string& mainLogPath);
};
