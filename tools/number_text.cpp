/*
 * Formats a double with std::to_chars into a stack buffer.
 */
#include "number_text.h"

#include <array>
#include <charconv>

namespace korvel_tool {

std::string formatReal(double value) {
    std::array<char, 64> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    // to_chars appends no NUL, so result.ptr marks the end.
    return std::string(digits.data(), result.ptr);
}

}  // namespace korvel_tool
