// The rows behind the supply model's table: each quantity's public
// description with the driver calls that set and read it.
#ifndef KORVEL_QUANTITY_TABLE_H
#define KORVEL_QUANTITY_TABLE_H

#include <cstddef>

#include "korvel.h"

namespace korvel {

// No quantity has more values than the power-on settings' three.
constexpr int kMaxFields = 3;

// A setting's values once parsed: a real, or a whole number (an integer, a
// register, a switch as 0/1, a word's index), or a checked text.
struct SettingValues {
    ViReal64 real[kMaxFields] = {};
    ViInt32 whole[kMaxFields] = {};
    const char* text[kMaxFields] = {};
};

// What a reading gives: bounded text, cut when full, and its numbers.
class Reading {
public:
    static constexpr std::size_t kTextMax = 4096;
    static constexpr int kValueMax = 64;

    void append(const char* piece);
    // A piece of a reply, without the line end the supply sent with it.
    void appendReply(const char* reply);
    void appendNumber(double value);
    void appendWhole(long value);
    void value(double number) {
        if (count_ < kValueMax) values_[count_++] = number;
    }

    const char* text() const { return text_; }
    const double* values() const { return values_; }
    int count() const { return count_; }

private:
    char text_[kTextMax] = {};
    std::size_t length_ = 0;
    double values_[kValueMax] = {};
    int count_ = 0;
};

struct QuantityRow {
    KORVEL_Quantity quantity;
    // Position of the first value in the driver function (2, or 3 after a
    // header suffix), for the status of a refused value.
    int firstPosition;
    ViStatus (*set)(ViSession vi, const SettingValues& values);
    ViStatus (*get)(ViSession vi, Reading& reading);
};

const QuantityRow* quantityRows();
int quantityRowCount();
const QuantityRow* rowOf(const KORVEL_Quantity* quantity);
const QuantityRow* findRow(const char* name);

// The shortest text that reads back as the same double, C locale.
void shortestReal(double value, char* out, std::size_t size);

}  // namespace korvel

#endif
