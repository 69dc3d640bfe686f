#ifndef QRVSIM_TEXT_ESCAPE_H
#define QRVSIM_TEXT_ESCAPE_H

#include <optional>
#include <string>
#include <string_view>

namespace qrvsim {

// One-line form of arbitrary bytes: \r, \n and \\ by name, other control and
// non-ASCII bytes as \xHH; everything else as is.
std::string escapeBytes(std::string_view raw);

// Inverse of escapeBytes (also reads \t); nullopt for a malformed escape.
std::optional<std::string> unescapeBytes(std::string_view text);

}  // namespace qrvsim

#endif
