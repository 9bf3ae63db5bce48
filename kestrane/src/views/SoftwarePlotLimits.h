#pragma once

#include <cstdint>

namespace views {

// How many software power-vs-frequency and power-vs-time streams are open in the console: at most
// three of the first and one of the second. One object serves every view of the process.
class SoftwarePlotLimits {
public:
    static constexpr int kPvtCommand = 32788, kPvfCommand = 32787;
    static constexpr std::uint32_t kPvtMessage = 699, kPvfMessage = 698;

    // 0 when a graph of the command may open its stream (commands without a limit always may);
    // otherwise the message that says why not.
    std::uint32_t Refusal(int command) const;
    bool CanOpen(int command) const { return Refusal(command) == 0; }
    // Other commands are ignored.
    void Adjust(int command, int delta);
    int Count(int command) const;

private:
    int pvt_ = 0; // open power-vs-time streams
    int pvf_ = 0; // open power-vs-frequency streams
};

} // namespace views
