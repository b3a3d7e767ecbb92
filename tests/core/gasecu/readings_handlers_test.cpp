/*
 * Tests the handlers that work on reading variables in the user-interface state: reading colours,
 * estimated gas times from the model, derived local values, text forms, and the change-history
 * view. StandIns supplies the configuration, calibration and model variables those handlers look
 * up by name. ReadingsState creates the user-interface tables in SetUp and offers helpers to set
 * values or big-endian 32-bit raw words. Each area has its own fixture derived from ReadingsState.
 * The colour handler reads compatibility, update state and release through callbacks into fixture
 * fields, so a test can change them between assertions.
 */
#include "core/gasecu/readings_handlers.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "core/common/date_word.h"
#include "core/common/format.h"
#include "core/gasecu/readings_tables.h"
#include "core/model/dev_state.h"
#include "core/model/variable_desc.h"

namespace kestro {
namespace {

// The configuration, calibration and model variables the handlers read, with the names and
// kinds the rest of the state gives them.
std::span<const TVariableDesc> StandIns() {
    // Built once on first use and kept static, so the span it returns stays valid for every
    // fixture that creates these variables.
    static const TDescTable Table = [] {
        TDescTable T;
        T.Add({.Section = snAppBasic, .Name = "ConfigSwitchingTemp", .Kind = vkDouble, .Length = 2, .Unit = "C.deg",
               .Param = true, .Default = 25, .Conversion = cvW100});
        T.Add({.Section = snAppBasic, .Name = "ConfigMinimalPressure", .Kind = vkDouble, .Length = 2, .Unit = "bar",
               .Param = true, .DefaultDouble = 0.5, .Conversion = cvW100});
        T.Add({.Section = snAppPanel, .Name = "TankLevelInputType", .Param = true, .Default = 1,
               .MinimumVersion = "F"});
        T.Add({.Section = snAppConfExtd, .Name = "GasInjFromRpmInterval", .Unit = "%", .Param = true, .Default = 10,
               .MinimumVersion = "F"});
        T.Add({.Section = snAppConfExtd, .Name = "GasInjFromRpmHysteresis", .Unit = "%", .Param = true, .Default = 10,
               .MinimumVersion = "F"});
        T.Add({.Section = snAppCalibrModel, .Name = "ModelBitOptions", .Kind = vkBoolByte, .Param = true});
        T.Add({.Section = snAppCalibrModel, .Name = "IdlePointIsReady", .Param = true});
        // Fifteen model points, each with a Tb and a Tg time. SetModel below writes 65535 into
        // points it leaves unused, which is also the default here.
        for (int I = 0; I < 15; ++I) {
            for (const char* Part : {"Tb", "Tg"}) {
                T.Add({.Section = snAppModel, .Name = T.Keep(Format("ModelPoint_%d_%s", {I, Part})), .Kind = vkDouble,
                       .Length = 2, .Unit = "ms", .Param = true, .Default = 65535, .DisplayFormat = "%.1f",
                       .Conversion = cvTicksRndDis});
            }
        }
        return T;
    }();
    return Table;
}

class TReadingsTestDev : public TBaseDevState {
public:
    explicit TReadingsTestDev(TGlobalDevState& Parent) : TBaseDevState(Parent) {
        for (auto Table : ReadingsDeviceTables()) CreateVariables(*this, Table);
        CreateVariables(*this, StandIns());
    }
};

class ReadingsState : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto Table : ReadingsUITables()) CreateVariables(UI, Table);
    }
    // Throws instead of returning null, so a misspelt name fails the test at the lookup rather
    // than crashing on dereference.
    TVariable& V(const std::string& Name) {
        TVariable* Variable = UI.VariableByName(Name);
        if (!Variable) throw std::runtime_error("no variable " + Name);
        return *Variable;
    }
    void SetValues(const std::vector<std::pair<std::string, double>>& Values) {
        for (const auto& [Name, Value] : Values) V(Name).SetDoubleValue(Value);
    }
    void SetRaw32(const std::string& Name, std::uint32_t Value) {
        // Most significant byte first, so SetRaw32(Name, 0x1234) gives 00 00 12 34.
        V(Name).SetRawData({static_cast<std::uint8_t>(Value >> 24), static_cast<std::uint8_t>(Value >> 16),
                            static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)},
                           true);
    }

    TGlobalUIState Global;
    TModuleUIState<TReadingsTestDev> UI{Global};
};

