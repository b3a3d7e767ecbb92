#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestro {

class TVariable;

// The controllers count time in ticks of 1/187 ms.
inline constexpr double TicksPerMs = 187.0;

// Pairs of raw-to-value and value-to-raw conversions of the controllers' wire values. Times
// travel as ticks of 1/187 ms; a "Dis" pair reserves the all-ones pattern for "disabled",
// shown as 65535 (255 for a byte).
enum TConversion : std::uint8_t {
    cvNone,
    cvTicks,         // 2 bytes unsigned, ms = raw / 187, raw = round(ms * 187)
    cvTicksDis,      // as cvTicks with 0xFFFF disabled, raw = truncate(ms * 187)
    cvTicksRnd,      // 2 bytes signed, shown with two decimals, raw = truncate(ms * 187)
    cvTicksRndDis,   // as cvTicksRnd with 0xFFFF disabled
    cvMillisToSec,   // 2 bytes signed, s = raw / 1000
    cvS8,            // 1 byte signed
    cvB100,          // 1 byte unsigned, raw / 100
    cvB100Dis,       // as cvB100 with 255 disabled
    cvW100,          // 2 bytes signed, raw / 100
    cvW100Dis,       // as cvW100 with 0xFFFF disabled
    cvW2,            // 2 bytes signed, raw / 2
    cvW2Dis,         // as cvW2 with 0xFFFF disabled
    cvBx100,         // 1 byte unsigned, raw * 100
    cvMult,          // 2 bytes unsigned multiplier, 1024 = 0 %, shown as whole percent
};

// The value of raw bytes (of the width the conversion takes).
double ConversionRawToValue(TConversion Conversion, std::span<const std::uint8_t> Raw);
// Writes the raw bytes of Value; raises EVariableError (naming Name) when the value cannot be
// carried, or would land on the disabled pattern without being the disabled value itself.
void ConversionValueToRaw(TConversion Conversion, double Value, std::span<std::uint8_t> Raw, const std::string& Name);
// The raw width a conversion works on.
int ConversionWidth(TConversion Conversion);
// Installs the pair as the variable's OnRawToValue and OnValueToRaw hooks.
void InstallConversion(TVariable& Variable, TConversion Conversion);

}  // namespace kestro
