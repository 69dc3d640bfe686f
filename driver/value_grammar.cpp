// The one grammar of value texts. Strict on purpose: a value a person typed
// or a broker delivered is taken only when it can mean one thing, never
// through the locale, never with something glued on.
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvel.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a decimal number at the start of `text`: one optional sign,
// digits with one optional point (a digit at least), an optional exponent.
// An 'e' without exponent digits after it is no part of the number, so "1e"
// is the number 1 followed by a letter. 0 when there is none.
std::size_t numberLength(const char* text, bool allowFraction) {
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    std::size_t digits = 0;
    while (isDigit(text[i])) ++i, ++digits;
    if (allowFraction && text[i] == '.') {
        ++i;
        while (isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (allowFraction && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') ++j;
        std::size_t exponentDigits = 0;
        while (isDigit(text[j])) ++j, ++exponentDigits;
        if (exponentDigits > 0) i = j;
    }
    return i;
}

// The blanks a prompt's text may start with, as the C locale knows them.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The whole text, within the length every client holds values to.
bool wholeNumber(const char* text, bool allowFraction) {
    if (text == nullptr) return false;
    const std::size_t length = strnlen(text, KORVEL_MAX_VALUE_TEXT + 1);
    if (length == 0 || length > KORVEL_MAX_VALUE_TEXT) return false;
    return numberLength(text, allowFraction) == length;
}

// from_chars takes no '+'.
const char* withoutPlus(const char* text) { return text[0] == '+' ? text + 1 : text; }

// The number in [text, text + length), already scanned: only a finite
// double counts. Out of range both ways: "1e400" is no finite double, and
// "1e-400" would come out as a 0 nobody wrote.
bool finiteReal(const char* text, std::size_t length, double& value) {
    const char* digits = withoutPlus(text);
    double parsed = 0.0;
    const auto result = std::from_chars(digits, text + length, parsed);
    if (result.ec != std::errc() || result.ptr != text + length || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Compares `word` with the piece [begin, end) of a list, in any letter case.
bool samePiece(const char* word, const char* begin, std::size_t length) {
    return std::strlen(word) == length && strncasecmp(word, begin, length) == 0;
}

// The index of `word` in a comma-separated list, or -1.
int indexIn(const char* list, const char* word) {
    int index = 0;
    for (const char* p = list; *p != '\0'; ++index) {
        const char* comma = std::strchr(p, ',');
        const std::size_t length = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (samePiece(word, p, length)) return index;
        if (!comma) break;
        p = comma + 1;
    }
    return -1;
}

}  // namespace

extern "C" {

ViStatus KORVEL_ParseReal(ViConstString text, ViReal64* value) {
    if (value == nullptr || !wholeNumber(text, true)) return VI_ERROR_INV_PARAMETER;
    double parsed = 0.0;
    if (!finiteReal(text, std::strlen(text), parsed)) return VI_ERROR_INV_PARAMETER;
    *value = parsed;
    return VI_SUCCESS;
}

ViStatus KORVEL_ParseLeadingReal(ViConstString text, ViReal64* value, ViInt32* consumedChars) {
    if (text == nullptr || value == nullptr) return VI_ERROR_INV_PARAMETER;
    std::size_t start = 0;
    while (isBlank(text[start])) ++start;
    const std::size_t length = numberLength(text + start, true);
    double parsed = 0.0;
    if (length == 0 || start + length > INT32_MAX || !finiteReal(text + start, length, parsed))
        return VI_ERROR_INV_PARAMETER;
    *value = parsed;
    if (consumedChars != nullptr) *consumedChars = static_cast<ViInt32>(start + length);
    return VI_SUCCESS;
}

ViStatus KORVEL_ParseInteger(ViConstString text, ViInt32 min, ViInt32 max, ViInt32* value) {
    if (value == nullptr || !wholeNumber(text, false)) return VI_ERROR_INV_PARAMETER;
    const char* digits = withoutPlus(text);
    long long parsed = 0;
    const auto result = std::from_chars(digits, digits + std::strlen(digits), parsed);
    if (result.ec != std::errc() || parsed < min || parsed > max) return VI_ERROR_INV_PARAMETER;
    *value = static_cast<ViInt32>(parsed);
    return VI_SUCCESS;
}

ViStatus KORVEL_ParseSwitch(ViConstString text, ViBoolean* value) {
    if (text == nullptr || value == nullptr) return VI_ERROR_INV_PARAMETER;
    if (indexIn("on,1,true,yes", text) >= 0) {
        *value = VI_TRUE;
        return VI_SUCCESS;
    }
    if (indexIn("off,0,false,no", text) >= 0) {
        *value = VI_FALSE;
        return VI_SUCCESS;
    }
    return VI_ERROR_INV_PARAMETER;
}

ViStatus KORVEL_ParseWord(const KORVEL_Field* field, ViConstString text, ViInt32* index) {
    if (field == nullptr || text == nullptr || index == nullptr || field->words == nullptr || *text == '\0')
        return VI_ERROR_INV_PARAMETER;
    const int found = indexIn(field->words, text);
    if (found >= 0) {
        *index = found;
        return VI_SUCCESS;
    }
    // "other=word" pairs.
    for (const char* p = field->wordAliases ? field->wordAliases : ""; *p != '\0';) {
        const char* comma = std::strchr(p, ',');
        const char* end = comma ? comma : p + std::strlen(p);
        const char* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
        if (equals != nullptr && samePiece(text, p, static_cast<std::size_t>(equals - p))) {
            char word[64] = {};
            const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - equals - 1), 63);
            std::memcpy(word, equals + 1, length);
            const int aliased = indexIn(field->words, word);
            if (aliased >= 0) {
                *index = aliased;
                return VI_SUCCESS;
            }
        }
        if (!comma) break;
        p = comma + 1;
    }
    return VI_ERROR_INV_PARAMETER;
}

ViStatus KORVEL_CheckText(ViConstString text) {
    if (text == nullptr) return VI_ERROR_INV_PARAMETER;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == ';' || byte < 0x20 || byte == 0x7F) return VI_ERROR_INV_PARAMETER;
    }
    return VI_SUCCESS;
}

}  // extern "C"
