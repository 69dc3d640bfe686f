/*
 * Hands each open request to the opener for its kind of link. A GPIB name first has its board's
 * setting looked up, which decides between a VXI-11 gateway, a Prologix adapter and the linux-gpib
 * library. For a gateway the name is rewritten as a VXI-11 one and takes that path.
 */
#include <string>

#include "gpib_board_setting.h"
#include "link.h"
#include "rsrc_name.h"

namespace kvisa {

ViStatus describeBoard(unsigned board, BoardSetting* setting, std::string& text);

namespace {

// GPIB<b>::N[::S] behind a VXI-11 gateway: the gateway's device INTERFACE,N[,S].
ResourceName gatewayDevice(const ResourceName& gpib, const BoardSetting& gateway) {
    ResourceName r = gpib;
    r.kind = LinkKind::Vxi11;
    r.host = gateway.host;
    r.numericHost = gateway.numericHost;
    // With interface gpib0, primary address 5 gives "gpib0,5", and secondary 2 makes it
    // "gpib0,5,2".
    r.vxiDevice = gateway.gatewayInterface + "," + std::to_string(gpib.gpibPrimary);
    if (gpib.gpibSecondary >= 0) r.vxiDevice += "," + std::to_string(gpib.gpibSecondary);
    return r;
}

}  // namespace

ViStatus openLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out) {
    switch (name.kind) {
        case LinkKind::Tcp: return openTcpLink(name, attrs, out);
        case LinkKind::Serial: return openSerialLink(name, attrs, out);
        case LinkKind::Vxi11: return openVxi11Link(name, attrs, out);
        case LinkKind::AdapterIntfc: return openAdapterIntfcLink(name, attrs, out);
        case LinkKind::Gpib: {
            // A board with an adapter goes through it; a malformed setting is
            // refused rather than passed over for the library.
            BoardSetting setting;
            // This receives describeBoard's own text; the tests below look at setting.text. Kind
            // alone could not show that a board is configured, since it defaults to PrologixTcp.
            std::string text;
            const ViStatus st = describeBoard(name.board, &setting, text);
            if (st < 0) return st;
            if (!setting.text.empty() && setting.kind == AdapterKind::Vxi11Gateway)
                return openVxi11Link(gatewayDevice(name, setting), attrs, out);
            if (!setting.text.empty()) return openAdapterLink(name, setting, attrs, out);
#ifdef KVISA_HAVE_GPIB
            return openGpibLink(name, attrs, out);
#else
            return VI_ERROR_LIBRARY_NFOUND;
#endif
        }
    }
    return VI_ERROR_INV_RSRC_NAME;
}

}  // namespace kvisa
