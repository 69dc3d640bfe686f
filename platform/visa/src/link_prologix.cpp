#include "gpib_board_setting.h"
#include "link.h"
#include "rsrc_name.h"

namespace kvisa {

ViStatus openAdapterLink(const ResourceName&, const BoardSetting&, const Attributes&, std::unique_ptr<Link>&) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus openAdapterIntfcLink(const ResourceName&, const Attributes&, std::unique_ptr<Link>&) {
    return VI_ERROR_NSUP_OPER;
}

}  // namespace kvisa
