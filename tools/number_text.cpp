#include "number_text.h"

#include <strings.h>
#include <array>
#include <charconv>
#include <cmath>

namespace korvel_tool {

namespace {

// The same grammar as the MQTT bridge's, so that a text one client takes the
// other takes too: no sensible setting needs more characters.
constexpr std::size_t kMaxNumberText = 32;

// from_chars takes no '+', but people write "+5": accept one, not "+-5".
bool dropPlus(std::string_view& text) {
    if (text.front() != '+') return true;
    text.remove_prefix(1);
    return !text.empty() && text.front() != '-';
}

}  // namespace

std::string formatReal(double value) {
    std::array<char, 64> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), result.ptr);
}

std::optional<double> parseReal(std::string_view text) {
    if (text.empty() || text.size() > kMaxNumberText || !dropPlus(text)) return std::nullopt;
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long> parseInteger(std::string_view text, long lo, long hi) {
    if (text.empty() || text.size() > kMaxNumberText || !dropPlus(text)) return std::nullopt;
    long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<bool> parseSwitch(std::string_view text) {
    const std::string word(text);
    for (const char* on : {"on", "1", "true", "yes"})
        if (strcasecmp(word.c_str(), on) == 0) return true;
    for (const char* off : {"off", "0", "false", "no"})
        if (strcasecmp(word.c_str(), off) == 0) return false;
    return std::nullopt;
}

}  // namespace korvel_tool
