/*
 * Keeps the table of gas injector types and answers lookups in it. GasInjectorTypes hands out the
 * whole table as a span, so a row's position is its type number. FindGasInjectorType gives one row
 * after checking that the number lies in 0..GasInjectorTypeCount-1, and FuelTypeName turns a fuel
 * type value into its name.
 */
#include "core/gasecu/injectors.h"

#include "core/common/format.h"

namespace kestro {

namespace {

// Rows follow the field order of TGasInjectorType: name, parameter set, full-open ticks, PWM
// frequency, PWM duty, calibration offset and minimum injection time. The array is sized by
// GasInjectorTypeCount, so a row left out of the list leaves a zero-filled row at the end, while
// one row too many does not compile. Several types share one parameter set.
const TGasInjectorType Injectors[GasInjectorTypeCount] = {
    {"Unknown", 0, 561, 63, 25, 1.1, 1.5},
    {"MATRIX (5ohms)", 13, 374, 63, 16, 0.3, 1.5},
    {"PELKO OMVL Superlight", 2, 617, 125, 38, 0.9, 2.5},
    {"VALTEK 30,37 (3ohms)", 9, 822, 125, 38, 1.7, 3.5},
    {"AG (12ohms)", 3, 9350, 0, 0, 1.1, 2.5},
    {"ZAVOLI", 1, 935, 125, 50, 1.5, 2.5},
    {"ZUMAR JET", 12, 691, 125, 25, 1.0, 2.2},
    {"MWM-FOCUS", 2, 617, 125, 38, 0.9, 2.5},
    {"TAURUS", 15, 467, 125, 24, 0.7, 2.5},
    {"ROMANO", 1, 935, 125, 50, 1.5, 2.5},
    {"ROMANO-FAST", 1, 935, 125, 50, 1.5, 2.5},
    {"MILANO (3ohms)", 1, 935, 125, 50, 1.7, 3.5},
    {"RAIL IG1,IG2 (3ohms)", 6, 953, 125, 31, 1.5, 3.5},
    {"VALTEK 30,37 (1ohm)", 11, 598, 125, 19, 0.8, 2.5},
    {"RAIL IG1,IG2 (1ohm)", 8, 654, 125, 19, 0.8, 2.5},
    {"NXGAS (3ohms)", 1, 935, 125, 50, 1.5, 2.5},
    {"NXGAS (1ohm)", 0, 561, 63, 25, 0.8, 2.5},
    {"PLANI jet", 16, 448, 125, 24, 0.8, 2.5},
    {"KEIHIN (1ohm)", 17, 561, 125, 19, 0.8, 1.5},
    {"MATRIX (3ohms)", 18, 374, 63, 16, 0.3, 1.5},
    {"KOLTEC", 0, 561, 63, 25, 1.1, 2.5},
    {"RAIL HORIZON IG3(E3)", 4, 654, 125, 38, 1.1, 2.2},
    {"RAIL HORIZON IG3(E2)", 5, 542, 125, 25, 1.1, 2.2},
    {"RAIL IG1,IG2 (2ohms)", 7, 766, 125, 23, 0.9, 2.5},
    {"VALTEK 30,37 (2ohms)", 10, 654, 125, 31, 0.9, 2.5},
    {"MATRIX (2ohms)", 14, 486, 63, 12, 0.3, 1.5},
    {"HANA (1.9ohms)", 23, 561, 125, 38, 1.1, 2.2},
    {"VALTEK TYPE34", 19, 579, 125, 38, 1.1, 2.5},
    {"ZUMAR FX", 20, 691, 125, 25, 0.8, 2.2},
    {"MATRIX HS (2ohms)", 21, 486, 114, 30, 0.8, 1.5},
    {"HANA (1.3ohms)", 22, 561, 125, 31, 1.1, 2.2},
    {"WGS", 24, 374, 125, 38, 1.2, 1.3},
    {"BARRACUDA (1.9ohms)", 25, 598, 125, 38, 1.3, 2.2},
    {"TOMASETTO IT01", 6, 953, 125, 31, 1.5, 2.5},
    {"TORELLI (3ohms)", 6, 953, 125, 31, 1.5, 2.5},
    {"TORELLI (2ohms)", 7, 766, 125, 23, 0.9, 2.5},
    {"AEB iPLUS (2ohms)", 26, 654, 125, 31, 0.9, 2.5},
};

}  // namespace

std::span<const TGasInjectorType> GasInjectorTypes() { return Injectors; }

// Type comes from outside, so a negative value or one at or past the count gives null; for example
// 37 is one past the last row, 36.
const TGasInjectorType* FindGasInjectorType(int Type) {
    if (Type < 0 || Type >= GasInjectorTypeCount) return nullptr;
    return &Injectors[Type];
}

std::string FuelTypeName(int Value) {
    switch (Value) {
        case FuelTypeLpg: return "LPG";
        case FuelTypeCng: return "CNG";
        // Any other value is shown with its number, so 0 gives "? [0]".
        default: return Format("? [%d]", {Value});
    }
}

}  // namespace kestro
