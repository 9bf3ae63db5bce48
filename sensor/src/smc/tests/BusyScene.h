#pragma once
// A busy scene for the daemon's tests from outside: forty emitters over the 2.4 GHz band.

#include <string>

// The scene file's text.
std::string busySceneText();
