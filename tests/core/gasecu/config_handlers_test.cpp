/*
 * Tests TKestroConfigHandlers, which is built over a state together with an optional callback. It
 * watches setting variables and writes derived settings, map axes and activity flags when they
 * change, calling the callback when the map window needs recomputing. The fixture builds the UI
 * state first and the handlers in SetUp, counting the callback's calls from zero. Further tests
 * cover the handlers' hold on TVariable::AtomicSection across threads, their removal when
 * destroyed, and the error for a missing variable. The text-form and injector-type tests check the
 * formatting helpers and the injector type table.
 */
#include "core/gasecu/config_handlers.h"

#include "core/gasecu/config_tables.h"
#include "core/gasecu/injectors.h"
#include "core/model/dev_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/wait.h"

namespace kestro {
namespace {

class TConfigDevState : public TBaseDevState {
public:
    explicit TConfigDevState(TGlobalDevState& AParent) : TBaseDevState(AParent) {
        for (auto Table : ConfigDeviceTables()) CreateVariables(*this, Table);
    }
};

class TConfigUIState : public TModuleUIState<TConfigDevState> {
public:
    explicit TConfigUIState(TGlobalUIState& AParent) : TModuleUIState(AParent) {
        for (auto Table : ConfigUITables()) CreateVariables(*this, Table);
    }
};

// True when no other thread could take Lock right now.
bool HeldElsewhere(TRankedMutex& Lock) {
    // The lock is tried from a new thread and joined before Taken is read. A try from the calling
    // thread could succeed even while that same thread is the owner, and the join keeps Taken free
    // of a race.
    bool Taken = false;
    std::thread([&] {
        Taken = Lock.try_lock();
        if (Taken) Lock.unlock();
    }).join();
    return !Taken;
}

class KestroConfigHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        // The handlers are built after the state and before any test step, so their start-up work
        // is already done when a test body begins.
        Handlers = std::make_unique<TKestroConfigHandlers>(UI, [this] { ++WindowRecomputed; });
    }
    TVariable& Var(const std::string& Name) {
        TVariable* V = UI.VariableByName(Name);
        if (!V) throw std::runtime_error("no variable " + Name);
        return *V;
    }
    // The cast to a reference throws if the named variable is not a TBoolVariable, failing the
    // test instead of reading garbage.
    bool Flag(const std::string& Name) { return dynamic_cast<TBoolVariable&>(Var(Name)).Enabled(); }

    // Declaration order matters: UI needs GlobalUI, SetUp needs UI, and Handlers, declared last,
    // is destroyed before the state it watches.
    TGlobalUIState GlobalUI;
    TConfigUIState UI{GlobalUI};
    int WindowRecomputed = 0;
    std::unique_ptr<TKestroConfigHandlers> Handlers;
};

TEST_F(KestroConfigHandlers, FirstThreeRunOnceAtStart) {
    // Type 2 is the default injector type.
    EXPECT_EQ(Var("ConfigGasInjFullOpenTime").RawData(), (TBytes{0x02, 0x69}));  // 617
    EXPECT_EQ(Var("ConfigGasInjPwmFrequency").IntValue(), 125);
    EXPECT_EQ(Var("ConfigGasInjPwmDuty").IntValue(), 38);
    EXPECT_FLOAT_EQ(Var("LocalMapPcolCorrectMax").DoubleValue(), 1.1f);
    EXPECT_EQ(Var("LocalMapPcolCorrectCount").IntValue(), 10);
    EXPECT_EQ(Var("LocalMapRpmCorrectMin").IntValue(), 500);
    EXPECT_EQ(Var("LocalMapRpmCorrectMax").IntValue(), 9000);
    EXPECT_EQ(Var("LocalMapRpmCorrectCount").IntValue(), 18);
    EXPECT_EQ(WindowRecomputed, 1);
}

