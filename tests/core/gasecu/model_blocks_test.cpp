/*
 * Checks the naming helpers, variable descriptions and block codecs for the model, base map, RPM
 * map, correction, corrections-map and adaptation tables against expected byte blocks looked up by
 * name. A fixture builds a device-side list and a UI-side list over their own global states, links
 * them with SetDevState, and gives their session values different numbers so a test can tell which
 * side a codec reads. Most codec tests fill device variables, compare Encode with the expected
 * block, clear or overwrite the variables, then Decode the same block and check the values come
 * back. Refusal cases check that a rejected decode leaves earlier values in place.
 */
#include "core/gasecu/model_blocks.h"

#include <gtest/gtest.h>

#include "support/test_data.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "core/gasecu/model_tables.h"
#include "core/model/dev_state.h"
#include "core/model/variable_desc.h"

namespace kestro {
namespace {

// Expected blocks written by tests/data/gasecu/gen_model.py.
const TBytes& Block(const std::string& Name) { return test::BlockCase("gasecu/model_blocks.txt", Name); }

// Reports whether Action throws something derived from std::exception. A normal return gives
// false, and a thrown type outside that hierarchy is not caught here and reaches the test.
bool Raises(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

// What other parts of the state provide and the map blocks read: the session values and the
// counters of filled points.
std::span<const TVariableDesc> SessionStandIns() {
    // Built once, on the first call, by an immediately invoked lambda. Being static, the table
    // outlives every fixture, so the span returned below stays valid for all of them.
    static const TDescTable Table = [] {
        TDescTable T;
        // The two vacuum values are doubles held in one byte with the cvB100 conversion, the RPM
        // minimum is a word and its step a byte; together they are what map decoding turns class
        // numbers into locals with.
        T.Add({.Section = snAppSession, .Name = "SessionMinInterestingPcol", .Kind = vkDouble, .Length = 1,
               .Conversion = cvB100});
        T.Add({.Section = snAppSession, .Name = "SessionPcolClassStep", .Kind = vkDouble, .Length = 1,
               .Conversion = cvB100});
        T.Add({.Section = snAppSession, .Name = "SessionMinInterestingRpm", .Kind = vkWord});
        T.Add({.Section = snAppSession, .Name = "SessionRpmClassStep", .Kind = vkByte});
        // Both fuels get a counter for the whole base map and one counter per RPM map, all in the
        // readings section.
        for (TMapFuel Fuel : {mfPetrol, mfGas}) {
            T.Add({.Section = snAppReadings, .Name = MapFilledCountName(Fuel)});
            for (int M = 0; M < RpmMapCount; ++M)
                T.Add({.Section = snAppReadings, .Name = RpmMapFilledCountName(Fuel, M)});
        }
        return T;
    }();
    return Table;
}

class TTestModelDev : public TBaseDevState {
public:
    // Creates the session and counter variables first, then the variables of each table
    // ModelDeviceTables returns.
    explicit TTestModelDev(TGlobalDevState& Parent) : TBaseDevState(Parent) {
        CreateVariables(*this, SessionStandIns());
        for (auto Table : ModelDeviceTables()) CreateVariables(*this, Table);
    }
};

class TTestModelUI : public TModuleUIState<TTestModelDev> {
public:
    // Only the UI tables are created here, yet the tests also find the device-side names on this
    // list, alongside the UI-only locals.
    explicit TTestModelUI(TGlobalUIState& Parent) : TModuleUIState(Parent) {
        for (auto Table : ModelUITables()) CreateVariables(*this, Table);
    }
};

class ModelState : public ::testing::Test {
protected:
    ModelState() {
        // The UI state is linked to the device state before any value is set, since the map codecs
        // take both lists.
        UI.SetDevState(&Dev);
        // The device side holds other session values: the locals must come from the UI side.
        for (TVariableList* List : {static_cast<TVariableList*>(&Dev), static_cast<TVariableList*>(&UI)}) {
            const bool OnUI = List == &UI;
            Var(*List, "SessionMinInterestingRpm").SetIntValue(OnUI ? 800 : 0);
            Var(*List, "SessionRpmClassStep").SetIntValue(OnUI ? 50 : 1);
            Var(*List, "SessionPcolClassStep").SetDoubleValue(OnUI ? 0.02 : 0.5);
            Var(*List, "SessionMinInterestingPcol").SetDoubleValue(OnUI ? 0.2 : 0);
        }
    }

    // Throws std::runtime_error instead of returning null, so a missing name fails at the lookup
    // rather than at a null dereference.
    static TVariable& Var(const TVariableList& List, std::string_view Name) {
        TVariable* V = List.VariableByName(Name);
        if (!V) throw std::runtime_error("no variable " + std::string(Name));
        return *V;
    }
    // Shorthands for a variable on the device side and on the UI side. Both are const members that
    // still hand out a mutable variable, because VariableByName on a const list returns a
    // non-const pointer.
    TVariable& Dv(std::string_view Name) const { return Var(Dev, Name); }
    TVariable& Uv(std::string_view Name) const { return Var(UI, Name); }

    // The global states are declared before Dev and UI, so they are built first and destroyed
    // last, and they outlive the module states that hold references to them.
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    TTestModelDev Dev{GlobalDev};
    TTestModelUI UI{GlobalUI};
};

// ---------------------------------------------------------------------------------------------
// Tables

TEST(ModelTables, NamesFollowTheNamingRules) {
    // Each case pairs a generated name with its spelling. RPM map indices 0, 2 and 4 spell 2000,
    // 4000 and 6000, so a map's number in the name steps by 1000 from 2000.
    const struct {
        std::string Name, Expected;
    } Cases[] = {
        {IdlePointName(1), "IdlePoint_1_"},
        {ModelPointName(14), "ModelPoint_14_"},
        {MapPointName(mfGas, 79), "MapGasPoint_79_"},
        {RpmMapPointName(mfPetrol, 0, 3), "MapPetrolPoint2000_3_"},
        {RpmMapPointName(mfGas, 4, 9), "MapGasPoint6000_9_"},
        {CorrectionPointName(ctTred, 19), "CorrTred_19_"},
        {CorrectionPointName(ctRpm, 0), "CorrRpm_0_"},
        {MapCorrsValueName(2, 3, 11), "ConfigMapCorrsBank2MapCorrValue_3_11"},
        {AdaptName(atAdaptCorrsB1, 0, 4), "AdaptCorrsB1_04"},
        {AdaptName(atOBDAdaptTableB2, 4, 0), "OBDAdaptTableB2_40"},
        {std::string(RpmMapFilledCountName(mfGas, 2)), "RealGasMapPointsCount4000"},
    };
    for (const auto& C : Cases) EXPECT_EQ(C.Name, C.Expected);
}

TEST(ModelTables, IndicesOutsideTheirRangeRaise) {
    // Each lambda passes one argument just outside its range while the others stay valid: idle
    // point 2, model point 15, base map point 80, RPM map 5 or RPM point 10, correction table 5,
    // bank 0, corrections-map row 12, and negative indices.
    const std::function<void()> Cases[] = {
        [] { IdlePointName(2); },
        [] { ModelPointName(15); },
        [] { MapPointName(mfPetrol, 80); },
        [] { RpmMapPointName(mfPetrol, 5, 0); },
        [] { RpmMapPointName(mfPetrol, 0, 10); },
        [] { CorrectionPointName(static_cast<TCorrectionTable>(5), 0); },
        [] { MapCorrsPrefix(0); },
        [] { MapCorrsValueName(1, 12, 0); },
        [] { AdaptName(atAdaptCorrsB1, 0, -1); },
        [] { RpmMapSection(mfGas, -1); },
    };
    // The loop counts by index so that a failure message names the case, which the lambda itself
    // cannot do.
    for (std::size_t I = 0; I < std::size(Cases); ++I) EXPECT_TRUE(Raises(Cases[I])) << "case " << I;
}

TEST_F(ModelState, VariablesHaveTheirKindSectionUnitAndRelease) {
    // Param marks names that exist on the device side. The rest are UI-only locals, which must be
    // read-only, local, and absent from Dev.
    const struct {
        const char* Name;
        const char* Section;
        const char* ClassName;
        int Length;
        const char* Unit;
        const char* DisplayFormat;
        const char* MinimumVersion;
        bool Param;
    } Cases[] = {
        {"IdlePoint_0_Tb", "AppModel", "TDoubleVariable", 2, "ms", "%.1f", "A", true},
        {"ModelPoint_14_Tg", "AppModel", "TDoubleVariable", 2, "ms", "%.1f", "A", true},
        {"MapPetrolPoint_79_Tb", "AppMapPetrol", "TDoubleVariable", 2, "ms", "%f", "A", true},
        {"MapGasPoint_0_PcolClass", "AppMapGas", "TByteVariable", 1, "", "%d", "A", true},
        {"MapGasPoint3000_9_RpmClass", "AppMapGas3000", "TByteVariable", 1, "", "%d", "A", true},
        {"MapPetrolPoint6000_0_Tb", "AppMapPetrol6000", "TDoubleVariable", 2, "ms", "%f", "A", true},
        {"CorrPsys_0_Range", "AppCorrPsys", "TDoubleVariable", 1, "bar", "%.1f", "A", true},
        {"CorrTgas_5_Range", "AppCorrTgas", "TDoubleVariable", 1, "C.deg", "%d", "A", true},
        {"CorrRpm_18_Range", "AppCorrRpm", "TDoubleVariable", 1, "r/min", "%d", "A", true},
        {"CorrPcol_19_Value", "AppCorrPcol", "TDoubleVariable", 1, "%", "%d", "A", true},
        {"CorrTred_3_Range", "AppCorrTred", "TDoubleVariable", 1, "C.deg", "%d", "C", true},
        {"CorrTred_19_Value", "AppCorrTred", "TDoubleVariable", 1, "%", "%d", "C", true},
        {"ConfigMapCorrsBank2MapCorrsType", "AppMapCorrsRanges", "TByteVariable", 1, "", "%d", "B", true},
        {"ConfigMapCorrsBank1RangeY_11", "AppMapCorrsRanges", "TByteVariable", 1, "", "%d", "B", true},
        {"ConfigMapCorrsBank2MapCorrValue_11_0", "AppMapCorrsValuesB2", "TSmallIntVariable", 2, "%", "%d", "B",
         true},
        {"AdaptCorrsB1_44", "AppAdaptCorrsB1", "TSmallIntVariable", 2, "%", "%d", "A", true},
        {"OBDAdaptTableB1_00", "AppOBDAdaptTableB1", "TSmallIntVariable", 2, "%", "%d", "C", true},
        {"OBDAdaptTableB2_24", "AppOBDAdaptTableB2", "TSmallIntVariable", 2, "%", "%d", "C", true},
        // User-interface side only
        {"MapPetrolPoint_0_LocalRpm", "AppMapPetrol", "TSingleVariable", 4, "r/min", "%f", "A", false},
        {"MapGasPoint5000_2_LocalPcol", "AppMapGas5000", "TSingleVariable", 4, "bar", "%f", "A", false},
        {"ConfigMapCorrsBank1LocalRangeX_0", "AppMapCorrsRanges", "TSingleVariable", 4, "ms", "%.01f", "B", false},
        {"ConfigMapCorrsBank2LocalRangeY_11", "AppMapCorrsRanges", "TSingleVariable", 4, "r/min", "%.0f", "B",
         false},
    };
    // Every name is looked up on the UI list, so the device variables are expected to be visible
    // there as well.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVariable& V = Uv(C.Name);
        EXPECT_EQ(V.Section(), C.Section);
        EXPECT_STREQ(V.ClassName(), C.ClassName);
        EXPECT_EQ(V.DataLength(), C.Length);
        EXPECT_EQ(V.VarUnit(), C.Unit);
        EXPECT_EQ(V.DisplayFormat(), C.DisplayFormat);
        EXPECT_EQ(V.MinimumVersion(), C.MinimumVersion);
        // ReadOnly and LocalVariable both follow Param inverted: a device parameter is writable
        // and not local, and a local is neither.
        EXPECT_EQ(V.ReadOnly(), !C.Param);
        EXPECT_EQ(V.LocalVariable(), !C.Param);
        EXPECT_EQ(Dev.VariableByName(C.Name) != nullptr, C.Param);
    }
}

// Idle points carry a default of 65535 like the model points: resetting must not raise, and
// every point reads as unused.
TEST_F(ModelState, DefaultsResetWithoutFault) {
    ASSERT_NO_THROW(Dev.ResetDefaultValues(""));
    // Only the first and last idle and model points are checked. The value 65535 must be stored as
    // the two raw bytes 0xFF 0xFF and format with one decimal.
    for (std::string Point : {IdlePointName(0), IdlePointName(1), ModelPointName(0), ModelPointName(14)}) {
        for (const char* Field : {"Tb", "Tg"}) {
            SCOPED_TRACE(Point + Field);
            EXPECT_EQ(Dv(Point + Field).DoubleValue(), 65535);
            EXPECT_EQ(Dv(Point + Field).RawData(), (TBytes{0xFF, 0xFF}));
            EXPECT_EQ(Dv(Point + Field).Formatted(), "65535.0");
        }
    }
    // After the reset, the corrections-map type of both banks reads 1.
    EXPECT_EQ(Dv("ConfigMapCorrsBank1MapCorrsType").IntValue(), 1);
    EXPECT_EQ(Dv("ConfigMapCorrsBank2MapCorrsType").IntValue(), 1);
}

// ---------------------------------------------------------------------------------------------
// Model block

struct TPointValues {
    double Tb, Tg;
};
// Values for the two idle points. 3.299 is not a whole number of ticks and -0.5 is negative, and
// both must come back within one tick.
const TPointValues IdleValues[IdlePointCount] = {{3.0, 4.0}, {3.299, -0.5}};
// Only the first seven model points get values. ModelValue gives every later point 65535, the same
// unused value the defaults hold.
const TPointValues ModelValues[7] = {{0, 1.0}, {2.0, 2.5}, {4.0, 5.0}, {8, 9}, {12, 13}, {15, 16}, {25, 26}};

TPointValues ModelValue(int P) { return P < 7 ? ModelValues[P] : TPointValues{65535, 65535}; }

TEST_F(ModelState, ModelBlockBothWays) {
    // The model codec is built over Dev alone, and the release string sets what Length and Encode
    // cover.
    const TBlockCodec Codec = MakeModelCodec(Dev);
    for (int P = 0; P < IdlePointCount; ++P) {
        Dv(IdlePointName(P) + "Tb").SetDoubleValue(IdleValues[P].Tb);
        Dv(IdlePointName(P) + "Tg").SetDoubleValue(IdleValues[P].Tg);
    }
    for (int P = 0; P < ModelPointCount; ++P) {
        Dv(ModelPointName(P) + "Tb").SetDoubleValue(ModelValue(P).Tb);
        Dv(ModelPointName(P) + "Tg").SetDoubleValue(ModelValue(P).Tg);
    }
    // For release A the length must equal ModelBlockSize, and encoding to that size must match the
    // expected block byte for byte.
    EXPECT_EQ(Codec.Length("A"), ModelBlockSize);
    EXPECT_EQ(Codec.Encode("A", ModelBlockSize), Block("model"));

    // Clearing first makes the checks below show a real decode; values left from the fill would
    // pass them without one.
    Dev.ClearValues();
    ASSERT_TRUE(Codec.Decode(Block("model"), "A"));
    // Truncated ticks: values read back within one tick.
    for (int P = 0; P < IdlePointCount; ++P) {
        EXPECT_NEAR(Dv(IdlePointName(P) + "Tb").DoubleValue(), IdleValues[P].Tb, 1.0 / 187);
        EXPECT_NEAR(Dv(IdlePointName(P) + "Tg").DoubleValue(), IdleValues[P].Tg, 1.0 / 187);
    }
    for (int P = 0; P < ModelPointCount; ++P) {
        EXPECT_NEAR(Dv(ModelPointName(P) + "Tb").DoubleValue(), ModelValue(P).Tb, 1.0 / 187);
        EXPECT_NEAR(Dv(ModelPointName(P) + "Tg").DoubleValue(), ModelValue(P).Tg, 1.0 / 187);
    }
    // Encoding the decoded values again gives the same block, so the tick truncation drops nothing
    // the wire carries.
    EXPECT_EQ(Codec.Encode("A", ModelBlockSize), Block("model"));
}

TEST_F(ModelState, ShortModelReplyChangesNothing) {
    const TBlockCodec Codec = MakeModelCodec(Dev);
    Dv("ModelPoint_0_Tb").SetDoubleValue(7);
    // One byte short of the model block. Decode must refuse it without writing any point, so the 7
    // set above stays.
    const TBytes Short(Block("model").begin(), Block("model").end() - 1);
    EXPECT_FALSE(Codec.Decode(Short, "A"));
    EXPECT_EQ(Dv("ModelPoint_0_Tb").DoubleValue(), 7);
}

// ---------------------------------------------------------------------------------------------
// Map blocks

struct TMapValues {
    double Tb;
    int Rpm, Pcol;
};

// The rules of gen_model.py: points below FilledUpTo follow the map's rule, point Partial holds
// only a vacuum class of 5, the rest is empty.
struct TMapCase {
    const char* Name;
    TMapFuel Fuel;
    bool Rpm;  // an RPM map: Block is the map
    // For a base map this is the block number within the map. For an RPM map it is the map index,
    // and the whole map fits one block.
    int Block;
    // Points with an index below this get the rule's values.
    int FilledUpTo;
    // -1 means no point carries only the vacuum class, because no index matches it.
    int Partial;