// ---------------------------------------------------------------------------------------------
// Colours

constexpr TColor StdColor = 0xABCDEF;

class ReadingsColors : public ReadingsState {
protected:
    void SetUp() override {
        ReadingsState::SetUp();
        Colors.Install();
    }
    // The state in which no rule is held back.
    void Baseline() {
        // Values under which only the variable under test decides its colour. Each row starts from
        // here, so rows do not leak settings into one another.
        SetValues({{"RealSystemWorkType", 0}, {"RealSystemState", 5}, {"ConfigSwitchingTemp", 25},
                   {"ConfigMinimalPressure", 0.5}, {"TankLevelInputType", 1}, {"ModelBitOptions", 0},
                   {"IdlePointIsReady", 0}, {"RealPanelOutputs", 0}, {"RealSystemStateFlags3", 0}});
        Compatible = true;
        Updating = false;
        Release = "G";
    }

    bool Compatible = true;
    bool Updating = false;
    std::string Release = "G";
    // The callbacks read the fixture fields at call time, so changing Compatible, Updating or
    // Release takes effect without rebuilding Colors.
    TReadingsColors Colors{UI,
                           {[this] { return Compatible; }, [this] { return Updating; }, [this] { return Release; }}};
};

TEST_F(ReadingsColors, RulesAndTheirThresholds) {
    // The state in which the pressure colour is held back while the model is estimated. The same
    // values make ReadingsEstimate apply its estimate.
    const std::vector<std::pair<std::string, double>> EstimateHolds = {{"RealSystemState", 3},
                                                                       {"ModelBitOptions", 2},
                                                                       {"IdlePointIsReady", 1},
                                                                       {"RealPanelOutputs", 2}};
    // Takes the list by value, so EstimateHolds stays unchanged for other rows.
    auto Plus = [](std::vector<std::pair<std::string, double>> A, std::pair<std::string, double> B) {
        A.push_back(std::move(B));
        return A;
    };
    const struct {
        const char* What;
        const char* Variable;
        double Value;
        std::vector<std::pair<std::string, double>> Others;
        const char* Release;
        TColor Expected;
    } Rows[] = {
        {"engine stopped", "RealRPM", 0, {}, "G", clReadingRed},
        {"engine running", "RealRPM", 800, {}, "G", StdColor},
        {"reducer below switching", "RealTred", 20, {}, "G", clReadingRed},
        {"reducer warming", "RealTred", 30, {}, "G", clReadingOlive},
        {"reducer at switching", "RealTred", 25, {}, "G", StdColor},
        {"reducer at 50", "RealTred", 50, {}, "G", StdColor},
        {"reducer warm", "RealTred", 55, {}, "G", StdColor},
        {"reducer below high switching", "RealTred", 55, {{"ConfigSwitchingTemp", 60}}, "G", clReadingRed},
        {"gas below zero", "RealTgas", -0.2, {}, "G", clReadingRed},
        {"gas at zero", "RealTgas", 0, {}, "G", StdColor},
        {"gas at 90", "RealTgas", 90, {}, "G", StdColor},
        {"gas above 90", "RealTgas", 90.01, {}, "G", clReadingRed},
        {"board at 100", "RealTempPCB", 100, {}, "G", StdColor},
        {"board above 100", "RealTempPCB", 100.01, {}, "G", clReadingRed},
        {"11.2 V before H", "RealSupplyVoltage", 11.2, {}, "G", clReadingRed},
        {"11.2 V from H", "RealSupplyVoltage", 11.2, {}, "H", StdColor},
        {"11.2 V on I", "RealSupplyVoltage", 11.2, {}, "I", StdColor},
        {"11.5 V before H", "RealSupplyVoltage", 11.5, {}, "G", StdColor},
        {"10.99 V from H", "RealSupplyVoltage", 10.99, {}, "H", clReadingRed},
        {"11.0 V from H", "RealSupplyVoltage", 11.0, {}, "H", StdColor},
        {"11.4 V, release unknown", "RealSupplyVoltage", 11.4, {}, "", clReadingRed},
        {"pressure held on gas", "RealPsys", 0.5, {}, "G", StdColor},
        {"pressure low on gas", "RealPsys", 0.49, {}, "G", clReadingRed},
        {"pressure before gas", "RealPsys", 2, {{"RealSystemState", 4}}, "G", clReadingRed},
        {"pressure while estimating", "RealPsys", 0, EstimateHolds, "G", StdColor},
        {"pressure, malfunction", "RealPsys", 0, Plus(EstimateHolds, {"RealSystemStateFlags3", 16}), "G",
         clReadingRed},
        {"vacuum below 0.2", "RealPcol", 0.19, {}, "G", clReadingRed},
        {"vacuum at 0.2", "RealPcol", 0.2, {}, "G", StdColor},
        {"vacuum at 1.1", "RealPcol", 1.1, {}, "G", StdColor},
        {"vacuum above 1.1", "RealPcol", 1.11, {}, "G", clReadingOlive},
        // The tank level is a converter count shown as count * 5 / 255 V.
        {"type 2, 0.49 V", "RealTankLevel", 25, {{"TankLevelInputType", 2}}, "G", clReadingLime},
        {"type 2, 0.51 V", "RealTankLevel", 26, {{"TankLevelInputType", 2}}, "G", clReadingRed},
        {"type 3, 2.49 V", "RealTankLevel", 127, {{"TankLevelInputType", 3}}, "G", clReadingLime},
        {"type 3, 2.51 V", "RealTankLevel", 128, {{"TankLevelInputType", 3}}, "G", clReadingRed},
        {"type 4, 2.49 V", "RealTankLevel", 127, {{"TankLevelInputType", 4}}, "G", clReadingRed},
        {"type 4, 2.51 V", "RealTankLevel", 128, {{"TankLevelInputType", 4}}, "G", clReadingLime},
        {"type 5, 1.20 V", "RealTankLevel", 61, {{"TankLevelInputType", 5}}, "G", clReadingLime},
        {"type 5, 1.22 V", "RealTankLevel", 62, {{"TankLevelInputType", 5}}, "G", clReadingRed},
        {"type 1", "RealTankLevel", 200, {}, "G", StdColor},
        {"type 6", "RealTankLevel", 200, {{"TankLevelInputType", 6}}, "G", StdColor},
        // During the injector efficiency test only the tank level is coloured.
        {"injector test, engine stopped", "RealRPM", 0, {{"RealSystemWorkType", 3}}, "G", StdColor},
        {"injector test, gas cold", "RealTgas", -5, {{"RealSystemWorkType", 3}}, "G", StdColor},
        {"injector test, tank", "RealTankLevel", 26, {{"RealSystemWorkType", 3}, {"TankLevelInputType", 2}}, "G",
         clReadingRed},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.What);
        Baseline();
        SetValues(R.Others);
        // Set after the other values and before the reading, so the colour is computed with this
        // row's release.
        Release = R.Release;
        V(R.Variable).SetDoubleValue(R.Value);
        // GetColor returns the default passed in whenever no rule colours the value.
        EXPECT_EQ(V(R.Variable).GetColor(StdColor), R.Expected);
    }
}

