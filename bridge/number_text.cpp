#include "number_text.h"

#include <charconv>
#include <cmath>

namespace korvelmqtt {

namespace {
// No sensible setting needs more characters; longer payloads are refused
// before any conversion looks at them.
constexpr size_t kMaxNumberText = 32;

// from_chars takes no '+', but people write "+5": accept one, not "+-5".
bool dropPlus(std::string_view& text) {
    if (text.front() != '+') return true;
    text.remove_prefix(1);
    return !text.empty() && text.front() != '-';
}
}  // namespace

std::string numberText(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : "0";
}

std::optional<double> parseReal(std::string_view text) {
    if (text.empty() || text.size() > kMaxNumberText) return std::nullopt;
    if (!dropPlus(text)) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long> parseInteger(std::string_view text) {
    if (text.empty() || text.size() > kMaxNumberText) return std::nullopt;
    if (!dropPlus(text)) return std::nullopt;
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace korvelmqtt
