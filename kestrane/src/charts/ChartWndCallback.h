#pragma once

#include "kestrane/src/plots/GraphMailbox.h"

#include <memory>

namespace charts {

// Update messages of the by-channel charts and the pie.
inline constexpr int WM_INTERFERER_UPDATE = 32968;
inline constexpr int WM_DATA_UPDATE = 32969;

// Handed to the analysis library with a buffer: each notification posts the window's message,
// without data, while the window still exists.
class ChartWndCallback : public NotificationCallback {
public:
    ChartWndCallback(std::shared_ptr<plots::GraphMailbox> mailbox, int message)
        : mailbox_(std::move(mailbox)), message_(message) {}
    void notify() override { mailbox_->Post(message_, -1, 0); }

private:
    std::shared_ptr<plots::GraphMailbox> mailbox_;
    int message_;
};

} // namespace charts