    // A base map block starts at MapPointsPerBlock times its number, counting points over the
    // whole map; for example, gas block 3 starts at 3 * MapPointsPerBlock. An RPM map block always
    // starts at point 0 of its map.
    int FirstPoint() const { return Rpm ? 0 : MapPointsPerBlock * Block; }
    int Points() const { return Rpm ? RpmMapPointCount : MapPointsPerBlock; }
    // Base point 10 gives Tb 0.5 + 2.5 = 3.0, RPM class 30 % 40 = 30 and vacuum class 71 % 80 =
    // 71. RPM map 4, point 2 gives Tb 1.5 + 1 + 4 = 6.5, RPM class 42 and vacuum class 60 - 6 =
    // 54.
    TMapValues Value(int P) const {
        if (P < FilledUpTo)
            return Rpm ? TMapValues{1.5 + 0.5 * P + Block, 10 * Block + P, 60 - 3 * P}
                       : TMapValues{0.5 + 0.25 * P, (3 * P) % 40, (7 * P + 1) % 80};
        return {0, 0, P == Partial ? 5 : 0};
    }
    // Picks the RPM map or base map point helper by Rpm, on whichever list is given.
    TMapPointVars Vars(const TVariableList& List, int P) const {
        return Rpm ? RpmMapPointVars(List, Fuel, Block, P) : MapPointVars(List, Fuel, P);
    }
    // The filled counter that limits decoding: one per RPM map, or one for the fuel's whole base
    // map.
    std::string_view CountName() const { return Rpm ? RpmMapFilledCountName(Fuel, Block) : MapFilledCountName(Fuel); }
    // One base map codec covers every block of a fuel, and one RPM codec covers every RPM map of a
    // fuel. The block or map number is given to Encode and read back from the reply.
    TMapBlockCodec Codec(TVariableList& Dev, TVariableList& UI) const {
        return Rpm ? TMapBlockCodec::ForRpmMaps(Dev, UI, Fuel) : TMapBlockCodec::ForMap(Dev, UI, Fuel);
    }
};

// The cases mix both fuels and base and RPM maps. One RPM map has no filled point, and two cases
// have a partial point right after their filled ones.
const TMapCase MapCases[] = {
    {"map_petrol_b0", mfPetrol, false, 0, 19, -1},
    {"map_petrol_b1", mfPetrol, false, 1, 40, -1},
    {"map_gas_b3", mfGas, false, 3, 70, 70},
    {"rpm_petrol_2000", mfPetrol, true, 0, 10, -1},
    {"rpm_petrol_4000", mfPetrol, true, 2, 0, -1},
    {"rpm_gas_6000", mfGas, true, 4, 6, 6},
};

// Only the points of the case's block are set, and only on the device side. The block number, or
// RPM map index, is the one argument Encode takes.
TEST_F(ModelState, MapBlocksEncodeWithCountOfNonEmptyPoints) {
    for (const TMapCase& C : MapCases) {
        SCOPED_TRACE(C.Name);
        for (int P = C.FirstPoint(); P < C.FirstPoint() + C.Points(); ++P) {
            const TMapPointVars V = C.Vars(Dev, P);
            V.Tb->SetDoubleValue(C.Value(P).Tb);
            V.RpmClass->SetIntValue(C.Value(P).Rpm);
            V.PcolClass->SetIntValue(C.Value(P).Pcol);
        }
        const TMapBlockCodec Codec = C.Codec(Dev, UI);
        // Base map blocks and RPM map blocks each have their own fixed size.
        EXPECT_EQ(Codec.BlockSize(), C.Rpm ? RpmMapBlockSize : MapBlockSize);
        EXPECT_EQ(Codec.Encode(C.Block), Block(C.Name));
    }
}

TEST_F(ModelState, MapBlocksDecodePointsAndTheirLocals) {
    for (const TMapCase& C : MapCases) {
        SCOPED_TRACE(C.Name);
        // All points filled on the UI side; the device side's counter says none.
        Uv(C.CountName()).SetIntValue(C.Rpm ? RpmMapPointCount : MapPointCount);
        // A device counter of 0 would clear every point if the codec took it, so the checks below
        // show that the UI counter is the one that governs.
        Dv(C.CountName()).SetIntValue(0);
        ASSERT_TRUE(C.Codec(Dev, UI).Decode(Block(C.Name)));
        for (int P = C.FirstPoint(); P < C.FirstPoint() + C.Points(); ++P) {
            SCOPED_TRACE(P);
            const TMapPointVars V = C.Vars(Dev, P), L = C.Vars(UI, P);
            const TMapValues E = C.Value(P);
            // The Tb tolerance is just over half a tick, tighter than the model block's one tick.
            EXPECT_NEAR(V.Tb->DoubleValue(), E.Tb, 0.51 / 187);
            EXPECT_EQ(V.RpmClass->IntValue(), E.Rpm);
            EXPECT_EQ(V.PcolClass->IntValue(), E.Pcol);
            // Locals use the UI session values: LocalRpm is 800 + 50 * class, so class 30 gives
            // 2300, and LocalPcol is 0.2 + 0.02 * class, so class 5 gives 0.3.
            EXPECT_EQ(L.LocalRpm->DoubleValue(), 800 + 50 * E.Rpm);
            EXPECT_NEAR(L.LocalPcol->DoubleValue(), 0.02 * E.Pcol + 0.2, 1e-6);
        }
    }
}

TEST_F(ModelState, MapPointsAboveTheFilledCountAreCleared) {
    const struct {
        const char* Name;
        TMapCase Case;
        int Count;
    } Cases[] = {
        {"base map, count inside the block", MapCases[1], 25},
        {"base map, count below the block", MapCases[1], 3},
        {"RPM map", MapCases[3], 4},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TMapCase& M = C.Case;
        // Every point first gets a vacuum class of 99 and a local RPM of 1234, so a zero
        // afterwards shows the codec cleared the point rather than leaving it.
        for (int P = M.FirstPoint(); P < M.FirstPoint() + M.Points(); ++P) {
            C.Case.Vars(Dev, P).PcolClass->SetIntValue(99);
            C.Case.Vars(UI, P).LocalRpm->SetDoubleValue(1234);
        }
        // Only the UI counter is set, since that is the one decoding reads.
        Uv(M.CountName()).SetIntValue(C.Count);
        ASSERT_TRUE(M.Codec(Dev, UI).Decode(Block(M.Name)));
        for (int P = M.FirstPoint(); P < M.FirstPoint() + M.Points(); ++P) {
            SCOPED_TRACE(P);
            const TMapPointVars V = M.Vars(Dev, P), L = M.Vars(UI, P);
            // The point at the count itself is still read.
            const bool Taken = P <= C.Count;
            // With count 3 on block 1, P starts at MapPointsPerBlock, so P <= 3 never holds and
            // every point expects zero values.
            const TMapValues E = Taken ? M.Value(P) : TMapValues{0, 0, 0};
            EXPECT_NEAR(V.Tb->DoubleValue(), E.Tb, 0.51 / 187);
            EXPECT_EQ(V.RpmClass->IntValue(), E.Rpm);
            EXPECT_EQ(V.PcolClass->IntValue(), E.Pcol);
            // A cleared point also has zero locals, not the 800 and 0.2 that class 0 would give
            // through the formula.
            EXPECT_EQ(L.LocalRpm->DoubleValue(), Taken ? 800 + 50 * E.Rpm : 0);
            EXPECT_NEAR(L.LocalPcol->DoubleValue(), Taken ? 0.02 * E.Pcol + 0.2 : 0, 1e-6);
        }
    }
}

// The gas base counter and the counter of RPM map 1 are set above their map sizes, and FilledCount
// caps them at MapPointCount and RpmMapPointCount. Base block 4 and RPM map 5 lie outside and
// raise.
TEST_F(ModelState, FilledCountIsLimitedToTheMap) {
    TMapBlockCodec Base = TMapBlockCodec::ForMap(Dev, UI, mfGas);
    TMapBlockCodec Rpm = TMapBlockCodec::ForRpmMaps(Dev, UI, mfGas);
    Uv("RealLastGasMapPointIdx").SetIntValue(255);
    Uv("RealGasMapPointsCount3000").SetIntValue(200);
    EXPECT_EQ(Base.FilledCount(3), MapPointCount);
    EXPECT_EQ(Rpm.FilledCount(1), RpmMapPointCount);
    EXPECT_TRUE(Raises([&] { Base.FilledCount(4); }));
    EXPECT_TRUE(Raises([&] { Rpm.FilledCount(5); }));
}

TEST_F(ModelState, MapBlockNumbersOutsideTheMapAreRefused) {
    const TMapBlockCodec Base = TMapBlockCodec::ForMap(Dev, UI, mfPetrol);
    const TMapBlockCodec Rpm = TMapBlockCodec::ForRpmMaps(Dev, UI, mfGas);
    // Writing an unknown number sends the number and no points.
    EXPECT_EQ(Base.Encode(5), Block("map_petrol_b5"));
    EXPECT_EQ(Rpm.Encode(7), Block("rpm_gas_b7"));
    EXPECT_TRUE(Raises([&] { Base.Encode(-1); }));
    EXPECT_TRUE(Raises([&] { Rpm.Encode(256); }));

    // The counters are set so that an accepted decode would read and overwrite point 0. The 7
    // stored there shows whether a refused decode wrote anything.
    Uv("RealLastPetrolMapPointIdx").SetIntValue(80);
    Uv("RealGasMapPointsCount6000").SetIntValue(10);
    Dv("MapPetrolPoint_0_RpmClass").SetIntValue(7);
    Dv("MapGasPoint6000_0_RpmClass").SetIntValue(7);
    TBytes Unknown = Block("map_petrol_b1");
    // Only byte 0, the block number, is changed, to 4 and then 0xFF, so the reply names a block
    // outside the petrol map.
    Unknown[0] = 4;
    EXPECT_FALSE(Base.Decode(Unknown));
    Unknown[0] = 0xFF;
    EXPECT_FALSE(Base.Decode(Unknown));
    TBytes UnknownRpm = Block("rpm_gas_6000");
    // RPM map 5 does not exist, so this otherwise valid reply is refused too.
    UnknownRpm[0] = 5;
    EXPECT_FALSE(Rpm.Decode(UnknownRpm));
    // A reply without the count byte is whole; one point short is not.
    const TBytes& Full = Block("map_petrol_b0");
    EXPECT_FALSE(Base.Decode(std::span(Full).first(MapBlockSize - 2)));
    EXPECT_FALSE(Base.Decode({}));
    // None of the four refusals above changed point 0 on either map.
    EXPECT_EQ(Dv("MapPetrolPoint_0_RpmClass").IntValue(), 7);
    EXPECT_EQ(Dv("MapGasPoint6000_0_RpmClass").IntValue(), 7);
    // Dropping only the last byte is accepted, and point 0 takes block 0's RPM class (3 * 0) % 40
    // = 0, since the petrol counter of 80 covers it.
    EXPECT_TRUE(Base.Decode(std::span(Full).first(MapBlockSize - 1)));
    EXPECT_EQ(Dv("MapPetrolPoint_0_RpmClass").IntValue(), 0);
}

// ---------------------------------------------------------------------------------------------
// Correction blocks

struct TCorrectionCase {
    const char* Name;
    TCorrectionTable Table;
    // Release passed to both Encode and Decode; every case here uses C.
    const char* Release;
    // One range fewer than points, because the last point's range is not sent.
    double Ranges[CorrectionPointCount - 1];
    int Values[CorrectionPointCount];
};

// Listed in the order of TCorrectionTable, since the reducer test indexes this array by ctTred.
const TCorrectionCase CorrectionCases[] = {
    {"corr_psys_C", ctPsys, "C",
     {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0},
     {102, 80, 60, 47, 33, 23, 15, 9, 0, -6, -10, -12, -16, -18, -22, -24, -26, -28, -31, -32}},
    {"corr_tgas_C", ctTgas, "C",
     {-30, -20, -10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80},
     {-8, -7, -6, -6, -5, -5, -4, -4, -3, -3, -2, -1, 0, 1, 1, 2, 2, 3, 4, 5}},
    {"corr_rpm_C", ctRpm, "C",
     {500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500, 8000, 8500, 9000,
      9500},
     {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 14, 15, 16, 17}},
    {"corr_pcol_C", ctPcol, "C",
     {0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0, 1.05, 1.1, 1.15},
     {-10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"corr_tred_C", ctTred, "C",
     {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90},
     {-14, -12, -10, -9, -8, -5, -4, -2, -1, 0, 0, 2, 3, 4, 6, 8, 10, 12, 14, 15}},
};

// Writes a case into either list. The last point reuses point 18's range, so its variable holds a
// value the checks can see disappear.
void SetCorrection(const TVariableList& List, const TCorrectionCase& C) {
    for (int P = 0; P < CorrectionPointCount; ++P) {
        const std::string Name = CorrectionPointName(C.Table, P);
        // The last point's range is not on the wire.
        List.VariableByName(Name + "Range")->SetDoubleValue(C.Ranges[P < CorrectionPointCount - 1 ? P : P - 1]);
        List.VariableByName(Name + "Value")->SetDoubleValue(C.Values[P]);
    }
}

TEST_F(ModelState, CorrectionBlocksBothWays) {
    // A single codec serves every correction table; the table number goes to Encode and comes back
    // in the reply.
    const TCorrectionBlockCodec Codec(Dev);
    for (const TCorrectionCase& C : CorrectionCases) {
        SCOPED_TRACE(C.Name);
        SetCorrection(Dev, C);
        EXPECT_EQ(Codec.Encode(C.Table, C.Release), Block(C.Name));

        // Only the table's own section is cleared, so the decode checks cannot pass on values left
        // from the fill.
        Dev.ClearValues(SectionText(CorrectionSection(C.Table)));
        ASSERT_TRUE(Codec.Decode(Block(C.Name), C.Release));
        for (int P = 0; P < CorrectionPointCount; ++P) {
            const std::string Name = CorrectionPointName(C.Table, P);
            if (P < CorrectionPointCount - 1) {
                EXPECT_NEAR(Dv(Name + "Range").DoubleValue(), C.Ranges[P], 1e-9) << P;
            }
            EXPECT_EQ(Dv(Name + "Value").DoubleValue(), C.Values[P]) << P;
        }
        // The last point's range reads 0 after decoding: the clear zeroed it and the reply carries
        // none, so its copy of point 18's range is gone.
        EXPECT_EQ(Dv(CorrectionPointName(C.Table, 19) + "Range").DoubleValue(), 0);
    }
}

TEST_F(ModelState, ReducerTemperatureCorrectionNeedsReleaseC) {
    const TCorrectionBlockCodec Codec(Dev);
    SetCorrection(Dev, CorrectionCases[ctTred]);
    // Release B encodes the reducer temperature table as a block of its own.
    EXPECT_EQ(Codec.Encode(ctTred, "B"), Block("corr_tred_B"));
    Dev.ClearValues("AppCorrTred");
    // Decoding a release C reply as release B writes neither value 0 nor range 18, so both stay at
    // the cleared 0; the return value is not checked.
    Codec.Decode(Block("corr_tred_C"), "B");
    EXPECT_EQ(Dv("CorrTred_0_Value").DoubleValue(), 0);
    EXPECT_EQ(Dv("CorrTred_18_Range").DoubleValue(), 0);
}

TEST_F(ModelState, CorrectionTableNumbersOutsideTheTablesAreRefused) {
    const TCorrectionBlockCodec Codec(Dev);
    // Table numbers 5 and -1 raise on Encode, while a bad number in a reply only makes Decode
    // return false.
    EXPECT_TRUE(Raises([&] { Codec.Encode(5, "C"); }));
    EXPECT_TRUE(Raises([&] { Codec.Encode(-1, "C"); }));
    Dv("CorrPsys_0_Value").SetDoubleValue(3);
    TBytes Data = Block("corr_psys_C");
    // Byte 0 holds the table number, and 5 names no table.
    Data[0] = 5;
    EXPECT_FALSE(Codec.Decode(Data, "C"));
    Data[0] = 0;
    // With the right table number back, a reply one byte short is still refused.
    Data.pop_back();
    EXPECT_FALSE(Codec.Decode(Data, "C"));
    // Neither refusal wrote point 0's value.
    EXPECT_EQ(Dv("CorrPsys_0_Value").DoubleValue(), 3);
}

TEST_F(ModelState, CorrectionValuesOutsideTheirByteAreRejected) {
    const TCorrectionBlockCodec Codec(Dev);
    // The limits are enforced when the variable is set, not at Encode. A value of 128 or a range
    // of -129 is outside a signed byte, and 2.56 bar and 25600 r/min lie outside what their
    // one-byte ranges hold.
    EXPECT_TRUE(Raises([&] { Dv("CorrTgas_0_Value").SetDoubleValue(128); }));
    EXPECT_TRUE(Raises([&] { Dv("CorrTgas_0_Range").SetDoubleValue(-129); }));
    EXPECT_TRUE(Raises([&] { Dv("CorrPsys_0_Range").SetDoubleValue(2.56); }));
    EXPECT_TRUE(Raises([&] { Dv("CorrRpm_0_Range").SetDoubleValue(25600); }));
}

// ---------------------------------------------------------------------------------------------
// Corrections map

void SetRanges(const TVariableList& List, int Bank, int Type, const std::function<int(int)>& X,
               const std::function<int(int)>& Y) {
    // Sets one bank's type and its MapCorrsSize X and Y ranges from the given functions.
    const std::string Prefix = MapCorrsPrefix(Bank);
    List.VariableByName(Prefix + "MapCorrsType")->SetIntValue(Type);
    for (int I = 0; I < MapCorrsSize; ++I) {
        List.VariableByName(Prefix + "RangeX_" + std::to_string(I))->SetIntValue(X(I));
        List.VariableByName(Prefix + "RangeY_" + std::to_string(I))->SetIntValue(Y(I));
    }
}

TEST_F(ModelState, MapCorrsRangesSendBankOneAndSetBothBanks) {
    const struct {
        const char* Name;
        const char* Release;
        int Type;
        std::function<int(int)> X, Y;
        // Whether the release carries the ranges block. With A, Decode still returns true but
        // leaves every range as it was.
        bool OnWire;
    } Cases[] = {
        {"ranges_type2_B", "B", 2, [](int I) { return 4 * I; }, [](int I) { return 10 * I; }, true},
        {"ranges_type6_E", "E", 6, [](int I) { return 5 * I + 5; }, [](int I) { return 5 * I; }, true},
        {"ranges_type2_A", "A", 2, [](int I) { return 4 * I; }, [](int I) { return 10 * I; }, false},
    };
    const TMapCorrsRangesCodec Codec(Dev);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SetRanges(Dev, 1, C.Type, C.X, C.Y);
        // Bank 2 gets distinct values. The expected block shows they are not sent, and a decode on
        // a carrying release replaces them with bank 1's.
        SetRanges(Dev, 2, 3, [](int) { return 99; }, [](int) { return 98; });
        EXPECT_EQ(Codec.Encode(C.Release), Block(C.Name));

        // Bank 1 is overwritten before decoding, so the values restored to it can only come from
        // the block.
        SetRanges(Dev, 1, 4, [](int) { return 1; }, [](int) { return 2; });
        ASSERT_TRUE(Codec.Decode(Block(C.Name), C.Release));
        for (int Bank : {1, 2}) {
            const std::string Prefix = MapCorrsPrefix(Bank);
            EXPECT_EQ(Dv(Prefix + "MapCorrsType").IntValue(), C.OnWire ? C.Type : Bank == 1 ? 4 : 3);
            for (int I = 0; I < MapCorrsSize; ++I) {
                EXPECT_EQ(Dv(Prefix + "RangeX_" + std::to_string(I)).IntValue(),
                          C.OnWire ? C.X(I) : Bank == 1 ? 1 : 99);
                EXPECT_EQ(Dv(Prefix + "RangeY_" + std::to_string(I)).IntValue(),
                          C.OnWire ? C.Y(I) : Bank == 1 ? 2 : 98);
            }
        }
    }
    // A ranges reply one byte short is refused.
    EXPECT_FALSE(Codec.Decode(std::span(Block("ranges_type2_B")).first(MapCorrsRangesBlockSize - 1), "B"));
}

// Both banks stay within a signed byte. For example, bank 1 at X 1, Y 1 gives 46 - 128 = -82, and
// bank 2 there gives 127 - 38 = 89.
int MapValue(int Bank, int X, int Y) {
    return Bank == 1 ? ((X * 29 + Y * 17) % 256) - 128 : 127 - ((X * 31 + Y * 7) % 256);
}

TEST_F(ModelState, MapCorrsValuesBothWays) {
    const struct {
        const char* Name;
        int Bank, Block;
        const char* Release;
        bool OnWire;
    } Cases[] = {
        {"values_b1_blk0_B", 1, 0, "B", true},
        {"values_b1_blk1_B", 1, 1, "B", true},
        {"values_b2_blk1_E", 2, 1, "E", true},
        {"values_b2_blk0_A", 2, 0, "A", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TMapCorrsValuesCodec Codec(Dev, C.Bank);
        // 3 - Bank gives the other bank: 1 becomes 2 and 2 becomes 1. Its values of -1 show that
        // neither Encode nor Decode touches it.
        const int Other = 3 - C.Bank;
        for (int X = 0; X < MapCorrsSize; ++X)
            for (int Y = 0; Y < MapCorrsSize; ++Y) {
                Dv(MapCorrsValueName(C.Bank, X, Y)).SetIntValue(MapValue(C.Bank, X, Y));
                Dv(MapCorrsValueName(Other, X, Y)).SetIntValue(-1);
            }
        EXPECT_EQ(Codec.Encode(C.Block, C.Release), Block(C.Name));

        for (int X = 0; X < MapCorrsSize; ++X)
            for (int Y = 0; Y < MapCorrsSize; ++Y) Dv(MapCorrsValueName(C.Bank, X, Y)).SetIntValue(5);
        ASSERT_TRUE(Codec.Decode(Block(C.Name), C.Release));
        for (int X = 0; X < MapCorrsSize; ++X)
            for (int Y = 0; Y < MapCorrsSize; ++Y) {
                // A value is read only when its row X falls in the decoded block, X /
                // MapCorrsRowsPerBlock, and the release carries it. Release A leaves every value
                // at 5.
                const bool InBlock = X / MapCorrsRowsPerBlock == C.Block && C.OnWire;
                EXPECT_EQ(Dv(MapCorrsValueName(C.Bank, X, Y)).IntValue(), InBlock ? MapValue(C.Bank, X, Y) : 5)
                    << X << "," << Y;
                EXPECT_EQ(Dv(MapCorrsValueName(Other, X, Y)).IntValue(), -1);
            }
    }
}

TEST_F(ModelState, MapCorrsValuesOutsideASignedByteOrTheBlocksAreRefused) {
    const TMapCorrsValuesCodec Codec(Dev, 2);
    for (int Value : {128, -129, 300}) {
        SCOPED_TRACE(Value);
        // Row 7, column 3 lies in block 1, so only Encode(1) meets the bad value; 300 is outside
        // an unsigned byte as well.
        Dv(MapCorrsValueName(2, 7, 3)).SetIntValue(Value);
        EXPECT_TRUE(Raises([&] { Codec.Encode(1, "B"); }));
        EXPECT_NO_THROW(Codec.Encode(0, "B"));  // the row is in the other block
    }
    Dv(MapCorrsValueName(2, 7, 3)).SetIntValue(-128);
    // -128 is sent as the two's-complement byte 0x80. It sits at 1 + 12 + 3: after the leading
    // number byte, row 7 is the second row of block 1 with 12 bytes per row, and column 3 is
    // within that row.
    EXPECT_EQ(Codec.Encode(1, "B")[1 + 12 + 3], 0x80);

    // Only blocks 0 and 1 exist, so 2 and -1 raise.
    EXPECT_TRUE(Raises([&] { Codec.Encode(2, "B"); }));
    EXPECT_TRUE(Raises([&] { Codec.Encode(-1, "B"); }));
    TBytes Data = Block("values_b2_blk1_E");
    // Byte 0 is the block number, so 2 is refused. With 1 restored, a reply one byte short is
    // refused too, and neither touches the stored -128.
    Data[0] = 2;
    EXPECT_FALSE(Codec.Decode(Data, "E"));
    Data[0] = 1;
    Data.pop_back();
    EXPECT_FALSE(Codec.Decode(Data, "E"));
    EXPECT_EQ(Dv(MapCorrsValueName(2, 7, 3)).IntValue(), -128);
}

// ---------------------------------------------------------------------------------------------
// Adaptation tables

int AdaptValue(TAdaptTable Table, int I, int J) {
    // AdaptCorrsB1 puts -128 and 127 at cells 0,0 and 4,4. The OBD tables run linearly over the
    // cell number I * 5 + J; for example, OBDAdaptTableB1 at I 2, J 3 gives 13 * 9 - 100 = 17.
    switch (Table) {
        case atAdaptCorrsB1:
            if (I == 0 && J == 0) return -128;
            if (I == 4 && J == 4) return 127;
            return 10 * I - 3 * J - 20;
        case atOBDAdaptTableB1: return (I * 5 + J) * 9 - 100;
        case atOBDAdaptTableB2: return 100 - (I * 5 + J) * 8;
    }
    // Reached only for a value outside the three handled tables.
    return 0;
}

TEST_F(ModelState, AdaptationTablesBothWays) {
    const struct {
        const char* Name;
        TAdaptTable Table;
        const char* Release;
        bool OnWire;
    } Cases[] = {
        {"adapt_b1_A", atAdaptCorrsB1, "A", true},
        {"obd_b1_C", atOBDAdaptTableB1, "C", true},
        {"obd_b2_D", atOBDAdaptTableB2, "D", true},
        {"obd_b1_B", atOBDAdaptTableB1, "B", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // MakeAdaptCodec builds one block codec per table. For OBD table B1 under release B,
        // Decode still returns true, yet every value reads the cleared 0.
        const TBlockCodec Codec = MakeAdaptCodec(Dev, C.Table);
        for (int I = 0; I < AdaptSize; ++I)
            for (int J = 0; J < AdaptSize; ++J) Dv(AdaptName(C.Table, I, J)).SetIntValue(AdaptValue(C.Table, I, J));
        EXPECT_EQ(Codec.Encode(C.Release, AdaptBlockSize), Block(C.Name));

        Dev.ClearValues(SectionText(AdaptSection(C.Table)));
        EXPECT_TRUE(Codec.Decode(Block(C.Name), C.Release));
        for (int I = 0; I < AdaptSize; ++I)
            for (int J = 0; J < AdaptSize; ++J)
                EXPECT_EQ(Dv(AdaptName(C.Table, I, J)).IntValue(), C.OnWire ? AdaptValue(C.Table, I, J) : 0)
                    << I << J;
    }
}

TEST_F(ModelState, AdaptationValuesOutsideASignedByteAreRejected) {
    const TBlockCodec Codec = MakeAdaptCodec(Dev, atOBDAdaptTableB2);
    // Only one cell is out of range. The variable accepts 200 and -200 when set, and Encode raises
    // on them instead.
    Dv("OBDAdaptTableB2_31").SetIntValue(200);
    EXPECT_TRUE(Raises([&] { Codec.Encode("C", AdaptBlockSize); }));
    Dv("OBDAdaptTableB2_31").SetIntValue(-200);
    EXPECT_TRUE(Raises([&] { Codec.Encode("C", AdaptBlockSize); }));
}

}  // namespace
}  // namespace kestro
