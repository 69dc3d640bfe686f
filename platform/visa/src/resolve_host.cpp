/*
 * Turns a host and port into socket addresses through getaddrinfo and folds the resolver's errors
 * into VISA statuses.
 */
#include "resolve_host.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace kvisa {

ViStatus resolveHost(const std::string& host, bool numericHost, unsigned port, AddressList& out) {
    char service[8];
    std::snprintf(service, sizeof service, "%u", port);  // 0..65535 always fits
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // With AI_NUMERICSERV the port string is read as a number, never looked up as a service name.
    hints.ai_flags = (port != 0 ? AI_NUMERICSERV : 0) | (numericHost ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port != 0 ? service : nullptr, &hints, &found);
    if (rc == EAI_MEMORY) return VI_ERROR_ALLOC;
    if (rc != 0 || found == nullptr) return VI_ERROR_RSRC_NFOUND;
    // `out` keeps its old list on failure.
    out.reset(found);
    return VI_SUCCESS;
}

}  // namespace kvisa
