#pragma once

#include <filesystem>

// Records a few seconds of the local daemon on its simulated card through the analysis library,
// 2.4 and 5 GHz monitored, its settings file under folder. True when the file was written.
bool recordFromDaemon(const std::filesystem::path& folder, const std::filesystem::path& file);