TEST_F(ReadingsColors, NothingWithoutACompatibleControllerExceptTheTankLevel) {
    const struct {
        const char* What;
        bool Compatible;
        bool Updating;
        TColor Rpm;
    } Rows[] = {
        {"connected", true, false, clReadingRed},
        {"not compatible", false, false, StdColor},
        {"firmware update", true, true, StdColor},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.What);
        Baseline();
        SetValues({{"RealRPM", 0}, {"RealTankLevel", 26}, {"TankLevelInputType", 2}});
        Compatible = R.Compatible;
        Updating = R.Updating;
        // Colouring is allowed only with a compatible controller that is not updating firmware,
        // the one case where the rpm turns red.
        EXPECT_EQ(Colors.CanColorValue(), R.Rpm == clReadingRed);
        EXPECT_EQ(V("RealRPM").GetColor(StdColor), R.Rpm);
        // The tank level is coloured in every row, compatible or not.
        EXPECT_EQ(V("RealTankLevel").GetColor(StdColor), clReadingRed);
    }
}

TEST_F(ReadingsColors, EmptyEnvironmentLeavesColoursAlone) {
    // With empty callbacks the rpm rule changes nothing, even for a stopped engine that would
    // otherwise be red.
    TReadingsColors Bare(UI, {});
    Baseline();
    V("RealRPM").SetDoubleValue(0);
    TColor Color = StdColor;
    Bare.ValueToColorRpm(V("RealRPM"), Color);
    EXPECT_EQ(Color, StdColor);
}

