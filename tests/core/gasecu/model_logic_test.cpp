/*
 * Tests the derivation of the gas model from petrol and gas map samples, the edits a user makes to
 * the model chart, and the order in which "Set model" writes and clears. The first tests call pure
 * functions on plain vectors and compare them with fixture data from an included file, hand-worked
 * numbers or exact limits. The fixture class at the end builds device and UI state, fills the
 * map-point variables and runs CalculateAndSetModel2 and SetModel through those variables. A
 * successful SetModel leaves the manual-change flag and the last gas index at 0, while a failed
 * write or clear leaves both set.
 */
#include "core/gasecu/model_logic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/gasecu/kestro_state.h"
#include "core/gasecu/model_blocks.h"

namespace kestro {
namespace {

// One derivation fixture: the chart and map samples fed in, and the Computed flag, template and
// model expected back. Only the included data file fills these.
struct TFitCase {
    const char* Name;
    std::vector<TModelXY> Chart;
    std::vector<TMapSample> Petrol, Gas;
    // False means no model is expected; the comparison loop then checks the template only.
    bool Computed;
    std::vector<TXY> Template;
    std::vector<TModelXY> Model;
};
// One trend fixture: C holds the cubic's coefficients lowest power first, as the Horner sum in
// MatchTheNumPyCubics reads them. MinTb and MaxTb bound where the curve is sampled.
struct TTrendCase {
    const char* Name;
    std::vector<TMapSample> Points;
    std::array<double, 4> C;
    double MinTb, MaxTb;
};
#include "data/model_fits.inc"

// The fixtures come from NumPy's SVD-based fits, this code sums: they agree to rounding.
constexpr double Tol = 1e-9;

// Returns a mutable copy of the standard chart, so that tests can edit it or store it.
TModelChart Standard() { return {StandardModelPoints().begin(), StandardModelPoints().end()}; }

// Searches by name and throws when none matches, so a renamed fixture fails the test instead of
// yielding a bad reference.
const TFitCase& FitCase(std::string_view Name) {
    for (const auto& C : FitCases)
        if (C.Name == Name) return C;
    throw std::runtime_error("no fixture " + std::string(Name));
}

// Runs each fixture twice, with and without DoSet. The template must not depend on DoSet, and Set
// must be true exactly when the model was computed.
TEST(ModelDerivation, MatchesTheNumPyFits) {
    for (const auto& C : FitCases) {
        SCOPED_TRACE(C.Name);
        const auto Shown = CalculateAndSetModel2(C.Chart, C.Petrol, C.Gas, false);
        const auto Set = CalculateAndSetModel2(C.Chart, C.Petrol, C.Gas, true);
        EXPECT_EQ(Shown.Computed, C.Computed);
        EXPECT_FALSE(Shown.Set) << "without DoSet the model stays";
        EXPECT_EQ(Set.Set, C.Computed);
        ASSERT_EQ(Set.Template.size(), C.Template.size());
        ASSERT_EQ(Shown.Template.size(), C.Template.size());
        for (std::size_t I = 0; I < C.Template.size(); ++I) {
            EXPECT_NEAR(Set.Template[I].X, C.Template[I].X, Tol) << I;
            EXPECT_NEAR(Set.Template[I].Y, C.Template[I].Y, Tol) << I;
            // Exact equality on purpose: both calls derive the template from the same inputs, so
            // any drift means DoSet altered the template.
            EXPECT_EQ(Shown.Template[I].X, Set.Template[I].X) << I;
        }
        // A fixture that computes no model has nothing further to check.
        if (!C.Computed) continue;
        ASSERT_EQ(Set.Model.size(), C.Model.size());
        for (std::size_t I = 0; I < C.Model.size(); ++I) {
            EXPECT_NEAR(Set.Model[I].Tb, C.Model[I].Tb, Tol) << I;
            EXPECT_NEAR(Set.Model[I].Tg, C.Model[I].Tg, Tol) << I;
            // EXPECT_NEAR already fails on NaN, but this also rejects a non-finite time that the
            // fixture itself recorded.
            EXPECT_TRUE(std::isfinite(Set.Model[I].Tg)) << I;
        }
    }
}

// What each fixture is there to show, so that a regenerated fixture cannot lose it silently.
TEST(ModelDerivation, FixturesCoverTheirCases) {
    const auto& Find = FitCase;
    EXPECT_TRUE(Find("fewer than four gas points").Template.empty());
    EXPECT_FALSE(Find("one point model").Computed);
    EXPECT_FALSE(Find("empty model").Computed);
    EXPECT_TRUE(Find("empty maps").Template.empty()) << "empty buckets give no template point";
    // Empty maps must leave the model exactly as the chart passed in.
    EXPECT_EQ(Find("empty maps").Model, Find("empty maps").Chart);
    EXPECT_LT(Find("no petrol below").Template.size(), Find("exact linear").Template.size());
    // On exact lines (petrol Tb = 1 + 8 P, gas Tb = 0.5 + 7 P) a template point is the model's
    // gas time at the gas Tb of the vacuum its petrol time belongs to.
    const TModelChart Model = Standard();
    // The reference inverts the petrol line, P = (X - 1) / 8, then takes the gas Tb at that P. X =
    // 5, for example, gives P = 0.5 and a gas Tb of 4, and Y must equal the model's Tg
    // interpolated at Tb 4.
    for (const auto& T : Find("exact linear").Template) {
        const double GasTb = 0.5 + 7 * (T.X - 1) / 8;
        // J stops at the first point whose Tb passes GasTb, but never after the last point. A
        // GasTb beyond the chart is therefore extrapolated along the final segment.
        std::size_t J = 1;
        while (J + 1 < Model.size() && Model[J].Tb <= GasTb) ++J;
        const auto &A = Model[J - 1], &B = Model[J];
        EXPECT_NEAR(T.Y, A.Tg + (B.Tg - A.Tg) * (GasTb - A.Tb) / (B.Tb - A.Tb), Tol) << T.X;
    }
    const auto& Flat = Find("flat model");
    // Every Tg stays at 5.0, which proves that a zero rise was not used as a divisor.
    for (const auto& P : Flat.Model) EXPECT_NEAR(P.Tg, 5.0, Tol) << "no scaling by 0 / 0";
    EXPECT_EQ(Find("noisy maps").Model.size(), Find("noisy maps").Chart.size() + 1) << "extension inserts";
    const auto& Moves = Find("extension moves");
    EXPECT_EQ(Moves.Model.size(), Moves.Chart.size());
    // Point 4 keeps its index but changes Tb: here the extension moved a point instead of
    // inserting one.
    EXPECT_NE(Moves.Model[4].Tb, Moves.Chart[4].Tb);
}

// Worked by hand on two fixtures whose template lies exactly on a line, Y = 0.9 X + 1 and
// 1.1 X + 1 up to X = 20, over models on Tg = Tb + 1 from Tb = 4: each fitted point takes the
// line's value at its Tb, and the points past the last fitted one, a, are multiplied by
// f = (Tg_new(a) - d) / (Tg_copy(a) - Tg(0)) + 1, d being a's time before its fit. Here a is the
// point the extension moved or inserted, d = 20.5 at 19.5 ms but Tg_copy(a) = 26; a's own rise,
// d - Tg(0), would give f = 0.9 and 1.1 and last points of 36.9 and 28.6 ms.
TEST(ModelDerivation, PointsPastTheLastFitFollowTheModelAsRead) {
    // Want is the whole model expected after the fit, including the scaled points past the last
    // fitted one.
    struct TCase {
        const char* Name;
        TModelChart Want;
    } Cases[] = {
        // (25, 26) moved to (19.5, 20.5), then fitted to 18.55: f = -1.95 / 25 + 1 = 0.922.
        {"last fitted point moved", {{0, 1}, {2, 2.5}, {4, 5}, {8, 8.2}, {12, 11.8}, {19.5, 18.55}, {40, 37.802}}},
        // (19.5, 20.5) inserted before (25, 26), the chart copy's point of its index, then fitted
        // to 22.45: f = 1.95 / 25 + 1 = 1.078.
        {"last fitted point inserted",
         {{0, 1}, {2, 2.5}, {4, 5}, {8, 9.8}, {12, 14.2}, {15, 17.5}, {19.5, 22.45}, {25, 28.028}}},
    };
    // Both the derived model and the NumPy fixture are held to the hand values, so an error on
    // either side shows.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TFitCase& Fixture = FitCase(C.Name);
        const auto Got = CalculateAndSetModel2(Fixture.Chart, Fixture.Petrol, Fixture.Gas, true);
        ASSERT_EQ(Got.Model.size(), C.Want.size());
        ASSERT_EQ(Fixture.Model.size(), C.Want.size());
        for (std::size_t I = 0; I < C.Want.size(); ++I) {
            EXPECT_NEAR(Got.Model[I].Tb, C.Want[I].Tb, Tol) << I;
            EXPECT_NEAR(Got.Model[I].Tg, C.Want[I].Tg, Tol) << I;
            EXPECT_NEAR(Fixture.Model[I].Tg, C.Want[I].Tg, Tol) << "NumPy, " << I;
        }
    }
}

// Charts whose Tb does not rise, or that hold more than ModelPointCount points, must still give
// finite values and a model no longer than ModelPointCount. The gas map also carries an
// out-of-line sample (9 ms at class 2) and class 99 with vacuum 9.
TEST(ModelDerivation, GuardsOfTheFaultyInputs) {
    const std::vector<TMapSample> Petrol = {{3, 0, 0.2}, {3.5, 1, 0.25}, {4, 2, 0.3}, {4.5, 3, 0.35}, {5, 4, 0.4}};
    const std::vector<TMapSample> Gas = {{3.2, 1, 0.25}, {3.7, 2, 0.3}, {4.2, 3, 0.35}, {9, 2, 0.3}, {3, 99, 9}};
    struct TCase {
        const char* Name;
        TModelChart Chart;
    } Cases[] = {
        {"all Tb equal", {{4, 1}, {4, 5}, {4, 9}}},
        {"falling Tb", {{8, 1}, {4, 5}, {0, 9}}},
        {"Tb equal at the start", {{0, 1}, {0, 2}, {10, 12}}},
        {"full model", TModelChart(ModelPointCount + 3, TModelXY{1, 1})},
    };
    for (const auto& C : Cases) {
        const auto R = CalculateAndSetModel2(C.Chart, Petrol, Gas, true);
        for (const auto& T : R.Template) EXPECT_TRUE(std::isfinite(T.X) && std::isfinite(T.Y)) << C.Name;
        // The "full model" case starts three points over the limit, so this checks that the result
        // is cut down to size.
        EXPECT_LE(R.Model.size(), static_cast<std::size_t>(ModelPointCount)) << C.Name;
        for (const auto& P : R.Model) EXPECT_TRUE(std::isfinite(P.Tb) && std::isfinite(P.Tg)) << C.Name;
    }
}

// Samples are grouped by their integer vacuum class. Class 3 receives 2 and 4 ms, giving a mean of
// 3, while classes 80 and -1 are dropped and 79 is kept.
TEST(ModelDerivation, BucketsByVacuumClass) {
    const std::vector<TMapSample> Points = {{2, 3, 0.3}, {4, 3, 0.3}, {7, 79, 1.9}, {5, 80, 2.0}, {5, -1, 0}};
    const auto B = CalculateTemplate(Points);
    EXPECT_EQ(B[3].Count, 2);
    EXPECT_DOUBLE_EQ(B[3].MeanTb, 3);
    EXPECT_DOUBLE_EQ(B[3].Vacuum, 0.3);
    EXPECT_EQ(B[79].Count, 1);
    int Total = 0;
    for (const auto& Bucket : B) Total += Bucket.Count;
    EXPECT_EQ(Total, 3) << "classes outside the buckets are left out";
    // Two points with the same X give no line: the slope would need a zero X spread as its
    // divisor.
    EXPECT_FALSE(FitLine(std::vector<TXY>{{1, 2}, {1, 3}}).has_value());
}

// Each fixture must yield a curve that matches the NumPy cubic on a 0.5 ms grid over [MinTb,
// MaxTb]. The drawn points start at MinTb and number floor(MaxTb - MinTb) + 1.
TEST(TrendCurves, MatchTheNumPyCubics) {
    for (const auto& C : TrendCases) {
        SCOPED_TRACE(C.Name);
        const auto Curve = TrendCurve(C.Points);
        ASSERT_TRUE(Curve.has_value());
        // Compared where it is drawn: the coefficients of a cubic are themselves ill-conditioned.
        for (double Tb = C.MinTb; Tb <= C.MaxTb; Tb += 0.5) {
            // Horner form of C0 + C1 Tb + C2 Tb^2 + C3 Tb^3.
            const double Want = C.C[0] + Tb * (C.C[1] + Tb * (C.C[2] + Tb * C.C[3]));
            EXPECT_NEAR(Curve->Fit.At(Tb), Want, 1e-7) << Tb;
        }
        ASSERT_FALSE(Curve->Points.empty());
        EXPECT_DOUBLE_EQ(Curve->Points.front().X, C.MinTb);
        // A span of 11.5 ms, for example, must give 12 drawn points.
        EXPECT_EQ(Curve->Points.size(), static_cast<std::size_t>(std::floor(C.MaxTb - C.MinTb)) + 1);
        EXPECT_LE(Curve->Points.back().X, C.MaxTb + 1e-9);
    }
}

TEST(TrendCurves, OmittedWhenNotDetermined) {
    auto Map = [](int N, auto TbOf) {
        std::vector<TMapSample> Points;
        for (int I = 0; I < N; ++I) Points.push_back({TbOf(I), I, 0.2 + 0.05 * I});
        return Points;
    };
    // The refused cases: 14 points are too few, 20 points spread over only 3.8 ms, three distinct
    // Tb values cannot fix four coefficients, and all Tb are zero.
    struct TCase {
        const char* Name;
        std::vector<TMapSample> Points;
    } Cases[] = {
        {"14 points", Map(14, [](int I) { return 2.0 + I; })},
        {"span under 5 ms", Map(20, [](int I) { return 2.0 + 0.2 * I; })},
        {"three distinct Tb", Map(20, [](int I) { return 2.0 + 4 * (I % 3); })},
        {"all Tb zero", Map(20, [](int) { return 0.0; })},
    };
    for (const auto& C : Cases) EXPECT_FALSE(TrendCurve(C.Points).has_value()) << C.Name;
    // Twenty samples at Tb 2, 6, 10 and 14 give four distinct values and a 12 ms span, enough for
    // a curve.
    EXPECT_TRUE(TrendCurve(Map(20, [](int I) { return 2.0 + 4 * (I % 4); })).has_value()) << "four Tb suffice";
}

// Each edit from the same starting model, with what it must leave.
TEST(ModelEdits, Rules) {
    // Upper Tg limit handed to the edits that take one.
    const double Top = 40;
    // The last Tg of 39.95 sits 0.05 below Top, so a step up of 0.1 is refused while a whole-model
    // move clamps to 40.
    const TModelChart Start = {{0, 1}, {2, 2.5}, {4, 5}, {8, 9}, {12, 39.95}};
    TModelChart Full;
    // ModelPointCount points spaced 2 ms apart, so the chart has no room left for an insert.
    for (int I = 0; I < ModelPointCount; ++I) Full.push_back({2.0 * I, 2.0 * I + 1});
    // Worked cases: an insert between (2, 2.5) and (4, 5) lands at the midpoint (3, 3.75). Point 2
    // stepped by -5 stops at 2.5, 0.5 ms right of its neighbour at 2. A drag of point 3 to Tb 30
    // stops at 11.5, 0.5 ms before 12. The first and last points never move sideways. A Tg pushed
    // above Top or below 0 is refused, while whole-model moves and tilts clamp.
    struct TCase {
        const char* Name;
        TModelChart Model;
        std::function<bool(TModelChart&)> Edit;
        bool Changed;
        // An empty Want means the edit must leave the model exactly as it started.
        TModelChart Want;  // empty: unchanged
    } Cases[] = {
        {"insert at 15 points", Full, [](TModelChart& M) { return ModelInsertPoint(M, 3); }, false, {}},
        {"insert after the last", Start, [](TModelChart& M) { return ModelInsertPoint(M, 4); }, false, {}},
        {"insert midway", Start, [](TModelChart& M) { return ModelInsertPoint(M, 1); }, true,
         {{0, 1}, {2, 2.5}, {3, 3.75}, {4, 5}, {8, 9}, {12, 39.95}}},
        {"delete the first", Start, [](TModelChart& M) { return ModelDeletePoint(M, 0); }, false, {}},
        {"delete the last", Start, [](TModelChart& M) { return ModelDeletePoint(M, 4); }, false, {}},
        {"delete inside", Start, [](TModelChart& M) { return ModelDeletePoint(M, 2); }, true,
         {{0, 1}, {2, 2.5}, {8, 9}, {12, 39.95}}},
        {"left stops 0.5 ms from its neighbour", Start, [](TModelChart& M) { return ModelStepTb(M, 2, -5); }, true,
         {{0, 1}, {2, 2.5}, {2.5, 5}, {8, 9}, {12, 39.95}}},
        {"right stops 0.5 ms from its neighbour", Start, [](TModelChart& M) { return ModelStepTb(M, 2, 5); }, true,
         {{0, 1}, {2, 2.5}, {7.5, 5}, {8, 9}, {12, 39.95}}},
        {"left at the limit", {{0, 1}, {2, 2.5}, {2.5, 5}, {8, 9}},
         [](TModelChart& M) { return ModelStepTb(M, 2, -0.1); }, false, {}},
        {"the first does not move sideways", Start, [](TModelChart& M) { return ModelStepTb(M, 0, 1); }, false, {}},
        {"the last does not move sideways", Start, [](TModelChart& M) { return ModelStepTb(M, 4, -1); }, false, {}},
        {"up reaching the top", Start, [Top](TModelChart& M) { return ModelStepTg(M, 4, 0.1, Top); }, false, {}},
        {"down below 0", Start, [](TModelChart& M) { return ModelStepTg(M, 0, -1.5, 40); }, false, {}},
        {"up", Start, [Top](TModelChart& M) { return ModelStepTg(M, 0, 1, Top); }, true,
         {{0, 2}, {2, 2.5}, {4, 5}, {8, 9}, {12, 39.95}}},
        {"move up clamps at the top", Start, [Top](TModelChart& M) { return ModelMove(M, true, true, Top); }, true,
         {{0, 2}, {2, 3.5}, {4, 6}, {8, 10}, {12, 40}}},
        {"move down stops at 0", {{0, 0.5}, {2, 2.5}}, [](TModelChart& M) { return ModelMove(M, false, true, 40); },
         true, {{0, 0}, {2, 1.5}}},
        {"tilt leaves point 0 and clamps at the top", {{0, 1}, {2, 10}, {4, 39}},
         [Top](TModelChart& M) { return ModelTilt(M, true, true, Top); }, true, {{0, 1}, {2, 11}, {4, 40}}},
        {"a top past the raw field is held to it", {{0, 1}, {2, 175}},
         [](TModelChart& M) { return ModelMove(M, true, true, 1000); }, true, {{0, 2}, {2, ModelTimeLimit}}},
        {"drag keeps the spacing", Start, [Top](TModelChart& M) { return ModelDragPoint(M, 3, 30, 10, Top); }, true,
         {{0, 1}, {2, 2.5}, {4, 5}, {11.5, 10}, {12, 39.95}}},
        {"drag onto the top", Start, [Top](TModelChart& M) { return ModelDragPoint(M, 1, 2, 45, Top); }, false, {}},
        {"edits outside the model", Start, [Top](TModelChart& M) {
             // || stops at the first edit that reports a change. Every call is expected to return
             // false, so each one runs and none may alter the chart.
             return ModelStepTg(M, 7, 1, Top) || ModelStepTb(M, -1, 1) || ModelDragPoint(M, 5, 1, 1, Top);
         }, false, {}},
    };
    for (const auto& C : Cases) {
        TModelChart M = C.Model;
        // A refused edit must both return false and leave the chart untouched; the loop below
        // checks the second.
        EXPECT_EQ(C.Edit(M), C.Changed) << C.Name;
        const TModelChart& Want = C.Want.empty() ? C.Model : C.Want;
        ASSERT_EQ(M.size(), Want.size()) << C.Name;
        for (std::size_t I = 0; I < M.size(); ++I) {
            EXPECT_NEAR(M[I].Tb, Want[I].Tb, 1e-12) << C.Name << " " << I;
            EXPECT_NEAR(M[I].Tg, Want[I].Tg, 1e-12) << C.Name << " " << I;
        }
    }
}

// Tilt percent reads as (last Tg - first Tg) / (last Tb - first Tb) minus 1: {0,1} to {10,12}
// gives 11 / 10, which is 10 %. A single point or equal Tb gives 0. Move value is the first Tg,
// and 0 for an empty chart.
TEST(ModelEdits, ShownTiltMoveAndMultipliers) {
    EXPECT_NEAR(ModelTiltPercent(Standard()), 0, 1e-12) << "(13 - 1) / (12 - 0) = 1";
    EXPECT_NEAR(ModelTiltPercent(TModelChart{{0, 1}, {10, 12}}), 10, 1e-12);
    EXPECT_EQ(ModelTiltPercent(TModelChart{{0, 1}}), 0);
    EXPECT_EQ(ModelTiltPercent(TModelChart{{3, 1}, {3, 2}}), 0);
    EXPECT_EQ(ModelMoveValue(Standard()), 1.0);
    EXPECT_EQ(ModelMoveValue(TModelChart{}), 0);
    // One multiplier per standard point, and point 0 carries its Tg.
    const auto M = ModelMultipliers(Standard());
    ASSERT_EQ(M.size(), 7u);
    EXPECT_EQ(M[0].Y, 1.0) << "Tg(0) where Tb is 0";
    EXPECT_DOUBLE_EQ(M[1].Y, 1.25);
}

// The expected values read as first Tg + Tb * Tg/Tb of one point. Inside the chart that point is
// the next one above Tb: 5 gives 1 + 5 * 1.2 = 7. Past the end it is the last point, and below the
// start the first point. No value comes back for a zero Tb divisor, a single point or an empty
// chart.
TEST(EstimatedGasTimes, FromTheModel) {
    const TModelChart Model = {{0, 1}, {4, 5}, {10, 12}};
    struct TCase {
        const char* Name;
        TModelChart Model;
        double Tb;
        std::optional<double> Want;
    } Cases[] = {
        {"inside", Model, 5, 1 + 5 * 12.0 / 10},
        {"beyond every point: the last", Model, 20, 1 + 20 * 12.0 / 10},
        {"below the first: its own ratio", {{2, 1}, {4, 5}}, 1, 1 + 1 * 1.0 / 2},
        {"divisor 0", {{0, 1}, {0, 2}}, 3, std::nullopt},
        {"one point", {{2, 3}}, 1, std::nullopt},
        {"empty", {}, 1, std::nullopt},
    };
    for (const auto& C : Cases) {
        const auto Got = EstimatedGasTime(C.Model, C.Tb);
        ASSERT_EQ(Got.has_value(), C.Want.has_value()) << C.Name;
        if (Got) {
            EXPECT_DOUBLE_EQ(*Got, *C.Want) << C.Name;
        }
    }
}

// Adding 1 to X 4..5, Y 4..6 with smoothing also adds 1 to the cells directly beside the
// rectangle, but not to the diagonal corners. The call returns whether any cell changed.
TEST(MapCorrsEdits, SmoothingReachesTheSidesNotTheCorners) {
    TMapCorrsGrid Grid{};
    EXPECT_TRUE(MapCorrsAdd(Grid, {4, 4, 5, 6}, 1, true));
    for (int X = 0; X < MapCorrsSize; ++X) {
        for (int Y = 0; Y < MapCorrsSize; ++Y) {
            const bool In = X >= 4 && X <= 5 && Y >= 4 && Y <= 6;
            const bool Side = (X >= 4 && X <= 5 && (Y == 3 || Y == 7)) || (Y >= 4 && Y <= 6 && (X == 3 || X == 6));
            EXPECT_EQ(Grid[X][Y], In || Side ? 1 : 0) << X << "," << Y;
        }
    }
    // At the border the missing side is left out, and values stop at +/-127.
    TMapCorrsGrid Edge{};
    Edge[0][0] = 125;
    Edge[1][0] = -126;
    // 125 + 5 clamps to 127, the side cell [0][1] gains 5, and the neighbour at -126 becomes -121.
    // The cells off the grid are skipped.
    EXPECT_TRUE(MapCorrsAdd(Edge, {0, 0, 0, 0}, 5, true));
    EXPECT_EQ(Edge[0][0], 127);
    EXPECT_EQ(Edge[0][1], 5);
    EXPECT_EQ(Edge[1][0], -121);
    // A corner at 127 cannot rise further, so the add reports no change.
    EXPECT_FALSE(MapCorrsAdd(Edge, {0, 0, 0, 0}, 1, false)) << "already at the limit";
    TMapCorrsGrid Low{};
    Low[11][11] = -125;
    // -125 - 5 clamps to -127. Without smoothing, the neighbour keeps 0.
    MapCorrsAdd(Low, {11, 11, 11, 11}, -5, false);
    EXPECT_EQ(Low[11][11], -127);
    EXPECT_EQ(Low[10][11], 0) << "no smoothing asked";
}

// The standard chart has 7 points ending at (25, 26). Each correction preset holds 20 values, and
// a Psys preset at the low level comes back empty.
TEST(StandardValues, ModelAndPresets) {
    ASSERT_EQ(StandardModelPoints().size(), 7u);
    EXPECT_EQ(StandardModelPoints()[6], (TModelXY{25, 26}));
    EXPECT_EQ(StandardIdlePoints()[1], (TModelXY{6, 7}));
    const auto High = CorrectionPresetValues(ctTgas, cpHigh);
    ASSERT_EQ(High.size(), 20u);
    EXPECT_EQ(High[0], -15);
    EXPECT_EQ(High[1], -16);
    EXPECT_EQ(CorrectionPresetValues(ctTred, cpHigh)[19], 15);
    EXPECT_TRUE(CorrectionPresetValues(ctPsys, cpLow).empty());
}

// The clear callback may run only after a successful write. A failed write stops the sequence with
// smrWriteFailed, and a failed clear yields smrClearFailed after both calls.
TEST(SetModelOrder, ClearsTheGasMapOnlyAfterTheWrite) {
    struct TCase {
        const char* Name;
        bool WriteOk, ClearOk;
        TSetModelResult Want;
        std::vector<std::string> Calls;
    } Cases[] = {
        {"both succeed", true, true, smrDone, {"write", "clear"}},
        {"write fails", false, true, smrWriteFailed, {"write"}},
        {"clear fails", true, false, smrClearFailed, {"write", "clear"}},
    };
    for (const auto& C : Cases) {
        std::vector<std::string> Calls;
        const auto R = SetModelSequence([&] { Calls.push_back("write"); return C.WriteOk; },
                                        [&] { Calls.push_back("clear"); return C.ClearOk; });
        EXPECT_EQ(R, C.Want) << C.Name;
        EXPECT_EQ(Calls, C.Calls) << C.Name;
    }
}

// The derivation and "Set model" on the user-interface state, as the page runs them.
class ModelLogicStateTest : public ::testing::Test {
protected:
    // Attaches the device state and merges both ways before syncing events. Every test then starts
    // from the standard model in both states.
    void SetUp() override {
        UI->SetDevState(Dev.get());
        UI->Merge(true);
        UI->Merge(false);
        GlobalUI.SyncEvents(GlobalDev);
        UseModel(Standard());
    }
    // Writes the device first and copies its extra values into the UI. The UI model is written
    // last so that the copy cannot overwrite it.
    void UseModel(const TModelChart& Model) {
        WriteModelPoints(*Dev, Model);
        UI->CopyExtraFromDevState();
        WriteModelPoints(*UI, Model);
    }
    // Petrol Tb = 1 + 8 P, gas Tb = 0.5 + 7 P, over vacuum classes of 0.05 bar from 0.25 bar.
    void FillMaps(int PetrolPoints, int GasPoints) {
        // Every state-variable access in this fixture holds the atomic section guard.
        TAtomicSectionGuard G;
        auto Fill = [this](TMapFuel Fuel, int N, double Base, double Slope, int Stride) {
            for (int I = 0; I < N; ++I) {
                // Petrol uses classes 0, 1, 2 and gas classes 0, 2, 4. Gas sample 3, for example,
                // gets class 6, P = 0.55 and Tb = 0.5 + 3.85 = 4.35.
                const int Class = I * Stride;
                const double P = 0.25 + 0.05 * Class;
                const auto V = MapPointVars(*UI, Fuel, I);
                V.Tb->SetDoubleValue(Base + Slope * P);
                V.PcolClass->SetIntValue(Class);
                V.LocalPcol->SetDoubleValue(P);
            }
            // The last-index variable receives N, the number of points written.
            UI->Var(Fuel == mfPetrol ? "LocalLastPetrolMapPointIdx" : "LocalLastGasMapPointIdx").SetIntValue(N);
        };
        Fill(mfPetrol, PetrolPoints, 1, 8, 1);
        Fill(mfGas, GasPoints, 0.5, 7, 2);
    }
    double Tg(int Point) const {
        TAtomicSectionGuard G;
        return UI->Var(ModelPointName(Point) + "Tg").DoubleValue();
    }
    int Flag(const char* Name) const {
        TAtomicSectionGuard G;
        return UI->Var(Name).IntValue();
    }
    void SetFlag(const char* Name, int V) {
        TAtomicSectionGuard G;
        UI->Var(Name).SetIntValue(V);
    }

