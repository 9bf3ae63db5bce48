/*
 * Asks the kernel which driver runs an interface, over a datagram socket that lives for one call,
 * and turns the version text into a single word. query writes its outputs after the ioctl has
 * succeeded, so a failed call leaves the caller's values as they were.
 */
#include "platform/wlan/EthtoolDriverInfo.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform {

bool EthtoolDriverInfo::query(const std::string& ifname, std::string* driver, uint32_t* version)
{
    // IFNAMSIZ includes the closing NUL; a shorter name is terminated by the zeros of req{}.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq req{};
    std::memcpy(req.ifr_name, ifname.data(), ifname.size());
    req.ifr_data = reinterpret_cast<char*>(&info);
    const bool ok = ::ioctl(fd, SIOCETHTOOL, &req) == 0;
    ::close(fd);
    if (!ok)
        return false;
    // The kernel's strings are NUL-padded but not promised terminated at full length.
    *driver = std::string(info.driver, strnlen(info.driver, sizeof info.driver));
    *version = packVersion(std::string_view(info.version, strnlen(info.version, sizeof info.version)));
    return true;
}

uint32_t EthtoolDriverInfo::packVersion(std::string_view text)
{
    uint32_t word = 0;
    int fields = 0;
    size_t i = 0;
    while (fields < 4 && i < text.size() && text[i] >= '0' && text[i] <= '9') {
        uint32_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Growth stops once n reaches 255, so a long digit run cannot overflow: "300" gives 3,
            // 30, 300, clamped below.
            n = n < 255 ? n * 10 + static_cast<uint32_t>(text[i] - '0') : 255;
            ++i;
        }
        // The first field takes the top byte, so absent ones stay zero.
        word |= (n > 255 ? 255 : n) << (8 * (3 - fields));
        ++fields;
        if (i + 1 < text.size() && (text[i] == '.' || text[i] == '-'))
            ++i;
        else
            break;
    }
    return word;
}

}  // namespace platform