// What another thread sees while the device thread holds the atomic section (a copy in
// progress): it waits instead of reading half-copied values.
TEST_F(ReadingsColors, CallbacksWaitForTheAtomicSection) {
    Baseline();
    SetValues({{"RealRPM", 0}, {"RealTankLevel", 26}, {"TankLevelInputType", 2}});
    const std::vector<std::pair<const char*, std::function<void()>>> Readers = {
        {"rpm colour", [&] { V("RealRPM").GetColor(StdColor); }},
        {"tank colour", [&] { V("RealTankLevel").GetColor(StdColor); }},
        {"change history", [&] { BuildChangeHistoryView(UI, "B", 0); }},
        {"empty device", [&] { ChangeHistoryShowsEmptyDevice(UI); }},
    };
    for (const auto& [What, Read] : Readers) {
        SCOPED_TRACE(What);
        std::future<void> Done;
        {
            // While the guard lives, each reader started on another thread must still be waiting
            // after 50 ms.
            TAtomicSectionGuard Copying;
            Done = std::async(std::launch::async, Read);
            EXPECT_EQ(Done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        }
        // get() waits until the reader finishes once the guard has gone, and rethrows anything the
        // reader threw.
        Done.get();
    }
}

// ---------------------------------------------------------------------------------------------
// Estimated gas times

class ReadingsEstimate : public ReadingsState {
protected:
    static constexpr std::uint8_t FromControllerHigh = 0x12, FromControllerLow = 0x34;
    // The word built from the two bytes above, used to tell where the controller's gas times were
    // left in place.
    static constexpr int FromController = 0x1234;

    void SetUp() override {
        ReadingsState::SetUp();
        Reset();
    }
    // Verifying the model, with the controller's own gas times in place.
    void Reset() {
        // Verifying state, automatic verification on, idle point ready, a level LED lit and no
        // malfunction: the condition under which the estimate replaces the controller's gas times.
        SetValues({{"RealSystemState", 3}, {"ModelBitOptions", 2}, {"IdlePointIsReady", 1}, {"RealPanelOutputs", 4},
                   {"RealSystemStateFlags3", 0}});
        const double Petrol[8] = {3, 5, 40, 1, 0, 0, 0, 0};
        for (int N = 1; N <= 8; ++N) {
            V(RealTimePetrolName(N)).SetDoubleValue(Petrol[N - 1]);
            // Every gas time starts as the controller's word, so a row where nothing changes keeps
            // 0x1234.
            V(RealTimeLPGName(N)).SetRawData({FromControllerHigh, FromControllerLow}, true);
        }
    }
    // Points from 0 on; the rest unused.
    void SetModel(const std::vector<std::pair<double, double>>& Points) {
        for (int I = 0; I < 15; ++I) {
            // Points past the list get 65535 in both times, which marks them unused.
            const auto [Tb, Tg] = I < static_cast<int>(Points.size()) ? Points[I] : std::pair{65535.0, 65535.0};
            V(Format("ModelPoint_%d_Tb", {I})).SetDoubleValue(Tb);
            V(Format("ModelPoint_%d_Tg", {I})).SetDoubleValue(Tg);
        }
    }
    std::array<int, 8> GasRaw() {
        std::array<int, 8> Raw{};
        for (int N = 1; N <= 8; ++N) {
            const TBytes& B = V(RealTimeLPGName(N)).RawData();
            // Big-endian word, the same order that Reset wrote.
            Raw[N - 1] = B[0] << 8 | B[1];
        }
        return Raw;
    }
    static std::vector<std::pair<double, double>> FullModel() {
        std::vector<std::pair<double, double>> Points = {{2, 1}, {4, 3}, {6, 9}};
        // Indices 3 to 13 get (2(I+1), 3(I+1)), from (8, 12) up to (28, 42). The last point (30,
        // 60) makes 15 points in all.
        for (int I = 3; I < 14; ++I) Points.push_back({2.0 * (I + 1), 3.0 * (I + 1)});
        Points.push_back({30, 60});
        return Points;
    }
};

TEST_F(ReadingsEstimate, GasTimesFollowTheValidModel) {
    constexpr int K = FromController;
    const std::vector<std::pair<double, double>> Full = FullModel();
    const std::vector<std::pair<double, double>> Partial(Full.begin(), Full.begin() + 3);
    std::vector<std::pair<double, double>> FirstUnused = Full;
    FirstUnused[0] = {65535, 65535};
    // Petrol times 3, 5, 40, 1, then 0 ms; Tg = Tg(0) + Tb * Tg(a) / Tb(a), in ticks, ties to even.
    const struct {
        const char* What;
        std::vector<std::pair<double, double>> Model;
        int ValidPoints;
        std::array<int, 8> Expected;
    } Rows[] = {
        // 1 + 3*3/4 = 3.25; 1 + 5*9/6 = 8.5; past the last point: 1 + 40*60/30 = 81; 1 + 1*1/2 = 1.5.
        {"full model", Full, 15, {608, 1590, 15147, 280, 187, 187, 187, 187}},
        // The last valid point gives the ratio, not the first unused one: 1 + 40*9/6 = 61.
        {"partial model", Partial, 3, {608, 1590, 11407, 280, 187, 187, 187, 187}},
        {"empty model", {}, 0, {K, K, K, K, K, K, K, K}},
        {"first point unused", FirstUnused, 0, {K, K, K, K, K, K, K, K}},
        // One point is no line: the controller's values stay.
        {"one point", {{2, 3}}, 1, {K, K, K, K, K, K, K, K}},
        // Tb of the ratio point is 0: no ratio, the controller's value stays.
        {"zero divisor", {{0, 0.5}, {0, 0.6}}, 2, {K, K, K, K, K, K, K, K}},
        // 150 + 1*170/0.5 ms and more do not fit the raw word: held at its top, never wrapped.
        {"beyond the raw range", {{0.25, 150}, {0.5, 170}}, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 28050, 28050, 28050, 28050}},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.What);
        Reset();
        SetModel(R.Model);
        TEstimatedGasTimes Estimate(UI);
        EXPECT_EQ(Estimate.ValidModelPoints(), R.ValidPoints);
        // Apply returns true whenever the condition holds, even when the model leaves the
        // controller's values in place.
        EXPECT_TRUE(Estimate.Apply());
        // The 0 ms cylinders show the offset alone: Tg(0) = 1 ms gives raw 187. In the last row,
        // 150 ms gives 28050.
        EXPECT_EQ(GasRaw(), R.Expected);
    }
}

