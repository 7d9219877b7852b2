/*
 * Decides from the text alone, trying the name first, then IPv4, then IPv6.
 */
#include "platform/net/loopback_host.h"

#include <arpa/inet.h>

#include <cstring>

namespace platform {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    if (std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0)
        return true;
    // An IPv4 loopback address written in IPv6 form (::ffff:127.0.0.1).
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(v6.s6_addr, mappedPrefix, sizeof mappedPrefix) == 0 && v6.s6_addr[12] == 127;
}

}  // namespace platform
