#ifndef QRVSIM_ARGUMENTS_H
#define QRVSIM_ARGUMENTS_H

#include <string>
#include <string_view>
#include <vector>

namespace qrvsim {

// The parameters of one command, separated by commas or blanks. Each reader
// returns 0 or the SCPI error for a missing, malformed or surplus value.
class Arguments {
public:
    explicit Arguments(std::string_view params);

    size_t count() const { return tokens_.size(); }
    int expectCount(size_t n) const;
    int real(size_t index, double& out) const;
    // A number rounded to the nearest integer, as SCPI does for integer settings.
    int integer(size_t index, long& out) const;
    // 0/1 or OFF/ON; other numbers are out of range.
    int boolean(size_t index, bool& out) const;
    // A double-quoted string.
    int quoted(size_t index, std::string& out) const;
    std::string_view token(size_t index) const { return tokens_[index]; }

private:
    std::vector<std::string_view> tokens_;
};

}  // namespace qrvsim

#endif