TEST_F(KestroConfigHandlers, InjectorTypeWritesItsParameterSet) {
    // Type 3 gives 822 ticks, which shows as 4.40 ms. Type 4 gives 50 ms and a PWM frequency of 0.
    Var("ConfigGasInjectors").SetIntValue(3);
    EXPECT_EQ(Var("ConfigGasInjFullOpenTime").RawData(), (TBytes{0x03, 0x36}));  // 822
    EXPECT_EQ(Var("ConfigGasInjFullOpenTime").Formatted(), "4.40");
    EXPECT_EQ(Var("ConfigGasInjPwmFrequency").IntValue(), 125);
    EXPECT_EQ(Var("ConfigGasInjPwmDuty").IntValue(), 38);

    Var("ConfigGasInjectors").SetIntValue(4);  // the longest full-open time of the table
    EXPECT_DOUBLE_EQ(Var("ConfigGasInjFullOpenTime").DoubleValue(), 50.0);
    EXPECT_EQ(Var("ConfigGasInjPwmFrequency").IntValue(), 0);

    // Types beyond the table, as a device or a file may bring, change nothing.
    for (int Type : {37, 255}) {
        // Type 5 is set before each out-of-table type, so the checks show that types 37 and 255
        // leave type 5's values of 5.0 ms and duty 50 in place.
        Var("ConfigGasInjectors").SetIntValue(5);
        Var("ConfigGasInjectors").SetIntValue(Type);
        EXPECT_DOUBLE_EQ(Var("ConfigGasInjFullOpenTime").DoubleValue(), 5.0) << Type;
        EXPECT_EQ(Var("ConfigGasInjPwmDuty").IntValue(), 50) << Type;
    }
}

TEST_F(KestroConfigHandlers, TurboSetsTheVacuumAxis) {
    const struct {
        std::uint8_t Options;
        float Max, Range;
        int Count;
    } Cases[] = {{0x08, 2.0f, 2.2f, 20}, {0x00, 1.1f, 1.1f, 10}, {0xFF, 2.0f, 2.2f, 20}, {0xF7, 1.1f, 1.1f, 10}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(int{C.Options});
        Var("ConfigBasicBitOptions").SetRawData({C.Options}, true);
        EXPECT_FLOAT_EQ(Var("LocalMapPcolCorrectMin").DoubleValue(), 0.2f);
        EXPECT_FLOAT_EQ(Var("LocalMapPcolCorrectMax").DoubleValue(), C.Max);
        EXPECT_FLOAT_EQ(Var("LocalMapPcolRange").DoubleValue(), C.Range);
        EXPECT_EQ(Var("LocalMapPcolCorrectCount").IntValue(), C.Count);
    }
    // Once at start, then once for each change of the turbo bit.
    EXPECT_EQ(WindowRecomputed, 5);
}

TEST_F(KestroConfigHandlers, RpmCorrectionSetsTheRpmAxisWhateverItsValue) {
    // Any write to MapBitOptions, whatever its bits, resets the rpm axis maximum to 9000, even
    // after it was set to 1 by hand.
    Var("LocalMapRpmCorrectMax").SetIntValue(1);
    Var("MapBitOptions").SetRawData({0x01}, true);
    EXPECT_EQ(Var("LocalMapRpmCorrectMax").IntValue(), 9000);
    Var("LocalMapRpmCorrectMax").SetIntValue(1);
    Var("MapBitOptions").SetRawData({0x00}, true);
    EXPECT_EQ(Var("LocalMapRpmCorrectMax").IntValue(), 9000);
}

// The flag is on when a nonzero correction lies in cylinders 1..count. With 4 cylinders, a
// correction on cylinder 6 is ignored; a count of 0 acts as 1, and 200 or 255 act as 8.
TEST_F(KestroConfigHandlers, InjectorCorrectionsCountUpToTheCylinders) {
    const struct {
        int Cylinders;
        int Cylinder;  // the one corrected
        int Correction;
        bool Active;
    } Cases[] = {
        {4, 6, 5, false},   {4, 4, -5, true},  {4, 1, 0, false}, {8, 8, 1, true},
        {1, 2, 10, false},  {1, 1, 10, true},
        // Counts outside 1..8 from a device or a file are taken as the nearest end.
        {0, 1, 3, true},    {0, 2, 3, false},  {200, 8, 3, true}, {255, 8, -1, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Cylinders << " cylinders, correction " << C.Cylinder);
        // All eight corrections are cleared between cases, so a correction left by an earlier case
        // cannot keep the flag on.
        for (int N = 1; N <= 8; ++N) Var(InjectorCorrectionName(N)).SetIntValue(0);
        Var("ConfigCylindersCount").SetIntValue(C.Cylinders);
        Var(InjectorCorrectionName(C.Cylinder)).SetIntValue(C.Correction);
        EXPECT_EQ(Flag("LocalInjectorsCorrActive"), C.Active);
    }
}