TEST_F(ReadingsEstimate, ControllerValuesStayUnlessTheConditionHolds) {
    constexpr int K = FromController;
    const struct {
        const char* What;
        const char* Variable;
        double Value;
    } Rows[] = {
        {"not verifying", "RealSystemState", 5},
        {"automatic verification off", "ModelBitOptions", 1},
        {"idle point not ready", "IdlePointIsReady", 0},
        {"no level LED lit", "RealPanelOutputs", 1 | 32 | 64 | 128},
        {"malfunction", "RealSystemStateFlags3", 16},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.What);
        Reset();
        SetModel(FullModel());
        V(R.Variable).SetDoubleValue(R.Value);
        TEstimatedGasTimes Estimate(UI);
        // With any single part of the condition missing, Apply returns false and writes nothing.
        EXPECT_FALSE(Estimate.Apply());
        EXPECT_EQ(GasRaw(), (std::array<int, 8>{K, K, K, K, K, K, K, K}));
    }
}

// ---------------------------------------------------------------------------------------------
// Values derived after a copy

TEST_F(ReadingsState, TotalWorkTimeIsSummedWithoutOverflow) {
    InstallReadingsTextForms(UI);
    // Extra computes the locals from the mirrored readings on each Update.
    TReadingsExtra Extra(UI);
    const struct {
        std::uint32_t Petrol, Gas;
        std::int32_t Total;
        const char* Text;
    } Rows[] = {
        {1, 2, 3, "0:00:00:03"},
        {86400, 3600, 90000, "1:01:00:00"},
        // Each fits 32 bits, the sum does not: a 32-bit sum would read -2.
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, "24855:03:14:07"},
        {0x80000005, 10, 0x7FFFFFFF, "24855:03:14:07"},
        {0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, "24855:03:14:07"},
        {0, 0, 0, "0:00:00:00"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Total);
        SetRaw32("RealWorkTimeOnPetrol", R.Petrol);
        SetRaw32("RealWorkTimeOnGas", R.Gas);
        Extra.Update();
        EXPECT_EQ(V("LocalTotalWorkTime").IntValue(), R.Total);
        EXPECT_EQ(V("LocalTotalWorkTime").Formatted(), R.Text);
    }
}

