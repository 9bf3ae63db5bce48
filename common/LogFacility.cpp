/*
 * Configures log4cxx for the process from an XML file in the shared data folder, writing a default
 * file first if there is none. configureShared lets the first caller do the work and uses a
 * semaphore named after the process id as the sign that it is done. configure then runs in a fixed
 * order: default file, rolling-log instance, configurator, two opening messages. shutdown consults
 * the same semaphore before it closes log4cxx and drops the rolling-log instance.
 */
#include "common/LogFacility.h"

#include "common/AppFolders.h"
#include "common/CustomRollingLog.h"
#include "common/TextCodec.h"
#include "platform/sync/ProcessSemaphore.h"

#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/xml/domconfigurator.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string adminName() {
    char name[40];
    std::snprintf(name, sizeof name, "LogFacilityAdmin-%08x", static_cast<unsigned>(getpid()));
    return name;
}

// The admin semaphore stays open until the process ends.
std::shared_ptr<platform::ProcessSemaphore>& adminHandle() {
    // The pointer is never deleted, so no static destructor closes the semaphore during program
    // exit.
    static auto* handle = new std::shared_ptr<platform::ProcessSemaphore>();
    return *handle;
}

std::string timeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        return {};
    }
    char buf[96];
    // strftime returns 0 when the text does not fit, and buf is then unspecified, so an empty
    // string is returned instead.
    return std::strftime(buf, sizeof buf, "%H:%M:%S %A, %B %d, %Y", &local) ? buf : "";
}

// Each input character is looked at once, so the ampersand of an inserted entity is not escaped
// again: R&D becomes R&amp;D.
std::string xmlAttribute(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

void logRoot(const log4cxx::LevelPtr& level, const std::string& text) {
    auto root = log4cxx::Logger::getRootLogger();
    // forcedLog skips the level check, so it is made here. With the default configuration the root
    // stands at error, and info messages stop at this point.
    if (!root->isEnabledFor(level)) {
        return;
    }
    try {
        root->forcedLog(level, text, LOG4CXX_LOCATION);
    } catch (const std::exception&) {
        // An unwritable log file never ends the program.
    }
}

} // namespace

std::string LogFacility::defaultConfigText(const std::string& mainLogPath) {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\n"; };
    line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    line("  <!DOCTYPE log4j:configuration>");
    line("    <log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">");
    line("");
    line("    <appender name=\"Append1\" class=\"org.apache.log4j.FileAppender\">");
    line("      <param name=\"File\" value=\"" + xmlAttribute(mainLogPath) + "\"/>");
    line("      <param name=\"Append\" value=\"true\" />");
    line("      <layout class=\"org.apache.log4j.PatternLayout\">");
    line("        <param name=\"ConversionPattern\" value=\"" + std::string(kPattern) + "\"/>");
    line("      </layout>");
    line("    </appender>");
    line("");
    // These loggers and their children log from info upwards and pass their lines to the root's
    // appender. Other loggers inherit error from the root.
    for (const char* name : {"bv", "bv.cons", "bv.orvex"}) {
        line("    <logger name=\"" + std::string(name) + "\">");
        line("      <level value=\"info\" />");
        line("    </logger>");
        line("");
    }
    line("    <root>");
    line("      <priority value =\"error\" />");
    line("      <appender-ref ref=\"Append1\" />");
    line("    </root>");
    line("  </log4j:configuration>");
    line("");
    return t;
}

void LogFacility::writeDefaultConfig(const std::wstring& path) {
    const std::string p = common::TextCodec::toUtf8(path);
    // An existing file is left as it is, so local changes to levels or layout survive a restart.
    if (std::ifstream(p).is_open()) {
        return;
    }
    // getAppFolder returns the logs folder without a trailing slash, so one is added here.
    const std::string mainLog = common::TextCodec::toUtf8(getAppFolder(1)) + "/" + kLogBaseName + kLogExtension;
    std::ofstream out(p, std::ios::trunc);
    out << defaultConfigText(mainLog);
}

void LogFacility::configure(const std::wstring& fileName, bool watch) {
    const std::wstring path = getCommonDataFolder() + fileName;
    // Must come before the configurator, which reads this file.
    writeDefaultConfig(path);
    CustomRollingLog::instance();
    const std::string p = common::TextCodec::toUtf8(path);
    if (watch) {
        // The delay is in milliseconds, so the file is checked for changes every 30 seconds.
        log4cxx::xml::DOMConfigurator::configureAndWatch(p, 30000);
    } else {
        log4cxx::xml::DOMConfigurator::configure(p);
    }
    logRoot(log4cxx::Level::getInfo(), "Log Facility configured at " + timeText());
    logRoot(log4cxx::Level::getInfo(), "Log config = " + p);
}

bool LogFacility::configureShared(const std::wstring& fileName, bool watch) {
    // The semaphore's existence alone means the process is configured, so later calls return here
    // and their file name and watch flag have no effect.
    if (platform::ProcessSemaphore::open(adminName())) {
        return true;
    }
    configure(fileName, watch);
    adminHandle() = platform::ProcessSemaphore::create(adminName(), 1000, 2000);
    if (adminHandle()) {
        adminHandle()->tryWait();
    }
    return true;
}

bool LogFacility::shutdown() {
    if (auto admin = platform::ProcessSemaphore::open(adminName())) {
        long previous = 0;
        if (!admin->release(1, &previous) || previous != 1000) {
            return true;
        }
    } else {
        // Being unable to open the semaphore does not prevent the shutdown; the error is logged
        // and the steps below still run.
        logRoot(log4cxx::Level::getError(), "Semaphore error in LogFacility::shutdown()");
    }
    // Written before LogManager::shutdown closes the appenders, since afterwards the message would
    // have nowhere to go.
    logRoot(log4cxx::Level::getInfo(), "Log Facility shutting down at " + timeText());
    log4cxx::LogManager::shutdown();
    CustomRollingLog::destroyInstance();
    return true;
}
