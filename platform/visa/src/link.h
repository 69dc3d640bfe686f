// One open link to an instrument. Each kind of link (TCP socket, serial port,
// GPIB) implements this; the read and write rules live once, in io_loop.cpp.
#ifndef KVISA_LINK_H
#define KVISA_LINK_H

#include <cstddef>
#include <memory>

#include "attributes.h"
#include "deadline.h"
#include "kvisa.h"

namespace kvisa {

struct ResourceName;
struct BoardSetting;

class Link {
public:
    virtual ~Link() = default;
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Waits until at least one byte has arrived (at most `size`), then returns
    // VI_SUCCESS with `got` > 0. `end` is set when the link marks the end of a
    // message (GPIB EOI). VI_ERROR_TMO when nothing came before the deadline,
    // VI_ERROR_CONN_LOST when the other side is gone.
    virtual ViStatus receive(ViByte* buf, size_t size, const Deadline& deadline, size_t& got, bool& end) = 0;

    // Sends all of `size` bytes unless the deadline passes or the link fails;
    // `sent` tells how many went out either way.
    virtual ViStatus send(const ViByte* buf, size_t size, const Deadline& deadline, size_t& sent) = 0;

    // Throws away whatever input has already arrived, without waiting.
    virtual void discardInput() = 0;

    // Pushes the link settings among `attrs` to the device. Called at open and
    // after a setting the link cares about changed.
    virtual ViStatus apply(const Attributes& attrs) = 0;

    // GPIB operations: selected device clear, serial poll, trigger. Links
    // without them say so; a socket or a terminal has no bus to do them on.
    virtual ViStatus clearDevice(const Deadline& deadline) {
        (void)deadline;
        return VI_ERROR_NSUP_OPER;
    }
    virtual ViStatus readStatusByte(const Deadline& deadline, ViUInt16& stb) {
        (void)deadline;
        (void)stb;
        return VI_ERROR_NSUP_OPER;
    }
    virtual ViStatus trigger(const Deadline& deadline) {
        (void)deadline;
        return VI_ERROR_NSUP_OPER;
    }
    // The instrument's own lock, for links whose instrument keeps one (so
    // that programs on other hosts are kept out too). Links without one have
    // nothing to take.
    virtual ViStatus lockDevice(const Deadline& deadline) {
        (void)deadline;
        return VI_SUCCESS;
    }
    virtual void unlockDevice() {}
};

// Opens the link the name designates, configured from `attrs`.
ViStatus openLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out);

ViStatus openTcpLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out);
ViStatus openSerialLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out);
ViStatus openVxi11Link(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out);
ViStatus openGpibLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out);
// A device behind the board's adapter, and the adapter itself (PRLGX names).
ViStatus openAdapterLink(const ResourceName& name, const BoardSetting& board, const Attributes& attrs,
                         std::unique_ptr<Link>& out);
ViStatus openAdapterIntfcLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out);

}  // namespace kvisa

#endif
