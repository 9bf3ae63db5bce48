#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

// Whether a thread of this process sleeps (state S in its stat line): a waiter the test wants
// asleep before it acts.
inline bool threadSleeps(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(f, line);
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'S';
}
