// The resource-name parser on arbitrary text. A name it accepts must come
// back the same from its own canonical form, and every field must be in the
// range the links rely on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rsrc_name.h"

using kvisa::LinkKind;
using kvisa::ResourceName;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same(const ResourceName& a, const ResourceName& b) {
    return a.kind == b.kind && a.board == b.board && a.host == b.host && a.numericHost == b.numericHost &&
           a.port == b.port && a.asrlNumber == b.asrlNumber && a.devicePath == b.devicePath &&
           a.gpibPrimary == b.gpibPrimary && a.adapterOnSerial == b.adapterOnSerial &&
           a.gpibSecondary == b.gpibSecondary && a.vxiDevice == b.vxiDevice && a.canonical == b.canonical;
}

void checkFields(const ResourceName& r) {
    check(!r.canonical.empty() && r.canonical.size() <= 240);
    switch (r.kind) {
        case LinkKind::Tcp:
            check(r.port >= 1 && r.port <= 65535);
            check(!r.host.empty());
            for (char c : r.host) check(!(c >= 'A' && c <= 'Z'));
            break;
        case LinkKind::Serial:
            check((r.asrlNumber >= 1) != !r.devicePath.empty());
            if (!r.devicePath.empty()) {
                check(r.devicePath.front() == '/');
                check(r.devicePath.find("/../") == std::string::npos);
                check(r.devicePath.size() < 3 || r.devicePath.compare(r.devicePath.size() - 3, 3, "/..") != 0);
            }
            break;
        case LinkKind::AdapterIntfc:
            check(r.adapterOnSerial ? r.devicePath.front() == '/' : (r.port >= 1 && r.port <= 65535));
            break;
        case LinkKind::Vxi11:
            check(!r.host.empty());
            for (char c : r.host) check(!(c >= 'A' && c <= 'Z'));
            check(r.vxiDevice.rfind("inst", 0) == 0 || r.vxiDevice.rfind("gpib", 0) == 0 ||
                  r.vxiDevice.rfind("hpib", 0) == 0);
            for (char c : r.vxiDevice) check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',');
            break;
        case LinkKind::Gpib:
            check(r.gpibPrimary <= 30);
            check(r.gpibSecondary >= -1 && r.gpibSecondary <= 30);
            break;
    }
    for (char c : r.canonical) check(c > 0x20 && c < 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    ResourceName parsed;
    parsed.host = "untouched";
    if (kvisa::parseResourceName(text.c_str(), parsed) != VI_SUCCESS) {
        // A refusal leaves the output alone.
        check(parsed.host == "untouched" && parsed.canonical.empty());
        return 0;
    }
    checkFields(parsed);

    // The canonical form names the same resource and is its own canonical form.
    ResourceName again;
    check(kvisa::parseResourceName(parsed.canonical.c_str(), again) == VI_SUCCESS);
    check(same(parsed, again));

    // Letter case of the prefix and class word does not matter.
    std::string upper = text.substr(0, std::strlen(text.c_str()));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (parsed.kind != LinkKind::Serial || parsed.devicePath.empty()) {
        ResourceName shouted;
        check(kvisa::parseResourceName(upper.c_str(), shouted) == VI_SUCCESS);
        check(same(parsed, shouted));
    }
    return 0;
}