    // Declared before Dev and UI, which are built from them, so these are constructed first and
    // destroyed last.
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    std::unique_ptr<TDevStateKestro> Dev = std::make_unique<TDevStateKestro>(GlobalDev);
    std::unique_ptr<TUIStateKestro> UI = std::make_unique<TUIStateKestro>(GlobalUI);
};

TEST_F(ModelLogicStateTest, ReadsTheMapsAndWritesTheDerivedModel) {
    FillMaps(24, 10);
    const auto Shown = CalculateAndSetModel2(*UI, false);
    EXPECT_TRUE(Shown.Computed);
    EXPECT_FALSE(Shown.Template.empty());
    // Point 3 of the standard model has Tg 9 until a DoSet run stores a new value.
    EXPECT_EQ(Tg(3), 9) << "without DoSet the model stays";
    const auto Set = CalculateAndSetModel2(*UI, true);
    ASSERT_TRUE(Set.Set);
    const TModelChart Stored = ReadModelPoints(*UI);
    ASSERT_EQ(Stored.size(), Set.Model.size());
    for (std::size_t I = 0; I < Stored.size(); ++I)
        EXPECT_NEAR(Stored[I].Tg, Set.Model[I].Tg, 1.0 / TicksPerMs) << "ticks of the raw field " << I;
    EXPECT_NE(Tg(3), 9);
    // The stored model reads back no longer than the derived one, and the slot after it holds
    // 65535.
    EXPECT_EQ(Tg(static_cast<int>(Stored.size())), 65535) << "the points after the model are unused";
}

// Each case runs SetModel with counting callbacks. The expected flags show when the manual-change
// flag and the last gas index are cleared: only when both the write and the clear succeed.
TEST_F(ModelLogicStateTest, SetModelFlags) {
    struct TCase {
        const char* Name;
        TModelChart Model;
        int GasPoints;
        bool WriteOk, ClearOk;
        TSetModelResult Want;
        int Writes, Clears;
        int ManualChange, GasIdx;
    } Cases[] = {
        {"done", Standard(), 10, true, true, smrDone, 1, 1, 0, 0},
        {"write fails", Standard(), 10, false, true, smrWriteFailed, 1, 0, 1, 10},
        {"clear fails", Standard(), 10, true, false, smrClearFailed, 1, 1, 1, 10},
        {"three gas points: nothing to set", Standard(), 3, true, true, smrTooFewGasPoints, 0, 0, 0, 3},
        {"one-point model: nothing to set", {{0, 1}}, 10, true, true, smrTooFewModelPoints, 0, 0, 0, 10},
        {"both too few: the gas points are told", {{0, 1}}, 3, true, true, smrTooFewGasPoints, 0, 0, 0, 3},
    };
    for (const auto& C : Cases) {
        UseModel(C.Model);
        FillMaps(24, C.GasPoints);
        // The fixture is shared by all cases, so the flag is reset before each run.
        SetFlag("LocalModelManualChange", 0);
        int Writes = 0, Clears = 0;
        const auto R = SetModel(
            *UI, [&] { ++Writes; return C.WriteOk; }, [&] { ++Clears; return C.ClearOk; });
        EXPECT_EQ(R, C.Want) << C.Name;
        EXPECT_EQ(Writes, C.Writes) << C.Name;
        EXPECT_EQ(Clears, C.Clears) << C.Name;
        EXPECT_EQ(Flag("LocalModelManualChange"), C.ManualChange) << C.Name;
        EXPECT_EQ(Flag("LocalLastGasMapPointIdx"), C.GasIdx) << C.Name;
        // When nothing was written, the model variables must still hold the chart the case loaded.
        if (C.Writes == 0) {
            EXPECT_EQ(ReadModelPoints(*UI), C.Model) << C.Name << ": the model variables stay";
        }
    }
}

// An empty or one-point model must compute nothing and give no template. The stored model keeps
// its size even with DoSet.
TEST_F(ModelLogicStateTest, EmptyOrOnePointModelDerivesNothing) {
    FillMaps(24, 10);
    for (const TModelChart& Model : {TModelChart{}, TModelChart{{0, 1}}}) {
        UseModel(Model);
        const auto R = CalculateAndSetModel2(*UI, true);
        EXPECT_FALSE(R.Computed) << Model.size();
        EXPECT_TRUE(R.Template.empty());
        EXPECT_EQ(ReadModelPoints(*UI).size(), Model.size());
    }
}

}  // namespace
}  // namespace kestro
