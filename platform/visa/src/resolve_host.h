// A host name resolved for a TCP connection.
#ifndef KVISA_RESOLVE_HOST_H
#define KVISA_RESOLVE_HOST_H

#include <netdb.h>

#include <memory>
#include <string>

#include "kvisa.h"

namespace kvisa {

struct AddrInfoFree {
    void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

// Every address of a host, freed with its owner.
using AddressList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Resolves `host` for a stream connection. `numericHost` (a bracketed
// literal) keeps the resolver off the network. `port` 0 leaves the ports
// unset, for a caller that learns the port per address (a portmapper).
// VI_ERROR_ALLOC when the resolver ran out of memory, VI_ERROR_RSRC_NFOUND
// for every other failure, a name that resolves to nothing included.
ViStatus resolveHost(const std::string& host, bool numericHost, unsigned port, AddressList& out);

}  // namespace kvisa

#endif