// Wired as the module does it: the device side gets the text forms and merging hands them to the
// mirrors, while the locals, which have no device side, get theirs on the user-interface side.
TEST_F(ReadingsState, LocalValuesGetTheirTextFormsWhereMirrorsGetThemByMerging) {
    TReadingsExtra Extra(UI);
    SetRaw32("RealWorkTimeOnPetrol", 97000);
    SetRaw32("RealWorkTimeOnGas", 445);
    Extra.Update();
    // Until a text form is installed, Formatted gives InvalidValueText rather than a half-built
    // time.
    EXPECT_EQ(V("LocalTotalWorkTime").Formatted(), InvalidValueText) << "no text form: no value, never \"97445:::\"";

    InstallLocalReadingsTextForms(UI);
    // 97000 + 445 = 97445 s, which is 1 day, 3 h, 4 min and 5 s.
    EXPECT_EQ(V("LocalTotalWorkTime").Formatted(), "1:03:04:05");
    // Installing the local forms leaves the mirrored readings without a text form.
    EXPECT_EQ(V("RealWorkTimeOnPetrol").Formatted(), InvalidValueText) << "a mirror's form comes by merging";

    TGlobalDevState GlobalDev;
    TReadingsTestDev Dev(GlobalDev);
    InstallReadingsTextForms(Dev);
    // Merging hands the device's forms to the mirrors: 97000 s becomes 1:02:56:40. The local keeps
    // its own form.
    UI.SyncEvents(Dev);
    EXPECT_EQ(V("RealWorkTimeOnPetrol").Formatted(), "1:02:56:40");
    EXPECT_EQ(V("LocalTotalWorkTime").Formatted(), "1:03:04:05");
}

TEST_F(ReadingsState, RpmDrivenInjectionLimits) {
    TReadingsExtra Extra(UI);
    const struct {
        double Period, Interval, Hysteresis, On, Off;
    } Rows[] = {
        {10, 10, 5, 9, 8.5},
        {20, 0, 0, 20, 20},
        {0, 10, 10, 0, 0},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Period);
        SetValues({{"RealRpmInt", R.Period}, {"GasInjFromRpmInterval", R.Interval},
                   {"GasInjFromRpmHysteresis", R.Hysteresis}});
        Extra.Update();
        EXPECT_DOUBLE_EQ(V("LocalDriveGasInjFromRPMonTb").DoubleValue(), R.On);
        EXPECT_DOUBLE_EQ(V("LocalDriveGasInjFromRPMoffTb").DoubleValue(), R.Off);
    }
}

// ---------------------------------------------------------------------------------------------
// Change history

class ReadingsChanges : public ReadingsState {
protected:
    // The code written into entry 4, so only that row is marked as coming from this computer.
    static constexpr std::uint32_t ThisPC = 0x1004;
    void SetUp() override {
        ReadingsState::SetUp();
        for (int E = 0; E < ChangeHistoryEntries; ++E) {
            SetRaw32(LastChangesPCcomputerCodeName(E), 0x1000 + E);
            SetRaw32(LastChangesPCtimeAndDateName(E),
                     E == 3 ? 0 : EncodeTimeAndDate({.Year = 2021, .Month = 3, .Day = E + 1, .Hour = 5, .Minute = 6}));
        }
    }
};

