/*
 * Turns single netlink messages into adapter and network records. Both message parsers split the
 * top-level attributes, refuse a message without its identifying ones, and only then reset the
 * output, so a false return leaves it untouched. parseBss also opens the nested BSS attribute and
 * hands its element bytes to parseElements, which appends rates to the record it is given.
 */
#include "platform/wlan/Nl80211Parser.h"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <algorithm>
#include <cstring>

namespace platform {

bool Nl80211Parser::parseInterface(const nlmsghdr* msg, WlanAdapterInfo* out)
{
    nlattr* tb[NL80211_ATTR_MAX + 1] = {};
    auto* h = const_cast<nlmsghdr*>(msg);
    if (genlmsg_parse(h, 0, tb, NL80211_ATTR_MAX, nullptr) < 0 || !tb[NL80211_ATTR_IFINDEX])
        return false;
    *out = WlanAdapterInfo{};
    out->index = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
    if (tb[NL80211_ATTR_IFNAME]) {
        const char* n = static_cast<const char*>(nla_data(tb[NL80211_ATTR_IFNAME]));
        // The attribute length bounds the search for the NUL, so an unterminated name is not read
        // past its end.
        out->name.assign(n, strnlen(n, std::min<size_t>(nla_len(tb[NL80211_ATTR_IFNAME]), 254)));
    }
    if (tb[NL80211_ATTR_MAC] && nla_len(tb[NL80211_ATTR_MAC]) >= 6)
        std::memcpy(out->mac.data(), nla_data(tb[NL80211_ATTR_MAC]), 6);
    if (tb[NL80211_ATTR_WIPHY])
        out->description = "nl80211 phy" + std::to_string(nla_get_u32(tb[NL80211_ATTR_WIPHY]));
    return true;
}

void Nl80211Parser::parseElements(const uint8_t* ies, size_t len, WlanBss* out)
{
    bool haveSsid = false;
    for (size_t at = 0; at + 2 <= len;) {
        const uint8_t id = ies[at], n = ies[at + 1];
        if (at + 2 + n > len)
            break;  // an element that runs past the block
        const uint8_t* body = ies + at + 2;
        // A flag rather than an empty check: a first SSID of zero length still counts, and a later
        // one does not replace it.
        if (id == 0 && !haveSsid) {
            out->ssid.assign(body, body + std::min<size_t>(n, 32));
            haveSsid = true;
        } else if (id == 1 || id == 50) {
            // The limit of eight spans both elements, so eight rates from element 1 leave no room
            // for element 50.
            for (size_t k = 0; k < n && out->rates.size() < 8; ++k)
                out->rates.push_back(body[k]);
        }
        at += 2 + size_t(n);
    }
}

bool Nl80211Parser::parseBss(const nlmsghdr* msg, WlanBss* out)
{
    nlattr* tb[NL80211_ATTR_MAX + 1] = {};
    auto* h = const_cast<nlmsghdr*>(msg);
    if (genlmsg_parse(h, 0, tb, NL80211_ATTR_MAX, nullptr) < 0 || !tb[NL80211_ATTR_BSS])
        return false;
    static nla_policy policy[NL80211_BSS_MAX + 1];
    // The initialiser of a local static runs once, even with concurrent callers, so the table is
    // filled before its first use below.
    static const bool init = [] {
        policy[NL80211_BSS_BSSID].minlen = 6;
        policy[NL80211_BSS_FREQUENCY].type = NLA_U32;
        policy[NL80211_BSS_BEACON_INTERVAL].type = NLA_U16;
        policy[NL80211_BSS_CAPABILITY].type = NLA_U16;
        policy[NL80211_BSS_SIGNAL_MBM].type = NLA_U32;
        policy[NL80211_BSS_SIGNAL_UNSPEC].type = NLA_U8;
        return true;
    }();
    (void)init;
    nlattr* bss[NL80211_BSS_MAX + 1] = {};
    if (nla_parse_nested(bss, NL80211_BSS_MAX, tb[NL80211_ATTR_BSS], policy) < 0)
        return false;
    if (!bss[NL80211_BSS_BSSID] || nla_len(bss[NL80211_BSS_BSSID]) < 6 || !bss[NL80211_BSS_FREQUENCY])
        return false;
    *out = WlanBss{};
    std::memcpy(out->bssid.data(), nla_data(bss[NL80211_BSS_BSSID]), 6);
    out->freqMhz = nla_get_u32(bss[NL80211_BSS_FREQUENCY]);
    if (bss[NL80211_BSS_BEACON_INTERVAL])
        out->beaconPeriod = nla_get_u16(bss[NL80211_BSS_BEACON_INTERVAL]);
    if (bss[NL80211_BSS_CAPABILITY]) {
        const uint16_t cap = nla_get_u16(bss[NL80211_BSS_CAPABILITY]);
        // For example 0x0411 has the privacy bit (0x0010) but not the ad-hoc bit (0x0002).
        out->privacy = (cap & 0x0010) != 0;
        out->ibss = (cap & 0x0002) != 0;
    }
    if (bss[NL80211_BSS_SIGNAL_MBM]) {
        out->hasRssi = true;
        // The attribute carries signed hundredths of a dBm in an unsigned word, so the cast must
        // precede the division: 0xFFFFED40 is -4800, giving -48.
        out->rssiDbm = static_cast<int32_t>(nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM])) / 100;
    }
    // The beacon's elements are used only when the general element block is absent.
    nlattr* ies = bss[NL80211_BSS_INFORMATION_ELEMENTS] ? bss[NL80211_BSS_INFORMATION_ELEMENTS] : bss[NL80211_BSS_BEACON_IES];
    if (ies)
        parseElements(static_cast<const uint8_t*>(nla_data(ies)), static_cast<size_t>(nla_len(ies)), out);
    return true;
}

}  // namespace platform