TEST_F(KestroConfigHandlers, CylinderCountChangeRefreshesTheBankBits) {
    int Refreshes = 0;
    // Counts notifications of BankInjectorBits. A cylinder-count change must give exactly one, and
    // a correction change none.
    Var("BankInjectorBits").SetOnChange([&](TVariable&, TVariableReasonChange) { ++Refreshes; });
    Var("ConfigCylindersCount").SetIntValue(6);
    EXPECT_EQ(Refreshes, 1);
    Var(InjectorCorrectionName(2)).SetIntValue(4);
    EXPECT_EQ(Refreshes, 1);
    // Shrinking the count drops the correction of a cylinder no longer there.
    EXPECT_TRUE(Flag("LocalInjectorsCorrActive"));
    // Dropping to one cylinder leaves cylinder 2's correction of 4 outside the count, so the flag
    // must turn off without the correction itself being touched.
    Var("ConfigCylindersCount").SetIntValue(1);
    EXPECT_FALSE(Flag("LocalInjectorsCorrActive"));
}

TEST_F(KestroConfigHandlers, ActiveFlagsFollowTheirSettings) {
    // Expected rules: acceleration and injection-system corrections are active when nonzero, and
    // adding petrol is active for any minimum rpm except 0 and 65535.
    const struct {
        const char* Setting;
        double Value;
        const char* Flag;
        bool Active;
    } Cases[] = {
        {"ConfigAccelerationCorrect", -3, "LocalAccelerationCorrActive", true},
        {"ConfigAccelerationCorrect", 0, "LocalAccelerationCorrActive", false},
        {"ConfigPetrolAddRpmMin", 3000, "LocalAddingPetrolActive", true},
        {"ConfigPetrolAddRpmMin", 65535, "LocalAddingPetrolActive", false},
        {"ConfigPetrolAddRpmMin", 0, "LocalAddingPetrolActive", false},
        {"ConfigPetrolAddRpmMin", 255, "LocalAddingPetrolActive", true},
        {"ConfigInjectionSystemCorr", 5, "LocalInjSystemCorrActive", true},
        {"ConfigInjectionSystemCorr", 0, "LocalInjSystemCorrActive", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Setting << " = " << C.Value);
        Var(C.Setting).SetDoubleValue(C.Value);
        EXPECT_EQ(Flag(C.Flag), C.Active);
    }
}

TEST_F(KestroConfigHandlers, CutOffIsActiveWhenEitherSettingIsInUse) {
    // Cut-off is active when at least one setting is neither 0 nor 65535; 0 and 65535 both count
    // as off.
    const struct {
        double PressLettingOff, EnrichTg;
        bool Active;
    } Cases[] = {{65535, 65535, false}, {0, 65535, false}, {0, 0, false},
                 {2.5, 65535, true},    {65535, 3.0, true}, {1.0, 1.0, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.PressLettingOff << " / " << C.EnrichTg);
        Var("ConfigCutOffPressLettingOff").SetDoubleValue(C.PressLettingOff);
        Var("ConfigCutOffEnrichTg").SetDoubleValue(C.EnrichTg);
        EXPECT_EQ(Flag("LocalCutOffMechanismsActive"), C.Active);
    }
}

TEST_F(KestroConfigHandlers, DecodedBlockKeepsItsOwnFullOpenTime) {
    // The block carries the injector type before the full-open time, so the value the device
    // reports wins over the type's parameter set.
    TBytes Data(ConfigDataSize, 0);
    Data[1] = 3;                      // ConfigGasInjectors
    Data[2] = 0x02;                   // 512 ticks
    Data[6] = 4;                      // ConfigCylindersCount
    Data[99] = 0x05;                  // ConfigInjectorCorrection5
    MakeConfigCodec(UI).Decode(Data, "I");
    EXPECT_EQ(Var("ConfigGasInjFullOpenTime").RawData(), (TBytes{0x02, 0x00}));
    EXPECT_FALSE(Flag("LocalInjectorsCorrActive"));
}