TEST_F(ReadingsChanges, NewestFirstFromTheLastIndex) {
    V("LastModificationIdx").SetIntValue(1);
    // Index 1 is the newest entry. Rows run back through 0 and wrap to 4, 3 and 2.
    const TChangeHistoryView View = BuildChangeHistoryView(UI, "B", ThisPC);
    ASSERT_TRUE(View.Available);
    ASSERT_TRUE(View.IndexValid);
    const struct {
        int Entry;
        bool Blank;
        const char* Time;
        const char* Code;
        bool ThisPC;
    } Expected[] = {
        {1, false, "2021-03-02 05:06", "0000-1001", false}, {0, false, "2021-03-01 05:06", "0000-1000", false},
        {4, false, "2021-03-05 05:06", "0000-1004", true},  {3, true, "", "", false},
        {2, false, "2021-03-03 05:06", "0000-1002", false},
    };
    for (int R = 0; R < 5; ++R) {
        SCOPED_TRACE(R);
        const TChangeHistoryRow& Row = View.Rows[R];
        EXPECT_EQ(Row.Entry, Expected[R].Entry);
        EXPECT_EQ(Row.Blank, Expected[R].Blank);
        EXPECT_EQ(Row.TimeText, Expected[R].Time);
        EXPECT_EQ(Row.CodeText, Expected[R].Code);
        EXPECT_EQ(Row.ThisPC, Expected[R].ThisPC);
    }
}

TEST_F(ReadingsChanges, IndexAndReleaseDecideWhetherRowsAreShown) {
    const struct {
        int Index;
        const char* Release;
        bool Available, IndexValid;
        int FirstEntry;
    } Rows[] = {
        {0, "B", true, true, 0},   {4, "b", true, true, 4},   {4, "I", true, true, 4},
        {5, "B", true, false, -1}, {255, "B", true, false, -1}, {2, "A", false, false, -1},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(Format("%d %s", {R.Index, R.Release}));
        V("LastModificationIdx").SetIntValue(R.Index);
        const TChangeHistoryView View = BuildChangeHistoryView(UI, R.Release, ThisPC);
        EXPECT_EQ(View.Available, R.Available);
        EXPECT_EQ(View.IndexValid, R.IndexValid);
        EXPECT_EQ(View.Rows[0].Entry, R.FirstEntry);
        if (!R.IndexValid) {
            for (const auto& Row : View.Rows) EXPECT_TRUE(Row.Blank);
        }
    }
}

TEST_F(ReadingsChanges, AnInvalidDateStaysVisibleButNeverNegative) {
    V("LastModificationIdx").SetIntValue(0);
    SetRaw32(LastChangesPCtimeAndDateName(0), 0xFFFFFFFF);
    const TChangeHistoryView View = BuildChangeHistoryView(UI, "C", ThisPC);
    // A date word that decodes to nothing valid still gives a visible row, with the invalid-date
    // text instead of a negative year.
    EXPECT_FALSE(View.Rows[0].Blank);
    EXPECT_EQ(View.Rows[0].TimeText, InvalidTimeAndDateText);
}

TEST_F(ReadingsChanges, EmptyDeviceWhenTheFirstChangeHasOnlyZeroBytes) {
    const struct {
        std::uint32_t Code, Time;
        bool Empty;
    } Rows[] = {
        {0, 0x7E532146, true},
        {0x1234, 0, true},
        {0, 0, true},
        {0x00000100, 0x7E532146, false},
        {0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(Format("%.8X %.8X", {R.Code, R.Time}));
        SetRaw32("FirstPCcomputerCode", R.Code);
        SetRaw32("FirstPCtimeAndDate", R.Time);
        EXPECT_EQ(ChangeHistoryShowsEmptyDevice(UI), R.Empty);
    }
}

}  // namespace
}  // namespace kestro
