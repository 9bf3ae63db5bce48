#pragma once

#include <string>

// A new random identity in the standard 36-character form without braces, lower case
// (8-4-4-4-12 hex digits). Empty only when the system has no random source.
std::wstring NewGuidText();
