/*
 * Two X-macro lists drive everything below: each entry of KESTRO_VEXA_VARS becomes a kv:: TVarName
 * whose text is its own identifier, and each entry of KESTRO_VEXA_STEMS becomes a kv:: TVarStem
 * for an indexed family built from a stem text, a first and last index and a suffix. The same
 * lists also fill VexaNames and VexaStems, so one added entry shows up in both places.
 * TVexaLambdaNames gathers one lambda's names, and VexaLambda hands out one of two static
 * instances, so editor code can be written once and given a lambda number.
 */
#pragma once

// The names of the Vexa function's variables that the window's code uses (kv::), and the names of
// one lambda's variables, so that one editor serves both lambdas.

#include <array>
#include <iterator>
#include <string_view>

#include "core/common/var_name.h"
#include "core/model/section_names.h"

namespace kestro {

// clang-format off
#define KESTRO_VEXA_VARS(X) \
    X(VexaConfigs1) \
    X(VexaConfigs2) \
    X(Out12vType) \
    X(PanelLambdaInput) \
    X(Out12vPin) \
    X(AnalogInput4PullUpPin) \
    X(VexaRelayPin) \
    X(OutLambda1Pin) \
    X(OutLambda2Pin) \
    X(Vexahelper1) \
    X(Lam1EmulationType) \
    X(Lam2EmulationType) \
    X(Lam1EmuRectMin) \
    X(Lam1EmuRectMax) \
    X(Lam2EmuRectMin) \
    X(Lam2EmuRectMax) \
    X(LocalPanelLambdaInputActive) \
    X(LocalLam1RectangularSelCol) \
    X(LocalLam1RectangularSelRow) \
    X(LocalLam1RectangularSelThreshold) \
    X(LocalLam2RectangularSelCol) \
    X(LocalLam2RectangularSelRow) \
    X(LocalLam2RectangularSelThreshold)

// Each entry gives the constant's name, its stem text, the first and last index, and the suffix.
// The index ranges match the counts below: inputs 1..4, outputs 1..2, curve points 0..2, table
// rows 0..3 and table columns 0..11.
#define KESTRO_VEXA_STEMS(X) \
    X(AnalogInputType, "AnalogInputType", 1, 4, "") \
    X(AnalogInputATD, "AnalogInput", 1, 4, "ATD") \
    X(RealAnalogInput, "RealAnalogInput", 1, 4, "") \
    X(RealAnalogOutput, "RealAnalogOutput", 1, 2, "") \
    X(Out12vParam, "Out12vParam", 1, 4, "") \
    X(Lam1EmuModelPointX, "Lam1EmuModelPoints_", 0, 2, "_X") \
    X(Lam1EmuModelPointY, "Lam1EmuModelPoints_", 0, 2, "_Y") \
    X(Lam2EmuModelPointX, "Lam2EmuModelPoints_", 0, 2, "_X") \
    X(Lam2EmuModelPointY, "Lam2EmuModelPoints_", 0, 2, "_Y") \
    X(Lam1EmuRectMapRange, "Lam1EmuRectMapRange_", 0, 3, "") \
    X(Lam1EmuRectRpmRange, "Lam1EmuRectRpmRange_", 0, 11, "") \
    X(Lam2EmuRectMapRange, "Lam2EmuRectMapRange_", 0, 3, "") \
    X(Lam2EmuRectRpmRange, "Lam2EmuRectRpmRange_", 0, 11, "") \
    X(Lam1EmuRectThreshold0, "Lam1EmuRectThreshold_0_", 0, 11, "") \
    X(Lam1EmuRectThreshold1, "Lam1EmuRectThreshold_1_", 0, 11, "") \
    X(Lam1EmuRectThreshold2, "Lam1EmuRectThreshold_2_", 0, 11, "") \
    X(Lam1EmuRectThreshold3, "Lam1EmuRectThreshold_3_", 0, 11, "") \
    X(Lam2EmuRectThreshold0, "Lam2EmuRectThreshold_0_", 0, 11, "") \
    X(Lam2EmuRectThreshold1, "Lam2EmuRectThreshold_1_", 0, 11, "") \
    X(Lam2EmuRectThreshold2, "Lam2EmuRectThreshold_2_", 0, 11, "") \
    X(Lam2EmuRectThreshold3, "Lam2EmuRectThreshold_3_", 0, 11, "")
// clang-format on

inline constexpr int VexaInputs = 4;
// A lambda N takes input N and output N (see VexaLambda), so only inputs 1 and 2 feed lambdas;
// inputs 3 and 4 exist only as input settings.
inline constexpr int VexaOutputs = 2;
// Also the fixed extent of the curve span in VexaLinearOutput and of the array that Curve returns;
// the point stems must keep three indices.
inline constexpr int VexaCurvePoints = 3;
// Four rows times twelve columns gives 48 thresholds per lambda, one threshold stem per row.
inline constexpr int VexaRectRows = 4;     // manifold-pressure classes
inline constexpr int VexaRectColumns = 12; // engine-speed classes

namespace kv {

// #Name turns the identifier into a string literal, so kv::Out12vType is built from the text
// "Out12vType" and the name cannot drift from the identifier.
#define KESTRO_VEXA_VAR(Name) inline constexpr TVarName Name{#Name};
// The stem text, the index range and the suffix are passed to detail::MakeStem as template
// arguments, so each stem is a compile-time constant.
#define KESTRO_VEXA_STEM(Name, Stem, First, Last, Suffix) \
    inline constexpr TVarStem Name = detail::MakeStem<Stem, First, Last, Suffix>();
// Both helper macros are undefined right after use so they do not leak into files that include
// this header.
KESTRO_VEXA_VARS(KESTRO_VEXA_VAR)
KESTRO_VEXA_STEMS(KESTRO_VEXA_STEM)
#undef KESTRO_VEXA_VAR
#undef KESTRO_VEXA_STEM

// Each list whole, for the test that holds them to the module.
#define KESTRO_VEXA_LIST(Name, ...) Name,
inline constexpr TVarName VexaNames[] = {KESTRO_VEXA_VARS(KESTRO_VEXA_LIST)};
// The variadic macro drops every argument after the name, so the stem list's extra columns do not
// reach the array.
inline constexpr TVarStem VexaStems[] = {KESTRO_VEXA_STEMS(KESTRO_VEXA_LIST)};
#undef KESTRO_VEXA_LIST

}  // namespace kv

// The variables of lambda N (1 or 2): its input, its emulation and its rectangular table.
struct TVexaLambdaNames {
    // 1 or 2: the number VexaLambda was asked for, except that any other request gets 1.
    int Lambda;
    // Indexed by the lambda's own number, so lambda 2 reads AnalogInputType(2), RealAnalogInput(2)
    // and RealAnalogOutput(2).
    TVarName InputType;
    TVarName Input;
    TVarName Output;
    TVarName EmulationType;
    TVarStem PointX, PointY;  // points 0..2
    TVarName RectMin, RectMax;
    TVarStem MapRange, RpmRange;
    std::array<TVarStem, VexaRectRows> Thresholds;  // by pressure class, indexed by speed class
    TVarName SelCol, SelRow, SelThreshold;
    // Section names from section_names.h, one for the curve editor and one for the rectangular
    // table.
    TSectionName EmulationSection, RectSection;
};

// Function-local statics are built once, on the first call, and live until the program ends, so
// the returned reference stays valid.
inline const TVexaLambdaNames& VexaLambda(int Lambda) {
    static const TVexaLambdaNames L1{1,
                                     kv::AnalogInputType(1),
                                     kv::RealAnalogInput(1),
                                     kv::RealAnalogOutput(1),
                                     kv::Lam1EmulationType,
                                     kv::Lam1EmuModelPointX,
                                     kv::Lam1EmuModelPointY,
                                     kv::Lam1EmuRectMin,
                                     kv::Lam1EmuRectMax,
                                     kv::Lam1EmuRectMapRange,
                                     kv::Lam1EmuRectRpmRange,
                                     {kv::Lam1EmuRectThreshold0, kv::Lam1EmuRectThreshold1, kv::Lam1EmuRectThreshold2,
                                      kv::Lam1EmuRectThreshold3},
                                     kv::LocalLam1RectangularSelCol,
                                     kv::LocalLam1RectangularSelRow,
                                     kv::LocalLam1RectangularSelThreshold,
                                     snVexaLam1Emulation,
                                     snVexaLam1EmuRect};
    static const TVexaLambdaNames L2{2,
                                     kv::AnalogInputType(2),
                                     kv::RealAnalogInput(2),
                                     kv::RealAnalogOutput(2),
                                     kv::Lam2EmulationType,
                                     kv::Lam2EmuModelPointX,
                                     kv::Lam2EmuModelPointY,
                                     kv::Lam2EmuRectMin,
                                     kv::Lam2EmuRectMax,
                                     kv::Lam2EmuRectMapRange,
                                     kv::Lam2EmuRectRpmRange,
                                     {kv::Lam2EmuRectThreshold0, kv::Lam2EmuRectThreshold1, kv::Lam2EmuRectThreshold2,
                                      kv::Lam2EmuRectThreshold3},
                                     kv::LocalLam2RectangularSelCol,
                                     kv::LocalLam2RectangularSelRow,
                                     kv::LocalLam2RectangularSelThreshold,
                                     snVexaLam2Emulation,
                                     snVexaLam2EmuRect};
    // Any value other than 2, including 0 or 3, gives lambda 1's names. This is the same rule that
    // RectFields and RangeChanging use.
    return Lambda == 2 ? L2 : L1;
}

}  // namespace kestro
