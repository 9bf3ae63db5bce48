/*
 * Talks to the kernel's nl80211 family over one generic netlink socket, opened on first use and
 * kept for the object's life. Listing and scan results both go through dump, which sends one
 * request and has libnl call onValid for each reply; adapters then adds driver details from
 * ethtool. The calls share the socket and its callback slot without a lock, so one must finish
 * before the next starts.
 */
#include "platform/wlan/Nl80211Wlan.h"

#include "platform/wlan/EthtoolDriverInfo.h"
#include "platform/wlan/Nl80211Parser.h"

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Carries the target list and the parser through libnl's single void* argument; its T must match
// that of onValid.
template <class T>
struct Collect {
    std::vector<T>* out;
    bool (*parse)(const nlmsghdr*, T*);
};

template <class T>
int onValid(nl_msg* msg, void* arg)
{
    auto* c = static_cast<Collect<T>*>(arg);
    T item;
    // A reply the parser refuses is dropped without ending the dump.
    if (c->parse(nlmsg_hdr(msg), &item))
        c->out->push_back(std::move(item));
    return NL_OK;
}

std::string nlError(int rc) { return nl_geterror(rc); }

}  // namespace

Nl80211Wlan::Nl80211Wlan() = default;

Nl80211Wlan::~Nl80211Wlan()
{
    if (sock_)
        nl_socket_free(sock_);
}

bool Nl80211Wlan::ready(std::string* error)
{
    if (sock_ && family_ >= 0)
        return true;
    if (!sock_) {
        sock_ = nl_socket_alloc();
        if (!sock_) {
            *error = "no netlink socket";
            return false;
        }
        if (int rc = genl_connect(sock_); rc < 0) {
            *error = "generic netlink: " + nlError(rc);
            // Clearing the pointer lets the next call start afresh and keeps the destructor from
            // freeing the socket twice.
            nl_socket_free(sock_);
            sock_ = nullptr;
            return false;
        }
        // Every reply is awaited at most 3 seconds.
        timeval tv{3, 0};
        setsockopt(nl_socket_get_fd(sock_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // If this fails the connected socket is kept, and the next call repeats only the lookup.
    family_ = genl_ctrl_resolve(sock_, "nl80211");
    if (family_ < 0) {
        *error = "nl80211 is not available: " + nlError(family_);
        return false;
    }
    return true;
}

template <class T>
bool Nl80211Wlan::dump(uint8_t cmd, int64_t ifindex, bool (*parse)(const nlmsghdr*, T*), std::vector<T>* out,
                       const char* what, std::string* error)
{
    // Old entries go even when the request fails; a dump that breaks off midway can leave the
    // records received so far.
    out->clear();
    if (!ready(error))
        return false;
    nl_msg* msg = nlmsg_alloc();
    if (!msg) {
        *error = "no memory";
        return false;
    }
    genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, NLM_F_DUMP, cmd, 0);
    // The 64-bit parameter holds every 32-bit index and still has room for -1, meaning all
    // interfaces.
    if (ifindex >= 0)
        nla_put_u32(msg, NL80211_ATTR_IFINDEX, static_cast<uint32_t>(ifindex));
    Collect<T> c{out, parse};
    nl_socket_modify_cb(sock_, NL_CB_VALID, NL_CB_CUSTOM, onValid<T>, &c);
    int rc = nl_send_auto(sock_, msg);
    nlmsg_free(msg);
    if (rc >= 0)
        rc = nl_recvmsgs_default(sock_);
    // c is a local, so the socket must drop its address before returning, on failure too.
    nl_socket_modify_cb(sock_, NL_CB_VALID, NL_CB_DEFAULT, nullptr, nullptr);
    if (rc < 0) {
        *error = std::string(what) + ": " + nlError(rc);
        return false;
    }
    return true;
}

bool Nl80211Wlan::adapters(std::vector<WlanAdapterInfo>* out, std::string* error)
{
    if (!dump(NL80211_CMD_GET_INTERFACE, -1, Nl80211Parser::parseInterface, out, "interface list", error))
        return false;
    for (WlanAdapterInfo& a : *out) {
        std::string driver;
        // Without ethtool data the phy text stays; with it, a driver "abc" gives "abc (nl80211
        // phy0)".
        if (EthtoolDriverInfo::query(a.name, &driver, &a.driverVersion) && !driver.empty())
            a.description = driver + " (" + a.description + ")";
    }
    return true;
}

bool Nl80211Wlan::scanResults(const WlanAdapterInfo& adapter, std::vector<WlanBss>* out, std::string* error)
{
    return dump(NL80211_CMD_GET_SCAN, adapter.index, Nl80211Parser::parseBss, out, "scan results", error);
}

WlanApi::ScanRequest Nl80211Wlan::requestScan(const WlanAdapterInfo& adapter, std::string* error)
{
    if (!ready(error))
        return ScanRequest::Failed;
    nl_msg* msg = nlmsg_alloc();
    if (!msg)
        return ScanRequest::Failed;
    genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, 0, NL80211_CMD_TRIGGER_SCAN, 0);
    nla_put_u32(msg, NL80211_ATTR_IFINDEX, adapter.index);
    int rc = nl_send_auto(sock_, msg);
    nlmsg_free(msg);
    if (rc >= 0)
        rc = nl_wait_for_ack(sock_);
    if (rc == -NLE_PERM)
        return ScanRequest::NotPermitted;
    // Busy counts as started, because a scan is already under way. Started means accepted, not
    // finished: the results must be read later.
    if (rc < 0 && rc != -NLE_BUSY) {
        *error = "scan request: " + nlError(rc);
        return ScanRequest::Failed;
    }
    return ScanRequest::Started;
}

}  // namespace platform
