// Lists the suite's application folders, creating them, and writes one line to the main log.
#include "common/AppFolders.h"
#include "common/LogFacility.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"

#include <cstdio>

int main() {
    // Configuring comes first: it creates the configuration file if missing and sets the levels
    // that the log line below depends on.
    LogFacility::configureShared(L"log_cfg.xml", false);
    const LogHandle log("bv.cons");
    std::printf("user data folder:   %s\n", common::TextCodec::toUtf8(getUserDataFolder()).c_str());
    std::printf("common data folder: %s\n", common::TextCodec::toUtf8(getCommonDataFolder()).c_str());
    // Runs over the whole folder table, 0 to 11; asking for a path is also what creates the
    // folder.
    for (int kind = 0; kind <= 11; ++kind) {
        std::printf("folder kind %2d:     %s\n", kind, common::TextCodec::toUtf8(getAppFolder(kind)).c_str());
    }
    std::printf("logs shortcut:      %s\n", createLogsShortcut() == S_OK ? "written" : "failed");
    // The default configuration gives bv.cons the level info, so this line passes although the
    // root logger stands at error.
    logInfo(log, L"application folders listed from %ls", getExeFolder().c_str());
    std::printf("log configuration:  %slog_cfg.xml\n", common::TextCodec::toUtf8(getCommonDataFolder()).c_str());
    LogFacility::shutdown();
    return 0;
}