TEST_F(KestroConfigHandlers, HandlersHoldTheAtomicSection) {
    bool Held = false;
    // Runs inside a handler's chain. Seen from another thread, the section must be locked at that
    // moment.
    Var("LocalInjectorsCorrActive").SetOnChange([&](TVariable&, TVariableReasonChange) {
        Held = HeldElsewhere(TVariable::AtomicSection());
    });
    Var(InjectorCorrectionName(1)).SetIntValue(7);
    ASSERT_TRUE(Flag("LocalInjectorsCorrActive"));
    EXPECT_TRUE(Held);

    // While a copy holds the section on the device thread, an edit's handler waits for it.
    std::atomic<int> Refreshes = 0;
    Var("BankInjectorBits").SetOnChange([&](TVariable&, TVariableReasonChange) { ++Refreshes; });
    std::mutex Step;
    // The main thread holds Step first, so Copy, once it has the section guard, blocks on Step and
    // keeps the section until Hold is released.
    std::unique_lock Hold(Step);
    std::thread Copy([&] {
        TAtomicSectionGuard Guard;
        std::lock_guard Wait(Step);
    });
    // The edit starts only once the section is visibly held, so its handler must find the section
    // taken.
    EXPECT_TRUE(test::WaitFor([] { return HeldElsewhere(TVariable::AtomicSection()); }));
    std::thread Edit([&] { Var("ConfigCylindersCount").SetIntValue(8); });
    // For 50 ms no refresh may happen while Copy holds the section. After Step is released, Copy
    // lets the section go and the edit's handler runs exactly once.
    EXPECT_TRUE(test::HoldsFor([&] { return Refreshes == 0; }, std::chrono::milliseconds(50)))
        << "the edit's handler ran while the copy held the section";
    Hold.unlock();
    Copy.join();
    Edit.join();
    EXPECT_EQ(Refreshes, 1);
}

TEST_F(KestroConfigHandlers, GoneHandlersLeaveTheVariablesAlone) {
    // Another handler placed on a watched setting must survive the handlers' destruction. The
    // destructor is expected to clear only the events it installed.
    TVariableEvent Other([](TVariable&) {});
    Var("ConfigPetrolAddRpmMin").SetOnAfterChange(Other);
    Handlers.reset();
    EXPECT_FALSE(Var("ConfigGasInjectors").OnAfterChange());
    EXPECT_TRUE(Var("ConfigPetrolAddRpmMin").OnAfterChange());  // not ours any more
    Var("ConfigGasInjectors").SetIntValue(3);
    // With the handlers gone, type 3 no longer writes its 822-tick full-open time.
    EXPECT_NE(Var("ConfigGasInjFullOpenTime").RawData(), (TBytes{0x03, 0x36}));
}

TEST(KestroConfigHandlersSetup, NamesTheMissingVariable) {
    TGlobalDevState GlobalDev;
    // The device state lacks the UI-only flags and locals, so construction must throw an Exception
    // whose message names the variable "OptionEngineTurbo".
    TConfigDevState Dev(GlobalDev);  // no flags or locals
    try {
        TKestroConfigHandlers Handlers(Dev);
        FAIL() << "no error";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Variable \"OptionEngineTurbo\" is missing from the state");
    }
}

// ---------------------------------------------------------------------------------------------
// Text forms

TEST(KestroConfigTextForms, FuelType) {
    const struct {
        int Value;
        bool Compatible;
        const char* Text;
    } Cases[] = {{1, true, "LPG"}, {2, true, "CNG"}, {0, true, "? [0]"}, {7, true, "? [7]"},
                 {1, false, "?"},  {9, false, "?"}};
    for (const auto& C : Cases) EXPECT_EQ(ConfigFuelTypeText(C.Value, C.Compatible), C.Text) << C.Value;

    TGlobalDevState GlobalDev;
    TConfigDevState Dev(GlobalDev);
    bool Compatible = false;
    // The compatibility callback is asked each time the value is formatted, so changing Compatible
    // afterwards changes the text.
    InstallConfigTextForms(Dev, [&] { return Compatible; });
    TVariable& Fuel = *Dev.VariableByName("ConfigFuelType");
    EXPECT_EQ(Fuel.Formatted(), "?");
    Compatible = true;
    Fuel.SetIntValue(2);
    EXPECT_EQ(Fuel.Formatted(), "CNG");

    // Without a way to ask, no controller counts as connected.
    Fuel.SetOnValueToString(FormatConfigFuelTypeAsString({}));
    EXPECT_EQ(Fuel.Formatted(), "?");
}

