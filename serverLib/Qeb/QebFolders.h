#pragma once

#include <array>
#include <string>

// The four folders handed to initQeb, in order: [0] logs, [1] the daemon's configuration
// folder (also the folder it is started from), [2] the classifier working folder, [3] the
// folder of the classifier archive. An empty entry counts as ".".
using QebFolders = std::array<std::wstring, 4>;
