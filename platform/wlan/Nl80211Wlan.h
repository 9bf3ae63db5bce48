#pragma once

#include "platform/wlan/WlanApi.h"

struct nl_sock;
struct nlmsghdr;

namespace platform {

// The host's Wi-Fi adapters through nl80211 (generic netlink): interfaces, their cached scan
// results, and scan requests (which need the right to administer the network; without it the
// kernel's cached results are all there is). Replies are awaited at most a few seconds.
class Nl80211Wlan : public WlanApi {
public:
    Nl80211Wlan();
    ~Nl80211Wlan() override;
    Nl80211Wlan(const Nl80211Wlan&) = delete;
    Nl80211Wlan& operator=(const Nl80211Wlan&) = delete;

    bool adapters(std::vector<WlanAdapterInfo>* out, std::string* error) override;
    bool scanResults(const WlanAdapterInfo& adapter, std::vector<WlanBss>* out, std::string* error) override;
    ScanRequest requestScan(const WlanAdapterInfo& adapter, std::string* error) override;

private:
    bool ready(std::string* error);
    // One dump request (of one interface when `ifindex` is not negative), each reply parsed.
    template <class T>
    bool dump(uint8_t cmd, int64_t ifindex, bool (*parse)(const nlmsghdr*, T*), std::vector<T>* out, const char* what,
              std::string* error);
    nl_sock* sock_ = nullptr;
    int family_ = -1;
};

}  // namespace platform
