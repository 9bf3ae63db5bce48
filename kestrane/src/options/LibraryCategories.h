#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class BSensorStateMachine;

// The analysis library's device categories (id, name), bounded in count and name length; none
// while the session is idle or has no library instance.
std::vector<std::pair<std::int32_t, std::wstring>> LibraryCategories(BSensorStateMachine* session);
