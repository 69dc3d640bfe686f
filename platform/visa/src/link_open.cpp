#include "link.h"
#include "rsrc_name.h"

namespace kvisa {

ViStatus openLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out) {
    switch (name.kind) {
        case LinkKind::Tcp: return openTcpLink(name, attrs, out);
        case LinkKind::Serial: return openSerialLink(name, attrs, out);
        case LinkKind::Vxi11: return openVxi11Link(name, attrs, out);
        case LinkKind::Gpib:
#ifdef KVISA_HAVE_GPIB
            return openGpibLink(name, attrs, out);
#else
            // This build has no GPIB back end; say so rather than pretend.
            return VI_ERROR_LIBRARY_NFOUND;
#endif
    }
    return VI_ERROR_INV_RSRC_NAME;
}

}  // namespace kvisa
