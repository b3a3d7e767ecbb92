#pragma once

// What the program computes on the injection model and the maps: the standard model, the edits
// of the model chart, the vacuum buckets, the derivation of a corrected model from the petrol
// and gas maps, the estimated gas time, the cubic trend curves of the maps and the edits of the
// corrections map. The computations work on plain data; the functions at the end move that
// data between them and the user-interface state.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/gasecu/model_tables.h"
#include "core/model/conversions.h"

namespace kestro {

class TUIStateKestro;
class TVariableList;

// A point of the model (Tb, Tg in ms), of a template or of a curve (X, Y).
struct TModelXY {
    double Tb = 0;
    double Tg = 0;
};
struct TXY {
    double X = 0;
    double Y = 0;
};
bool operator==(const TModelXY& A, const TModelXY& B);

// The valid points of a model, in order (at most ModelPointCount).
using TModelChart = std::vector<TModelXY>;

// ---------------------------------------------------------------------------------------------
// Standard values

std::span<const TModelXY> StandardIdlePoints();   // (3, 4), (6, 7)
std::span<const TModelXY> StandardModelPoints();  // points 0..6; later points are left alone

enum TCorrectionPreset { cpLow, cpMedium, cpHigh };
// The 20 values of a temperature table's preset; empty for a table without presets (only the
// gas and the reducer temperature tables have them).
std::span<const int> CorrectionPresetValues(TCorrectionTable Table, TCorrectionPreset Preset);

// ---------------------------------------------------------------------------------------------
// Model edits. Each returns whether the model changed; a false one is the caller's beep.

inline constexpr double ModelEditStep = 0.1;       // ms
inline constexpr double ModelEditStepLarge = 1.0;  // with Shift
inline constexpr double ModelMinSpacing = 0.5;     // between neighbouring Tb, ms
inline constexpr double ModelTiltFactor = 1.01;
inline constexpr double ModelTiltFactorLarge = 1.1;
// The longest time a model variable can carry (a signed word of ticks); a chart top above it
// is lowered to it, so that no edit can overflow the raw field.
inline constexpr double ModelTimeLimit = 32767 / TicksPerMs;

// Up / Down: Tg(K) + Delta. An increase that would reach Top, or a decrease below 0, is ignored.
bool ModelStepTg(TModelChart& Model, int K, double Delta, double Top);
// Left / Right: Tb(K) + Delta, held ModelMinSpacing away from both neighbours. The first and the
// last point keep their Tb.
bool ModelStepTb(TModelChart& Model, int K, double Delta);
// A dragged point: Tg within 0 .. below Top, Tb as ModelStepTb allows.
bool ModelDragPoint(TModelChart& Model, int K, double Tb, double Tg, double Top);
// A point midway between K and K + 1; refused at the last point or with a full model.
bool ModelInsertPoint(TModelChart& Model, int K);
// Refused for the first and the last point.
bool ModelDeletePoint(TModelChart& Model, int K);
// Every Tg +/- step (Large: 1 ms instead of 0.1 ms), within 0 .. Top.
bool ModelMove(TModelChart& Model, bool Up, bool Large, double Top);
// Every Tg but point 0's times 1.01 or / 1.01 (Large: 1.1), within 0 .. Top.
bool ModelTilt(TModelChart& Model, bool Up, bool Large, double Top);

// The tilt shown, in percent: (a - 1) * 100 with a the slope from point 0 to point min(last, 4);
// 0 without such a slope.
double ModelTiltPercent(std::span<const TModelXY> Model);
// The move shown: Tg(0), 0 for an empty model.
double ModelMoveValue(std::span<const TModelXY> Model);
// The multiplier curve: (Tb, Tg / Tb) per point, Tg(0) where Tb is 0.
std::vector<TXY> ModelMultipliers(std::span<const TModelXY> Model);

// ---------------------------------------------------------------------------------------------
// Maps and the model derivation

// A filled map point: its petrol time, vacuum class and vacuum (bar).
struct TMapSample {
    double Tb = 0;
    int PcolClass = 0;
    double Pcol = 0;
};

// The map points of one vacuum class; an empty bucket has count 0 and takes no part in a fit.
struct TVacuumBucket {
    double Vacuum = 0;
    double MeanTb = 0;
    int Count = 0;
};
using TVacuumBuckets = std::array<TVacuumBucket, MapPointCount>;

// Buckets by vacuum class; points of a class beyond the buckets are left out.
TVacuumBuckets CalculateTemplate(std::span<const TMapSample> Points);

// The least-squares line y = Slope * x + Intercept, or nothing when the x do not vary.
struct TLine {
    double Slope = 0;
    double Intercept = 0;
    double At(double X) const { return Slope * X + Intercept; }
};
std::optional<TLine> FitLine(std::span<const TXY> Points);

inline constexpr int DeriveMinGasPoints = 4;
inline constexpr int DeriveMinModelPoints = 2;     // one segment to read gas times from
inline constexpr double DeriveVacuumReach = 0.15;  // bar either side of a gas bucket

struct TModelDerivation {
    // X: petrol time petrol running needs at a gas bucket's vacuum; Y: gas time the model gave.
    std::vector<TXY> Template;
    // Enough gas points and a model of at least two points: the template was computed.
    bool Computed = false;
    // With DoSet and Computed: the rebuilt model.
    bool Set = false;
    TModelChart Model;
};

// Chart: the model as last read from the controller (its valid points). Petrol, Gas: the filled
// points of the two base maps. Without DoSet only the template is computed.
TModelDerivation CalculateAndSetModel2(std::span<const TModelXY> Chart, std::span<const TMapSample> Petrol,
                                       std::span<const TMapSample> Gas, bool DoSet);

// The gas time the model gives for petrol time Tb, as the controller estimates it while it
// verifies its model: Tg(0) + Tb * Tg(a) / Tb(a), a the first point beyond Tb or else the last.
// Nothing for a model of fewer than two points or a divisor that is not positive.
std::optional<double> EstimatedGasTime(std::span<const TModelXY> Model, double Tb);

// ---------------------------------------------------------------------------------------------
// Trend curves

inline constexpr int TrendMinPoints = 15;
inline constexpr double TrendMinSpan = 5;  // ms of Tb
inline constexpr double TrendStep = 1;     // ms between drawn points

// Pcol = C[0] + C[1] Tb + C[2] Tb^2 + C[3] Tb^3.
struct TCubic {
    std::array<double, 4> C{};
    double At(double Tb) const { return C[0] + Tb * (C[1] + Tb * (C[2] + Tb * C[3])); }
};
struct TTrendCurve {
    TCubic Fit;
    std::vector<TXY> Points;  // from the smallest to the largest Tb, TrendStep apart
};
// The curve over Filled (the map's filled points), when at least TrendMinPoints are filled and
// the points with non-zero Tb and Pcol span TrendMinSpan; nothing when the cubic is not
// determined by them.
std::optional<TTrendCurve> TrendCurve(std::span<const TMapSample> Filled);

// ---------------------------------------------------------------------------------------------
// Corrections map edits

inline constexpr int MapCorrsValueLimit = 127;
using TMapCorrsGrid = std::array<std::array<int, MapCorrsSize>, MapCorrsSize>;  // [X][Y]
// Rows X0..X1 and columns Y0..Y1, inclusive.
struct TGridSelection {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};
// Adds Step to the selected cells, each held to +/-127; with Smoothing also to the cells just
// outside the selection on its four sides (not its corners). Returns whether a value changed.
bool MapCorrsAdd(TMapCorrsGrid& Grid, TGridSelection Selection, int Step, bool Smoothing);

// ---------------------------------------------------------------------------------------------
// The user-interface state. Each takes the atomic section itself.

// The valid leading points of the model variables of List.
TModelChart ReadModelPoints(const TVariableList& List);
// Points to the model variables of List, the later ones unused (65535); the times are held to
// 0 .. ModelTimeLimit.
void WriteModelPoints(TVariableList& List, std::span<const TModelXY> Model);
// The filled points of a base map: 0 .. LocalLast...MapPointIdx - 1.
std::vector<TMapSample> ReadMapSamples(const TVariableList& List, TMapFuel Fuel);
// The derivation on the state's chart copy and maps; with DoSet and a result, the rebuilt
// model goes into the model variables.
TModelDerivation CalculateAndSetModel2(TUIStateKestro& UI, bool DoSet);

// "Set model". The gas map was collected with the old model, so it is cleared only once the
// new model is in the controller. Too few filled gas points or too few points in the model as
// read derive nothing, and then nothing is written or cleared.
enum TSetModelResult { smrTooFewGasPoints, smrTooFewModelPoints, smrWriteFailed, smrClearFailed, smrDone };
// Writes the model and, only when that succeeded, clears the gas map.
TSetModelResult SetModelSequence(const std::function<bool()>& WriteModel, const std::function<bool()>& ClearGasMap);
// Derives the model with DoSet and runs the sequence. Done: LocalLastGasMapPointIdx := 0 and
// LocalModelManualChange cleared; a failed write or clear leaves LocalModelManualChange set, so
// that the next model write clears the gas map. With nothing derived the flags stay as they are.
// ClearGasMap also has the module read the gas map from its first block again. The callbacks
// run outside the atomic section (they take the manager's lock).
TSetModelResult SetModel(TUIStateKestro& UI, const std::function<bool()>& WriteModel,
                         const std::function<bool()>& ClearGasMap);

}  // namespace kestro
