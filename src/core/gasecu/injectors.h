#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestro {

// One gas injector type, the value of ConfigGasInjectors. Choosing a type writes its parameter
// set (full-open time, PWM frequency and duty) into the configuration; the automatic
// calibration starts from its offset and minimum injection time.
struct TGasInjectorType {
    std::string_view Name;
    int ParameterSet;
    std::uint16_t FullOpenTicks;  // ticks of 1/187 ms
    std::uint8_t PwmFrequency;
    std::uint8_t PwmDuty;
    double CalibrationOffsetMs;
    double MinInjectionTimeMs;
};

inline constexpr int GasInjectorTypeCount = 37;

// Indexed by type.
std::span<const TGasInjectorType> GasInjectorTypes();
// Null for a type outside the table, as a device or a settings file may report one.
const TGasInjectorType* FindGasInjectorType(int Type);

// Values of ConfigFuelType.
inline constexpr int FuelTypeLpg = 1;
inline constexpr int FuelTypeCng = 2;
// "LPG", "CNG", or "? [%d]" for any other value.
std::string FuelTypeName(int Value);

}  // namespace kestro
