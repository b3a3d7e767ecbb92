/*
 * Edits a model chart of (Tb, Tg) points, derives a new model from petrol and gas map samples,
 * fits trend cubics and edits the corrections-map grid. The derivation groups samples into vacuum
 * buckets by PcolClass. It pairs each gas bucket with the petrol time predicted at its vacuum,
 * making template points. It then extends the model to the template's reach and refits points 3
 * onward on windows of that template. The UI part indexes the needed variables in one pass and
 * wraps each read or write in TAtomicSectionGuard. SetModel runs the local derivation before
 * writing the model and then clearing the gas map through callbacks.
 */
#include "core/gasecu/model_logic.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "core/gasecu/kestro_state.h"
#include "core/model/variable.h"

namespace kestro {

namespace {

// Written to every slot past the model's last point; since it exceeds ValidTimeMax, it also ends
// ReadModelPoints' scan there.
constexpr double UnusedTime = 65535;  // a model variable past the valid points
constexpr double ValidTimeMax = 30000;

double ChartTop(double Top) { return std::min(Top, ModelTimeLimit); }

bool InModel(const TModelChart& Model, int K) { return K >= 0 && K < static_cast<int>(Model.size()); }

// The Tb that K may take: ModelMinSpacing away from both neighbours.
double LimitTb(const TModelChart& Model, int K, double Tb) {
    // Valid only for an inner point, 1..size-2, because both neighbours are read; ModelStepTb and
    // ModelDragPoint check this first.
    const auto I = static_cast<std::size_t>(K);
    return std::clamp(Tb, Model[I - 1].Tb + ModelMinSpacing, Model[I + 1].Tb - ModelMinSpacing);
}

bool SetTg(TModelXY& Point, double Tg) {
    if (Tg == Point.Tg) return false;
    Point.Tg = Tg;
    return true;
}

// Sums over x and y, as the plain least-squares formulas take them.
struct TSums {
    double N = 0, X = 0, Y = 0, XX = 0, XY = 0;
    void Add(double Xv, double Yv) {
        N += 1;
        X += Xv;
        Y += Yv;
        XX += Xv * Xv;
        XY += Xv * Yv;
    }
    // At least two distinct x make the denominator positive. For (0, 1) and (2, 5) the sums N 2, X
    // 2, Y 6, XX 4, XY 10 give slope (20 − 12) / 4 = 2 and intercept (6 − 4) / 2 = 1.
    std::optional<TLine> Line() const {
        const double Den = N * XX - X * X;
        if (!(Den > 0)) return std::nullopt;
        const double Slope = (N * XY - X * Y) / Den;
        return TLine{Slope, (Y - Slope * X) / N};
    }
};

// The vacuum line of a map's points (Tb over Pcol; flat at 0 when the vacuum does not vary) and
// its worst bucket: the non-empty one farthest from the line, bucket 0 when none is off it.
int OutlierBucket(std::span<const TMapSample> Points, const TVacuumBuckets& Buckets) {
    TSums Sums;
    for (const auto& P : Points) Sums.Add(P.Pcol, P.Tb);
    const TLine Line = Sums.Line().value_or(TLine{});
    // Only a strictly larger squared distance replaces Worst, so ties keep the lower bucket. When
    // every bucket lies on the line, bucket 0 is returned and TemplatePoints skips it.
    int Outlier = 0;
    double Worst = 0;
    for (int M = 0; M < MapPointCount; ++M) {
        const auto& B = Buckets[static_cast<std::size_t>(M)];
        if (B.Count == 0) continue;
        const double D = Line.At(B.Vacuum) - B.MeanTb;
        if (D * D > Worst) {
            Worst = D * D;
            Outlier = M;
        }
    }
    return Outlier;
}

// The model's gas time at T: on the first rising segment that ends beyond T, or else on the
// last rising segment extended. A segment whose Tb does not rise has no slope and is passed by.
std::optional<double> ModelGasTimeAt(std::span<const TModelXY> Model, double T) {
    // Last holds the line of the latest rising segment. For (0, 1), (2, 2.5), (4, 5) and T = 3,
    // the loop stops at the segment ending at 4 and gives 2.5 + 1.25 · 1 = 3.75.
    std::optional<TLine> Last;
    for (std::size_t J = 1; J < Model.size(); ++J) {
        const double Run = Model[J].Tb - Model[J - 1].Tb;
        if (!(Run > 0)) continue;
        const double U = (Model[J].Tg - Model[J - 1].Tg) / Run;
        Last = TLine{U, Model[J - 1].Tg - Model[J - 1].Tb * U};
        if (Model[J].Tb > T) break;
    }
    if (!Last) return std::nullopt;
    return Last->At(T);
}

// The template points of the gas buckets that have petrol buckets on both sides nearby.
std::vector<TXY> TemplatePoints(std::span<const TModelXY> Chart, std::span<const TMapSample> Petrol,
                                std::span<const TMapSample> Gas) {
    // Each template point pairs X, the petrol Tb the nearby petrol buckets predict at the gas
    // bucket's vacuum, with Y, the gas time the current chart gives at the gas bucket's mean Tb.
    const TVacuumBuckets PetrolBuckets = CalculateTemplate(Petrol);
    const TVacuumBuckets GasBuckets = CalculateTemplate(Gas);
    const int PetrolOutlier = OutlierBucket(Petrol, PetrolBuckets);
    const int GasOutlier = OutlierBucket(Gas, GasBuckets);
    std::vector<TXY> Template;
    for (int M = 0; M < MapPointCount; ++M) {
        const auto& G = GasBuckets[static_cast<std::size_t>(M)];
        if (M == GasOutlier || G.Count == 0) continue;
        const double P = G.Vacuum;
        TSums Sums;
        bool Below = false, Above = false;
        for (int K = 0; K < MapPointCount; ++K) {
            const auto& B = PetrolBuckets[static_cast<std::size_t>(K)];
            if (K == PetrolOutlier || B.Count == 0) continue;
            // Only petrol buckets within DeriveVacuumReach count. One strictly below P and one at
            // or above it are both required, so the petrol line is read between buckets.
            if (B.Vacuum < P - DeriveVacuumReach || B.Vacuum > P + DeriveVacuumReach) continue;
            (B.Vacuum < P ? Below : Above) = true;
            Sums.Add(B.Vacuum, B.MeanTb);
        }
        if (!Below || !Above) continue;
        const auto Needs = Sums.Line();
        const auto Y = ModelGasTimeAt(Chart, G.MeanTb);
        if (!Needs || !Y) continue;
        Template.push_back({Needs->At(P), *Y});
    }
    return Template;
}

// Tg on the segment from A to B at Tb.
double Interpolate(const TModelXY& A, const TModelXY& B, double Tb) {
    return A.Tg + (B.Tg - A.Tg) * (Tb - A.Tb) / (B.Tb - A.Tb);
}

// Moves the first point beyond the template's reach back to just inside it, or inserts a point
// there before the last one, so that the fits of the later points have a point to work on.
void ExtendModel(TModelChart& Model, const std::vector<TXY>& Template) {
    if (Template.empty() || Model.size() < 3) return;
    const double I = std::max_element(Template.begin(), Template.end(), [](const TXY& A, const TXY& B) {
                         return A.X < B.X;
                     })->X;
    if (!(I > Model[2].Tb)) return;
    const std::size_t Last = Model.size() - 1;
    for (std::size_t Q = 0; Q <= Last; ++Q) {
        const double Tb = Model[Q].Tb;
        if (I - 1.5 < Tb && Tb < I) return;
        if (!(Tb > I)) continue;
        const double NewTb = I - 0.5;
        // The new point must stay inside its segment for the model to keep rising.
        if (Q == 0 || !(NewTb > Model[Q - 1].Tb)) return;
        const TModelXY Point{NewTb, Interpolate(Model[Q - 1], Model[Q], NewTb)};
        // The last point is never replaced; a point is inserted before it instead, and only while
        // the model has room.
        if (Q < Last)
            Model[Q] = Point;
        else if (Model.size() < static_cast<std::size_t>(ModelPointCount))
            Model.insert(Model.begin() + static_cast<std::ptrdiff_t>(Q), Point);
        return;
    }
}

// The template points in the window around Tb: 0.8 Tb .. 1.2 Tb, widened by 1 ms a side up to
// eight times until it holds points on both sides of Tb.
std::optional<TLine> WindowFit(const std::vector<TXY>& Template, double Tb) {
    // A runs 0..8, so for Tb = 10 the open window grows from 8..12 to 0..20. A template point
    // exactly at Tb counts as above.
    constexpr int Attempts = 9;
    for (int A = 0; A < Attempts; ++A) {
        const double Lo = 0.8 * Tb - A, Hi = 1.2 * Tb + A;
        TSums Sums;
        bool Below = false, Above = false;
        for (const auto& T : Template) {
            if (!(T.X > Lo && T.X < Hi)) continue;
            (T.X < Tb ? Below : Above) = true;
            Sums.Add(T.X, T.Y);
        }
        if (Below && Above) return Sums.Line();
    }
    return std::nullopt;
}

TModelChart RebuildModel(std::span<const TModelXY> Chart, const std::vector<TXY>& Template) {
    TModelChart Model(Chart.begin(), Chart.end());
    ExtendModel(Model, Template);
    const std::size_t Last = Model.size() - 1;
    std::optional<std::size_t> SetPoint;
    double Before = 0;
    // Points 0..2 keep their Tg. Each later point whose window holds template points on both sides
    // is set on the fitted line, and SetPoint and Before end up describing the last such point.
    for (std::size_t Q = 3; Q <= Last; ++Q) {
        const auto Line = WindowFit(Template, Model[Q].Tb);
        if (!Line) continue;
        SetPoint = Q;
        Before = Model[Q].Tg;
        Model[Q].Tg = Line->At(Model[Q].Tb);
    }
    if (!SetPoint || *SetPoint == Last) return Model;
    // The points past the last fitted one take on its change in proportion to the rise over
    // point 0 of the same index in the model as read, even where the extension moved or inserted
    // that point: there the change, carried beyond the template's reach, comes out damped. An
    // index level with point 0 gives no proportion.
    const double Base = Chart[*SetPoint].Tg - Model[0].Tg;
    if (Base == 0) return Model;
    // If the read Tg at the last fitted index is 13 and point 0's is 1, Base is 12. A fit from 13
    // to 14.2 then gives F = 1.2 / 12 + 1 = 1.1, scaling every later Tg by 1.1.
    const double F = (Model[*SetPoint].Tg - Before) / Base + 1;
    for (std::size_t Q = *SetPoint + 1; Q <= Last; ++Q) Model[Q].Tg *= F;
    return Model;
}

// The 4 x 4 system A c = b by elimination with partial pivoting; nothing when it is singular.
std::optional<std::array<double, 4>> Solve4(std::array<std::array<double, 5>, 4> M) {
    // Each pivot row clears its column in every other row, leaving a diagonal matrix, so each
    // unknown is its row's right side over its diagonal. Tiny is an absolute threshold, which
    // TrendCurve meets by scaling its system.
    constexpr double Tiny = 1e-10;
    for (int Col = 0; Col < 4; ++Col) {
        int Pivot = Col;
        for (int R = Col + 1; R < 4; ++R)
            if (std::fabs(M[R][Col]) > std::fabs(M[Pivot][Col])) Pivot = R;
        if (!(std::fabs(M[Pivot][Col]) > Tiny)) return std::nullopt;
        std::swap(M[Col], M[Pivot]);
        for (int R = 0; R < 4; ++R) {
            if (R == Col) continue;
            const double F = M[R][Col] / M[Col][Col];
            for (int C = Col; C < 5; ++C) M[R][C] -= F * M[Col][C];
        }
    }
    std::array<double, 4> X{};
    for (int R = 0; R < 4; ++R) X[R] = M[R][4] / M[R][R];
    for (double V : X)
        if (!std::isfinite(V)) return std::nullopt;
    return X;
}

const TModelXY StandardIdle[] = {{3, 4}, {6, 7}};
const TModelXY StandardModel[] = {{0, 1.0}, {2.0, 2.5}, {4.0, 5.0}, {8, 9}, {12, 13}, {15, 16}, {25, 26}};

const int TgasPresets[3][CorrectionPointCount] = {
    {-8, -7, -6, -6, -5, -5, -4, -4, -3, -3, -2, -1, 0, 1, 1, 2, 2, 3, 4, 5},
    {-16, -15, -14, -12, -10, -9, -8, -5, -4, -2, -1, 0, 1, 1, 1, 2, 2, 3, 4, 5},
    {-15, -16, -14, -12, -10, -9, -8, -5, -4, -2, -1, 0, 0, 2, 3, 4, 6, 10, 14, 15},
};
const int TredPresets[3][CorrectionPointCount] = {
    {-6, -6, -5, -5, -4, -4, -3, -3, -2, -1, 0, 1, 1, 2, 2, 2, 3, 3, 4, 5},
    {-14, -12, -10, -9, -8, -5, -4, -2, -1, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5},
    {-14, -12, -10, -9, -8, -5, -4, -2, -1, 0, 0, 2, 3, 4, 6, 8, 10, 12, 14, 15},
};

}  // namespace

bool operator==(const TModelXY& A, const TModelXY& B) { return A.Tb == B.Tb && A.Tg == B.Tg; }

std::span<const TModelXY> StandardIdlePoints() { return StandardIdle; }
std::span<const TModelXY> StandardModelPoints() { return StandardModel; }

std::span<const int> CorrectionPresetValues(TCorrectionTable Table, TCorrectionPreset Preset) {
    // The preset indexes the rows directly, so only cpLow..cpHigh pass. Tables other than Tgas and
    // Tred have no presets and get an empty span.
    if (Preset < cpLow || Preset > cpHigh) return {};
    if (Table == ctTgas) return TgasPresets[Preset];
    if (Table == ctTred) return TredPresets[Preset];
    return {};
}

// ---------------------------------------------------------------------------------------------
// Model edits

bool ModelStepTg(TModelChart& Model, int K, double Delta, double Top) {
    if (!InModel(Model, K)) return false;
    auto& P = Model[static_cast<std::size_t>(K)];
    const double Tg = P.Tg + Delta;
    // A lowering step may start from at or above the top, but a raise must end strictly below
    // ChartTop, and a negative result is refused. A zero Delta returns false through SetTg.
    if (Tg < 0 || (Delta > 0 && Tg >= ChartTop(Top))) return false;
    return SetTg(P, Tg);
}

bool ModelStepTb(TModelChart& Model, int K, double Delta) {
    // The first and last points keep their Tb.
    if (!InModel(Model, K) || K == 0 || K == static_cast<int>(Model.size()) - 1) return false;
    auto& P = Model[static_cast<std::size_t>(K)];
    // Held at the limit, never pushed back past it by a step the other way.
    const double Tb = LimitTb(Model, K, P.Tb + Delta);
    // With a point already at its right limit, a positive step clamps to the same Tb and returns
    // false.
    if ((Delta < 0 && Tb >= P.Tb) || (Delta > 0 && Tb <= P.Tb)) return false;
    P.Tb = Tb;
    return true;
}

bool ModelDragPoint(TModelChart& Model, int K, double Tb, double Tg, double Top) {
    if (!InModel(Model, K) || !std::isfinite(Tb) || !std::isfinite(Tg)) return false;
    auto& P = Model[static_cast<std::size_t>(K)];
    const TModelXY Old = P;
    // Endpoints keep their Tb but may take a new Tg. Tb and Tg are applied independently, so an
    // out-of-range Tg still lets Tb move.
    if (K > 0 && K < static_cast<int>(Model.size()) - 1) P.Tb = LimitTb(Model, K, Tb);
    // Below the top as Up allows: an edit may approach it but not reach it.
    if (Tg >= 0 && Tg < ChartTop(Top)) P.Tg = Tg;
    return !(P == Old);
}

bool ModelInsertPoint(TModelChart& Model, int K) {
    const int N = static_cast<int>(Model.size());
    // K names the left end of a segment, 0..N-2. The midpoint of K and K + 1 goes in at K + 1
    // while fewer than ModelPointCount points exist.
    if (K < 0 || K >= N - 1 || N >= ModelPointCount) return false;
    const auto& A = Model[static_cast<std::size_t>(K)];
    const auto& B = Model[static_cast<std::size_t>(K) + 1];
    const TModelXY Mid{(A.Tb + B.Tb) / 2, (A.Tg + B.Tg) / 2};
    Model.insert(Model.begin() + K + 1, Mid);
    return true;
}

bool ModelDeletePoint(TModelChart& Model, int K) {
    // Endpoints cannot be deleted, so a two-point model loses nothing.
    if (K <= 0 || K >= static_cast<int>(Model.size()) - 1) return false;
    Model.erase(Model.begin() + K);
    return true;
}

bool ModelMove(TModelChart& Model, bool Up, bool Large, double Top) {
    const double Step = (Large ? ModelEditStepLarge : ModelEditStep) * (Up ? 1 : -1);
    bool Changed = false;
    // SetTg is evaluated before the ||, so every point is shifted even after the first change. The
    // shift is held to 0..top inclusive, unlike the single-point edits.
    for (auto& P : Model) Changed = SetTg(P, std::clamp(P.Tg + Step, 0.0, ChartTop(Top))) || Changed;
    return Changed;
}

bool ModelTilt(TModelChart& Model, bool Up, bool Large, double Top) {
    const double Factor = Large ? ModelTiltFactorLarge : ModelTiltFactor;
    bool Changed = false;
    // Point 0 keeps its Tg; every other point is multiplied or divided by the factor.
    for (std::size_t I = 1; I < Model.size(); ++I) {
        auto& P = Model[I];
        const double Tg = Up ? P.Tg * Factor : P.Tg / Factor;
        Changed = SetTg(P, std::clamp(Tg, 0.0, ChartTop(Top))) || Changed;
    }
    return Changed;
}

double ModelTiltPercent(std::span<const TModelXY> Model) {
    // This is the slope from point 0 to point 4, or to the last point if fewer exist, in percent
    // above 1. The standard model's (0, 1) and (12, 13) give 0.
    const int J = std::min(static_cast<int>(Model.size()) - 1, 4);
    if (J < 1) return 0;
    const double Run = Model[static_cast<std::size_t>(J)].Tb - Model[0].Tb;
    if (Run == 0) return 0;
    const double A = (Model[static_cast<std::size_t>(J)].Tg - Model[0].Tg) / Run;
    return (A - 1) * 100;
}

double ModelMoveValue(std::span<const TModelXY> Model) { return Model.empty() ? 0 : Model[0].Tg; }

std::vector<TXY> ModelMultipliers(std::span<const TModelXY> Model) {
    std::vector<TXY> Out;
    Out.reserve(Model.size());
    // A point at Tb 0 takes point 0's Tg instead of a quotient.
    for (const auto& P : Model) Out.push_back({P.Tb, P.Tb == 0 ? Model[0].Tg : P.Tg / P.Tb});
    return Out;
}

// ---------------------------------------------------------------------------------------------
// Maps and the model derivation

TVacuumBuckets CalculateTemplate(std::span<const TMapSample> Points) {
    TVacuumBuckets Buckets{};
    std::array<double, MapPointCount> Sums{};
    for (const auto& P : Points) {
        // Samples with a class outside 0..MapPointCount-1 are dropped. A bucket's Vacuum is the
        // Pcol of its last sample and MeanTb the average of its Tb.
        if (P.PcolClass < 0 || P.PcolClass >= MapPointCount) continue;
        const auto C = static_cast<std::size_t>(P.PcolClass);
        Buckets[C].Vacuum = P.Pcol;
        Buckets[C].Count += 1;
        Sums[C] += P.Tb;
    }
    for (std::size_t C = 0; C < Buckets.size(); ++C)
        if (Buckets[C].Count > 0) Buckets[C].MeanTb = Sums[C] / Buckets[C].Count;
    return Buckets;
}

// Nothing is returned with fewer than two distinct X.
std::optional<TLine> FitLine(std::span<const TXY> Points) {
    TSums Sums;
    for (const auto& P : Points) Sums.Add(P.X, P.Y);
    return Sums.Line();
}

TModelDerivation CalculateAndSetModel2(std::span<const TModelXY> Chart, std::span<const TMapSample> Petrol,
                                       std::span<const TMapSample> Gas, bool DoSet) {
    TModelDerivation Result;
    // A model needs a segment to read gas times from.
    if (static_cast<int>(Gas.size()) < DeriveMinGasPoints || static_cast<int>(Chart.size()) < DeriveMinModelPoints)
        return Result;
    // Points past ModelPointCount are ignored. With DoSet false only the template is computed, and
    // Model stays empty with Set false.
    if (Chart.size() > static_cast<std::size_t>(ModelPointCount)) Chart = Chart.first(ModelPointCount);
    Result.Computed = true;
    Result.Template = TemplatePoints(Chart, Petrol, Gas);
    if (!DoSet) return Result;
    Result.Model = RebuildModel(Chart, Result.Template);
    Result.Set = true;
    return Result;
}

std::optional<double> EstimatedGasTime(std::span<const TModelXY> Model, double Tb) {
    if (Model.size() < 2) return std::nullopt;
    // A is the first point beyond Tb, else the last. For the standard model and Tb 5, A is (8, 9),
    // giving 1 + 5 · 9 / 8 = 6.625.
    std::size_t A = Model.size() - 1;
    for (std::size_t I = 0; I < Model.size(); ++I) {
        if (Model[I].Tb > Tb) {
            A = I;
            break;
        }
    }
    if (!(Model[A].Tb > 0)) return std::nullopt;
    return Model[0].Tg + Tb * Model[A].Tg / Model[A].Tb;
}

// ---------------------------------------------------------------------------------------------
// Trend curves

std::optional<TTrendCurve> TrendCurve(std::span<const TMapSample> Filled) {
    if (static_cast<int>(Filled.size()) < TrendMinPoints) return std::nullopt;
    double Min = 0, Max = 0;
    bool Any = false;
    for (const auto& P : Filled) {
        // Samples with zero Tb or Pcol are skipped here and in the sums. Requiring a Tb spread of
        // TrendMinSpan also keeps Half nonzero.
        if (P.Tb == 0 || P.Pcol == 0) continue;
        Min = Any ? std::min(Min, P.Tb) : P.Tb;
        Max = Any ? std::max(Max, P.Tb) : P.Tb;
        Any = true;
    }
    if (!Any || !(Max - Min >= TrendMinSpan)) return std::nullopt;
    // Solved in z = (Tb - Mid) / Half, within -1..1, where the normal equations stay well
    // conditioned and a singular system shows as a vanishing pivot.
    const double Mid = (Min + Max) / 2, Half = (Max - Min) / 2;
    std::array<double, 7> Pow{};  // sums of z^0 .. z^6
    std::array<double, 4> Rhs{};  // sums of Pcol * z^0 .. z^3
    for (const auto& P : Filled) {
        if (P.Tb == 0 || P.Pcol == 0) continue;
        const double Z = (P.Tb - Mid) / Half;
        double Zk = 1;
        for (int K = 0; K < 7; ++K, Zk *= Z) {
            Pow[K] += Zk;
            if (K < 4) Rhs[K] += P.Pcol * Zk;
        }
    }
    std::array<std::array<double, 5>, 4> M{};
    for (int R = 0; R < 4; ++R) {
        // These are the normal equations of Pcol = d0 + d1 z + d2 z² + d3 z³, divided by the
        // sample count Pow[0] so every entry is an average.
        for (int C = 0; C < 4; ++C) M[R][C] = Pow[R + C] / Pow[0];
        M[R][4] = Rhs[R] / Pow[0];
    }
    const auto D = Solve4(M);
    if (!D) return std::nullopt;
    // Back to powers of Tb: z^k = sum over i of binom(k, i) Tb^i (-Mid)^(k-i) / Half^k.
    TTrendCurve Curve;
    const int Binom[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    for (int K = 0; K < 4; ++K) {
        const double Scale = (*D)[K] / std::pow(Half, K);
        // The z term, for instance, adds d1 / Half to the Tb coefficient and −d1 · Mid / Half to
        // the constant.
        for (int I = 0; I <= K; ++I) Curve.Fit.C[I] += Scale * Binom[K][I] * std::pow(-Mid, K - I);
    }
    // The 1e-9 keeps Max as the last point when repeated addition of TrendStep lands just past it.
    for (double Tb = Min; Tb <= Max + 1e-9; Tb += TrendStep) Curve.Points.push_back({Tb, Curve.Fit.At(Tb)});
    return Curve;
}

// ---------------------------------------------------------------------------------------------
// Corrections map edits

bool MapCorrsAdd(TMapCorrsGrid& Grid, TGridSelection S, int Step, bool Smoothing) {
    const int Last = MapCorrsSize - 1;
    // Corners are clamped into the grid and ordered, so a selection dragged in either direction
    // covers the same cells.
    S.X0 = std::clamp(S.X0, 0, Last);
    S.X1 = std::clamp(S.X1, 0, Last);
    S.Y0 = std::clamp(S.Y0, 0, Last);
    S.Y1 = std::clamp(S.Y1, 0, Last);
    if (S.X0 > S.X1) std::swap(S.X0, S.X1);
    if (S.Y0 > S.Y1) std::swap(S.Y0, S.Y1);
    bool Changed = false;
    auto Add = [&](int X, int Y) {
        if (X < 0 || X > Last || Y < 0 || Y > Last) return;
        int& V = Grid[static_cast<std::size_t>(X)][static_cast<std::size_t>(Y)];
        // Each cell stays within ±MapCorrsValueLimit, and Changed records whether any cell
        // actually moved.
        const int New = std::clamp(V + Step, -MapCorrsValueLimit, MapCorrsValueLimit);
        Changed = Changed || New != V;
        V = New;
    };
    for (int X = S.X0; X <= S.X1; ++X)
        for (int Y = S.Y0; Y <= S.Y1; ++Y) Add(X, Y);
    // Smoothing gives the full step to the row or column just outside each side, but not to the
    // diagonal corners. Add skips cells off the grid.
    if (Smoothing) {
        for (int X = S.X0; X <= S.X1; ++X) {
            Add(X, S.Y0 - 1);
            Add(X, S.Y1 + 1);
        }
        for (int Y = S.Y0; Y <= S.Y1; ++Y) {
            Add(S.X0 - 1, Y);
            Add(S.X1 + 1, Y);
        }
    }
    return Changed;
}

// ---------------------------------------------------------------------------------------------
// The user-interface state

namespace {

// The variables the model computations read and write, found in one pass over a list: looking
// each of them up by name would scan the whole state hundreds of times.
struct TModelVars {
    enum TKind { vkModelTb, vkModelTg, vkMapTb, vkMapClass, vkMapPcol, vkFilled };
    struct TSlot {
        TKind Kind;
        int Fuel;
        int Index;
    };
    std::array<TVariable*, ModelPointCount> Tb{}, Tg{};
    std::array<std::array<TVariable*, MapPointCount>, 2> MapTb{}, MapClass{}, MapPcol{};
    std::array<TVariable*, 2> Filled{};

    static const std::unordered_map<std::string, TSlot>& Slots() {
        // Built on first use and shared afterwards; each name maps to its kind, fuel and index.
        static const auto Map = [] {
            std::unordered_map<std::string, TSlot> M;
            for (int I = 0; I < ModelPointCount; ++I) {
                M[ModelPointName(I) + "Tb"] = {vkModelTb, 0, I};
                M[ModelPointName(I) + "Tg"] = {vkModelTg, 0, I};
            }
            for (TMapFuel Fuel : {mfPetrol, mfGas}) {
                for (int I = 0; I < MapPointCount; ++I) {
                    M[MapPointName(Fuel, I) + "Tb"] = {vkMapTb, Fuel, I};
                    M[MapPointName(Fuel, I) + "PcolClass"] = {vkMapClass, Fuel, I};
                    M[MapPointName(Fuel, I) + "LocalPcol"] = {vkMapPcol, Fuel, I};
                }
            }
            M["LocalLastPetrolMapPointIdx"] = {vkFilled, mfPetrol, 0};
            M["LocalLastGasMapPointIdx"] = {vkFilled, mfGas, 0};
            return M;
        }();
        return Map;
    }

    explicit TModelVars(const TVariableList& List) {
        const auto& Map = Slots();
        for (int V = 0; V < List.VariableCount(); ++V) {
            TVariable* Var = List.Variables(V);
            const auto It = Map.find(Var->Name());
            if (It == Map.end()) continue;
            const auto [Kind, Fuel, I] = It->second;
            const auto F = static_cast<std::size_t>(Fuel);
            const auto N = static_cast<std::size_t>(I);
            // The last of a name wins, as a lookup by name finds it.
            switch (Kind) {
                case vkModelTb: Tb[N] = Var; break;
                case vkModelTg: Tg[N] = Var; break;
                case vkMapTb: MapTb[F][N] = Var; break;
                case vkMapClass: MapClass[F][N] = Var; break;
                case vkMapPcol: MapPcol[F][N] = Var; break;
                case vkFilled: Filled[F] = Var; break;
            }
        }
    }

    // A missing variable surfaces only when it is used, as an EVariableError naming it.
    static TVariable& Require(TVariable* V, const std::string& Name) {
        if (!V) throw EVariableError("Variable \"" + Name + "\" is missing from the state");
        return *V;
    }
    TVariable& ModelTb(int I) const { return Require(Tb[static_cast<std::size_t>(I)], ModelPointName(I) + "Tb"); }
    TVariable& ModelTg(int I) const { return Require(Tg[static_cast<std::size_t>(I)], ModelPointName(I) + "Tg"); }
};

TModelChart ReadModelPoints(const TModelVars& Vars) {
    TModelChart Model;
    for (int I = 0; I < ModelPointCount; ++I) {
        const double Tb = Vars.ModelTb(I).DoubleValue();
        const double Tg = Vars.ModelTg(I).DoubleValue();
        // Reading stops at the first point outside 0..ValidTimeMax, such as an UnusedTime slot, so
        // the model is the leading run of valid points.
        if (!(Tb >= 0 && Tb <= ValidTimeMax && Tg >= 0 && Tg <= ValidTimeMax)) break;
        Model.push_back({Tb, Tg});
    }
    return Model;
}

void WriteModelPoints(const TModelVars& Vars, std::span<const TModelXY> Model) {
    // Every slot is written: model points clamped into 0..ModelTimeLimit, with non-finite values
    // as 0, and the rest as UnusedTime.
    auto Held = [](double V) { return std::isfinite(V) ? std::clamp(V, 0.0, ModelTimeLimit) : 0.0; };
    for (int I = 0; I < ModelPointCount; ++I) {
        const bool Used = I < static_cast<int>(Model.size());
        const auto& P = Used ? Model[static_cast<std::size_t>(I)] : TModelXY{};
        Vars.ModelTb(I).SetDoubleValue(Used ? Held(P.Tb) : UnusedTime);
        Vars.ModelTg(I).SetDoubleValue(Used ? Held(P.Tg) : UnusedTime);
    }
}

std::vector<TMapSample> ReadMapSamples(const TModelVars& Vars, TMapFuel Fuel) {
    const auto F = static_cast<std::size_t>(Fuel);
    const char* Name = Fuel == mfPetrol ? "LocalLastPetrolMapPointIdx" : "LocalLastGasMapPointIdx";
    // The counter, held to 0..MapPointCount, gives how many leading points are read. Tb and
    // PcolClass must exist, and a missing LocalPcol reads as 0.
    const int N = std::clamp(TModelVars::Require(Vars.Filled[F], Name).IntValue(), 0, MapPointCount);
    std::vector<TMapSample> Samples;
    Samples.reserve(static_cast<std::size_t>(N));
    for (int I = 0; I < N; ++I) {
        const auto P = static_cast<std::size_t>(I);
        const auto& Tb = TModelVars::Require(Vars.MapTb[F][P], MapPointName(Fuel, I) + "Tb");
        const auto& Class = TModelVars::Require(Vars.MapClass[F][P], MapPointName(Fuel, I) + "PcolClass");
        const TVariable* Pcol = Vars.MapPcol[F][P];
        Samples.push_back({Tb.DoubleValue(), Class.IntValue(), Pcol ? Pcol->DoubleValue() : 0});
    }
    return Samples;
}

}  // namespace

TModelChart ReadModelPoints(const TVariableList& List) {
    // Each public wrapper indexes the list once and works under TAtomicSectionGuard.
    TAtomicSectionGuard Guard;
    return ReadModelPoints(TModelVars(List));
}

void WriteModelPoints(TVariableList& List, std::span<const TModelXY> Model) {
    TAtomicSectionGuard Guard;
    WriteModelPoints(TModelVars(List), Model);
}

std::vector<TMapSample> ReadMapSamples(const TVariableList& List, TMapFuel Fuel) {
    TAtomicSectionGuard Guard;
    return ReadMapSamples(TModelVars(List), Fuel);
}

TModelDerivation CalculateAndSetModel2(TUIStateKestro& UI, bool DoSet) {
    TAtomicSectionGuard Guard;
    TModelChart Chart;
    // The chart takes points 0..OriginalModelLastIdx from ChartModelPoint, at most ModelPointCount
    // of them.
    for (int I = 0; I <= UI.OriginalModelLastIdx() && I < ModelPointCount; ++I) {
        const auto [Tb, Tg] = UI.ChartModelPoint(I);
        Chart.push_back({Tb, Tg});
    }
    const TModelVars Vars(UI);
    TModelDerivation Result =
        CalculateAndSetModel2(Chart, ReadMapSamples(Vars, mfPetrol), ReadMapSamples(Vars, mfGas), DoSet);
    // The model variables are written only when a model was set.
    if (Result.Set) WriteModelPoints(Vars, Result.Model);
    return Result;
}

TSetModelResult SetModelSequence(const std::function<bool()>& WriteModel, const std::function<bool()>& ClearGasMap) {
    // The gas map is cleared only after the model write succeeds, and the first failure decides
    // the result.
    if (!WriteModel()) return smrWriteFailed;
    if (!ClearGasMap()) return smrClearFailed;
    return smrDone;
}

TSetModelResult SetModel(TUIStateKestro& UI, const std::function<bool()>& WriteModel,
                         const std::function<bool()>& ClearGasMap) {
    {
        // The maps are kept when nothing can be derived from them yet.
        TAtomicSectionGuard Guard;
        // When nothing is set, the result names the input that fell short, checking gas samples
        // first, and neither callback runs.
        if (!CalculateAndSetModel2(UI, true).Set) {
            const bool FewGas = static_cast<int>(ReadMapSamples(UI, mfGas).size()) < DeriveMinGasPoints;
            return FewGas ? smrTooFewGasPoints : smrTooFewModelPoints;
        }
    }
    // The device callbacks run outside the atomic section.
    const TSetModelResult Result = SetModelSequence(WriteModel, ClearGasMap);
    TAtomicSectionGuard Guard;
    // Success resets the gas map's local counter and the manual-change flag; any failure sets the
    // flag.
    if (Result == smrDone) {
        UI.Var("LocalLastGasMapPointIdx").SetIntValue(0);
        UI.Var("LocalModelManualChange").SetIntValue(0);
    } else {
        UI.Var("LocalModelManualChange").SetIntValue(1);
    }
    return Result;
}

}  // namespace kestro
