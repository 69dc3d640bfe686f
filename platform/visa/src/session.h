// What the library knows about one open session (a resource manager or an
// instrument). One thread uses a session at a time; another may only ask it
// to end what it is doing (abortFd).
#ifndef KVISA_SESSION_H
#define KVISA_SESSION_H

#include <memory>

#include "attributes.h"
#include "input_buffer.h"
#include "kvisa.h"
#include "link.h"
#include "resource_lock.h"
#include "rsrc_name.h"
#include "unique_fd.h"

namespace kvisa {

struct Session {
    ViSession handle = VI_NULL;
    ViSession rm = VI_NULL;  // a resource manager names itself here
    bool isRm = false;
    ResourceName name;
    Attributes attrs;
    std::unique_ptr<Link> link;
    InputBuffer kept;
    // Set when a write stopped part-way: the instrument holds the start of a
    // line whose end never came, so any later byte would continue that line.
    bool outputBroken = false;
    std::unique_ptr<ResourceLock> lock;
    // An eventfd that viTerminate signals from any thread; the waits of the
    // session's reads and writes watch it beside the link.
    UniqueFd abortFd;
};

}  // namespace kvisa

#endif
