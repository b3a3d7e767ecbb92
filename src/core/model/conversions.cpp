#include "core/model/conversions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common/format.h"
#include "core/model/variable.h"

namespace kestro {

namespace {

constexpr double Disabled16 = 65535.0;
constexpr double Disabled8 = 255.0;
// The multiplier's value of 0xFFFF.
constexpr double MultMax = 6300.0;

std::int32_t Unsigned(std::span<const std::uint8_t> R) {
    return R.size() == 1 ? R[0] : (R[0] << 8) | R[1];
}

std::int32_t Signed(std::span<const std::uint8_t> R) {
    return R.size() == 1 ? static_cast<std::int8_t>(R[0]) : static_cast<std::int16_t>((R[0] << 8) | R[1]);
}

bool AllOnes(std::span<const std::uint8_t> R) {
    for (auto B : R)
        if (B != 0xFF) return false;
    return true;
}

// Truncation of a scaled time. The scaled value of a decoded tick count is not always exact in
// binary (935 / 187 * 187 may come out as 934.99999...), so a nudge away from zero keeps the
// pair lossless; it is far below anything a user can type.
double TruncTicks(double Scaled) { return std::trunc(Scaled + std::copysign(1e-7, Scaled)); }

[[noreturn]] void OutOfRange(double Value, const std::string& Name) {
    throw EVariableError(Format("Value (%g) out of range of %s", {Value, Name}));
}

void Store(double Raw, double Min, double Max, double Value, std::span<std::uint8_t> Out, const std::string& Name) {
    if (!std::isfinite(Raw) || Raw < Min || Raw > Max) OutOfRange(Value, Name);
    const auto N = static_cast<std::int32_t>(Raw);
    if (Out.size() == 1) {
        Out[0] = static_cast<std::uint8_t>(N);
    } else {
        Out[0] = static_cast<std::uint8_t>((N >> 8) & 0xFF);
        Out[1] = static_cast<std::uint8_t>(N & 0xFF);
    }
}

// A disabled pair: the disabled value itself writes all ones; any other value must not.
void StoreDisablable(double Raw, double Min, double Max, double Value, double DisabledValue,
                     std::span<std::uint8_t> Out, const std::string& Name) {
    if (Value == DisabledValue) {
        for (auto& B : Out) B = 0xFF;
        return;
    }
    Store(Raw, Min, Max, Value, Out, Name);
    if (AllOnes(Out)) OutOfRange(Value, Name);
}

}  // namespace

static void Encode(TConversion C, double V, std::span<std::uint8_t> R, const std::string& Name);

int ConversionWidth(TConversion C) {
    switch (C) {
        case cvS8:
        case cvB100:
        case cvB100Dis:
        case cvBx100:
            return 1;
        case cvNone:
            return 0;
        default:
            return 2;
    }
}

double ConversionRawToValue(TConversion C, std::span<const std::uint8_t> R) {
    switch (C) {
        case cvTicks: return Unsigned(R) / TicksPerMs;
        case cvTicksDis: return AllOnes(R) ? Disabled16 : Unsigned(R) / TicksPerMs;
        case cvTicksRnd: return Signed(R) / TicksPerMs;
        case cvTicksRndDis: return AllOnes(R) ? Disabled16 : Signed(R) / TicksPerMs;
        case cvMillisToSec: return Signed(R) / 1000.0;
        case cvS8: return Signed(R);
        case cvB100: return Unsigned(R) / 100.0;
        case cvB100Dis: return AllOnes(R) ? Disabled8 : Unsigned(R) / 100.0;
        case cvW100: return Signed(R) / 100.0;
        case cvW100Dis: return AllOnes(R) ? Disabled16 : Signed(R) / 100.0;
        case cvW2: return Signed(R) / 2.0;
        case cvW2Dis: return AllOnes(R) ? Disabled16 : Signed(R) / 2.0;
        case cvBx100: return Unsigned(R) * 100.0;
        case cvMult: return std::nearbyint(Unsigned(R) / 1024.0 * 100.0 - 100.0);
        case cvNone: break;
    }
    return 0;
}

void ConversionValueToRaw(TConversion C, double V, std::span<std::uint8_t> Out, const std::string& Name) {
    // Built aside: a refused value must leave the caller's bytes untouched.
    std::uint8_t Buffer[2] = {};
    std::span<std::uint8_t> R(Buffer, std::min<std::size_t>(Out.size(), 2));
    Encode(C, V, R, Name);
    std::copy(R.begin(), R.end(), Out.begin());
}

static void Encode(TConversion C, double V, std::span<std::uint8_t> R, const std::string& Name) {
    constexpr double S16Min = -32768, S16Max = 32767, U16Max = 65535;
    switch (C) {
        case cvTicks: return Store(std::nearbyint(V * TicksPerMs), 0, U16Max, V, R, Name);
        case cvTicksDis: return StoreDisablable(TruncTicks(V * TicksPerMs), 0, U16Max, V, Disabled16, R, Name);
        case cvTicksRnd: return Store(TruncTicks(V * TicksPerMs), S16Min, S16Max, V, R, Name);
        case cvTicksRndDis: return StoreDisablable(TruncTicks(V * TicksPerMs), S16Min, S16Max, V, Disabled16, R, Name);
        case cvMillisToSec: return Store(std::nearbyint(V * 1000), S16Min, S16Max, V, R, Name);
        case cvS8: return Store(std::nearbyint(V), -128, 127, V, R, Name);
        case cvB100: return Store(std::nearbyint(V * 100), 0, 255, V, R, Name);
        case cvB100Dis: return StoreDisablable(std::nearbyint(V * 100), 0, 255, V, Disabled8, R, Name);
        case cvW100: return Store(std::nearbyint(V * 100), S16Min, S16Max, V, R, Name);
        case cvW100Dis: return StoreDisablable(std::nearbyint(V * 100), S16Min, S16Max, V, Disabled16, R, Name);
        case cvW2: return Store(std::nearbyint(V * 2), S16Min, S16Max, V, R, Name);
        case cvW2Dis: return StoreDisablable(std::nearbyint(V * 2), S16Min, S16Max, V, Disabled16, R, Name);
        case cvBx100: return Store(std::nearbyint(V / 100), 0, 255, V, R, Name);
        case cvMult: {
            // The top whole percent also stands for the raws just below 0xFFFF, whose rounding
            // would otherwise carry it one past the end: what was read must store again.
            const double Raw = std::nearbyint((V / 100 + 1) * 1024);
            return Store(V <= MultMax ? std::min(Raw, U16Max) : Raw, 0, U16Max, V, R, Name);
        }
        case cvNone: return;
    }
}

void InstallConversion(TVariable& Variable, TConversion C) {
    if (C == cvNone) return;
    if (Variable.DataLength() != ConversionWidth(C))
        throw EVariableError(Format("Conversion of %d bytes does not fit variable %s of %d bytes",
                                    {ConversionWidth(C), Variable.Name(), Variable.DataLength()}));
    // Named hooks, so that installing the same conversion again is a no-op.
    const void* Key = reinterpret_cast<const void*>(&InstallConversion);
    // Value-to-raw first: a parameter's default is in the value, not yet in the raw bytes.
    Variable.SetOnValueToRaw(TRawValueConversion(Key, C, [C](TVariable& V, std::span<std::uint8_t> Raw) {
        ConversionValueToRaw(C, V.DoubleValue(), Raw, V.Name());
    }));
    Variable.SetOnRawToValue(TRawValueConversion(Key, C, [C](TVariable& V, std::span<std::uint8_t> Raw) {
        V.SetDoubleValue(ConversionRawToValue(C, Raw));
    }));
}

}  // namespace kestro
