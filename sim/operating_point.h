#ifndef QRVSIM_OPERATING_POINT_H
#define QRVSIM_OPERATING_POINT_H

namespace qrvsim {

enum class Regulation {
    Off,
    ConstantVoltage,
    ConstantCurrent
};

struct OperatingPoint {
    double volts = 0.0;
    double amps = 0.0;
    Regulation regulation = Regulation::Off;
};

// Where a supply with the given settings settles on a resistive load: it holds
// the voltage while the load draws no more than the current setting, else it
// holds the current. A load of 0 ohm is a short circuit.
inline OperatingPoint operatingPoint(bool outputOn, double vset, double iset, double ohms) {
    if (!outputOn) return {};
    if (ohms <= 0.0) return {0.0, iset, Regulation::ConstantCurrent};
    double demand = vset / ohms;
    if (demand <= iset) return {vset, demand, Regulation::ConstantVoltage};
    return {iset * ohms, iset, Regulation::ConstantCurrent};
}

}  // namespace qrvsim

#endif