TEST(KestroConfigTextForms, LedThresholdsShowVolts) {
    TGlobalDevState GlobalDev;
    TConfigDevState Dev(GlobalDev);
    InstallConfigTextForms(Dev, {});
    // The raw byte is scaled to 0..5 V as raw * 5 / 255. For example, 200 gives 3.92 V and 51
    // gives exactly 1.00 V.
    const std::pair<int, const char*> Cases[] = {{200, "3.92 V"}, {0, "0.00 V"}, {255, "5.00 V"}, {51, "1.00 V"}};
    for (const auto& [Raw, Text] : Cases) {
        for (const char* Name : {"PanelLedThreshold0", "PanelLedThreshold3"}) {
            TVariable& Led = *Dev.VariableByName(Name);
            Led.SetIntValue(Raw);
            EXPECT_EQ(Led.Formatted(), Text) << Name;
        }
    }
}

TEST(KestroConfigTextForms, IntegerValueThroughThePattern) {
    TVariableList List;
    TVariable& V = CreateVariable(List, {.Name = "T", .Kind = vkDouble, .Length = 2, .DisplayFormat = "%.3d",
                                         .Conversion = cvW100});
    // The double is rounded to an integer and passed through the "%.3d" pattern: 12.5 ties to 12
    // and shows as "012", and -3.6 becomes -4 and shows as "-004".
    V.SetOnValueToString(FormatIntValueAsString);
    V.SetDoubleValue(12.5);
    EXPECT_EQ(V.Formatted(), "012");  // ties go to the even integer
    V.SetDoubleValue(-3.6);
    EXPECT_EQ(V.Formatted(), "-004");
}

// ---------------------------------------------------------------------------------------------
// Name tables

TEST(KestroInjectorTypes, TableShape) {
    // The table has 37 rows, indexed 0..36, and -1 or 37 must return nullptr. Row 0 is "Unknown".
    ASSERT_EQ(GasInjectorTypes().size(), 37u);
    EXPECT_EQ(FindGasInjectorType(-1), nullptr);
    EXPECT_EQ(FindGasInjectorType(37), nullptr);
    EXPECT_EQ(FindGasInjectorType(0)->Name, "Unknown");
    const TGasInjectorType& Last = *FindGasInjectorType(36);
    EXPECT_EQ(Last.Name, "AEB iPLUS (2ohms)");
    EXPECT_EQ(Last.ParameterSet, 26);
    EXPECT_EQ(Last.FullOpenTicks, 654);
    EXPECT_DOUBLE_EQ(Last.CalibrationOffsetMs, 0.9);
    EXPECT_DOUBLE_EQ(Last.MinInjectionTimeMs, 2.5);
}

// Types that share a parameter set share its three values: a mistyped row shows up here.
TEST(KestroInjectorTypes, ParameterSetsAgree) {
    // Every ordered pair is compared, including a row with itself, which costs 37 × 37
    // comparisons.
    for (const TGasInjectorType& A : GasInjectorTypes()) {
        for (const TGasInjectorType& B : GasInjectorTypes()) {
            if (A.ParameterSet != B.ParameterSet) continue;
            EXPECT_EQ(A.FullOpenTicks, B.FullOpenTicks) << A.Name << " / " << B.Name;
            EXPECT_EQ(A.PwmFrequency, B.PwmFrequency) << A.Name << " / " << B.Name;
            EXPECT_EQ(A.PwmDuty, B.PwmDuty) << A.Name << " / " << B.Name;
        }
    }
}

TEST(KestroInjectorTypes, FuelTypeNames) {
    EXPECT_EQ(FuelTypeName(FuelTypeLpg), "LPG");
    EXPECT_EQ(FuelTypeName(FuelTypeCng), "CNG");
    // A fuel type with no name is shown as "? [n]".
    EXPECT_EQ(FuelTypeName(-1), "? [-1]");
}

}  // namespace
}  // namespace kestro
