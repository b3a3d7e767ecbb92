/*
 * Unit tests for the variable model and its two global aggregates. They build variables from
 * descriptor tables, assemble module states into one device-side and one UI-side aggregate, and
 * check merging, modification tracking, copies in both directions, locking and translation. Most
 * tests go through TStates, which creates each module's device and UI state, links the two with
 * SetDevState, and then runs Merge. Merge runs a pass with true over all modules, then a pass with
 * false, then creates local variables, synchronises events and prepares translatable strings.
 * TFakeHost stands in for the device manager: it counts CopyExtraFromDevState calls and exposes a
 * lock that threads can probe. The threaded tests use a short sleep to give a concurrent edit time
 * to interleave with a copy.
 */
#include "core/model/dev_state.h"

#include "core/model/variable_desc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace {

// Runs Action and returns the message of any std::exception it throws, or "no error" when it
// returns normally. This lets error cases compare as plain strings; anything not derived from
// std::exception propagates.
std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "no error";
}

// Collects names in list order, from index 0 to VariableCount() - 1, so a whole layout can be
// compared as one vector.
std::vector<std::string> Names(const TVariableList& List) {
    std::vector<std::string> Result;
    for (int I = 0; I < List.VariableCount(); ++I) Result.push_back(List.Variables(I)->Name());
    return Result;
}

// True when no other thread could take Lock right now.
bool HeldElsewhere(TRankedMutex& Lock) {
    bool Taken = false;
    // The probe runs on a fresh thread, so the answer reflects ownership by any thread, the caller
    // included. The join makes Taken safe to read, and the probe has released the lock again by
    // then.
    std::thread([&] {
        Taken = Lock.try_lock();
        if (Taken) Lock.unlock();
    }).join();
    return !Taken;
}

// ---------------------------------------------------------------------------------------------
// Descriptor tables

TEST(VariableDesc, EachKindMakesItsClass) {
    // Each row pairs a descriptor with the class, data length, variable type and formatted default
    // it should produce. Param decides the type: integer kinds give vtypeIntParam, vkInt and
    // vkSingle with DefaultDouble give vtypeDoubleParam, a string gives vtypeStringParam, and
    // without Param the type is vtypeReadOnly. The L2 row expects a two-byte bool with default
    // 0x0102 to format as "1".
    const struct {
        TVariableDesc Desc;
        const char* ClassName;
        int DataLength;
        TVariableType Type;
        const char* Formatted;
    } Cases[] = {
        {{.Name = "B", .Kind = vkByte, .Param = true, .Default = 4}, "TByteVariable", 1, vtypeIntParam, "4"},
        {{.Name = "W", .Kind = vkWord}, "TWordVariable", 2, vtypeReadOnly, "0"},
        {{.Name = "S", .Kind = vkSmallInt, .Param = true, .Default = -2}, "TSmallIntVariable", 2, vtypeIntParam, "-2"},
        {{.Name = "I", .Kind = vkInt, .Param = true, .DefaultDouble = 7.0}, "TIntVariable", 4, vtypeDoubleParam, "7"},
        {{.Name = "D", .Kind = vkDouble, .Length = 3}, "TDoubleVariable", 3, vtypeReadOnly, "0.00"},
        {{.Name = "F", .Kind = vkSingle, .Param = true, .DefaultDouble = 2.5}, "TSingleVariable", 4, vtypeDoubleParam,
         "2.50"},
        {{.Name = "L", .Kind = vkBool}, "TBoolVariable", 1, vtypeReadOnly, "0"},
        {{.Name = "L2", .Kind = vkBool, .Length = 2, .Param = true, .Default = 0x0102}, "TBoolVariable", 2,
         vtypeIntParam, "1"},
        {{.Name = "BB", .Kind = vkBoolByte, .Param = true, .Default = 1}, "TBoolByteVariable", 1, vtypeIntParam, "1"},
        {{.Name = "T", .Kind = vkString, .Length = 6, .Param = true, .DefaultString = "abc"}, "TStringVariable", 6,
         vtypeStringParam, "abc"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Desc.Name);
        // A fresh list for each case keeps the names from clashing, since a repeated name is
        // refused.
        TVariableList List;
        TVariable& V = CreateVariable(List, C.Desc);
        EXPECT_STREQ(V.ClassName(), C.ClassName);
        EXPECT_EQ(V.DataLength(), C.DataLength);
        EXPECT_EQ(V.VariableType(), C.Type);
        EXPECT_EQ(V.Formatted(), C.Formatted);
        // None of these descriptors sets Persistable, so here it follows Param.
        EXPECT_EQ(V.Persistable(), C.Desc.Param);
    }
}

TEST(VariableDesc, DescriptiveFieldsReachTheVariable) {
    TVariableList List;
    // Param is true but Persistable is set to false, so the explicit field overrides the
    // Param-based default checked above. DisplayFormat "%.4d" pads the word to four digits: 123
    // becomes "0123".
    TVariable& V = CreateVariable(List, {.Section = snAppBasic,
                                         .Name = "Pressure",
                                         .Kind = vkWord,
                                         .Unit = "bar",
                                         .Param = true,
                                         .Default = 123,
                                         .Persistable = false,
                                         .DisplayFormat = "%.4d",
                                         .MinimumVersion = "D/B",
                                         .Desc = "Gas pressure",
                                         .Hint = "Measured after the reducer",
                                         .Local = true});
    EXPECT_EQ(V.Section(), "AppBasic");
    EXPECT_EQ(V.Name(), "Pressure");
    EXPECT_EQ(V.VarUnit(), "bar");
    EXPECT_FALSE(V.Persistable());
    EXPECT_EQ(V.Formatted(), "0123");
    EXPECT_EQ(V.MinimumVersion(), "D/B");
    EXPECT_EQ(V.VarDesc(), "Gas pressure");
    EXPECT_EQ(V.VarHint(), "Measured after the reducer");
    EXPECT_TRUE(V.LocalVariable());

    // A descriptor with only a name gets an empty section, its name as description, minimum
    // version "A", and is not local.
    TVariable& Plain = CreateVariable(List, {.Name = "Plain"});
    EXPECT_EQ(Plain.Section(), "");
    EXPECT_EQ(Plain.VarDesc(), "Plain");
    EXPECT_EQ(Plain.MinimumVersion(), "A");
    EXPECT_FALSE(Plain.LocalVariable());
}

TEST(VariableDesc, MaskedFlagViewsItsSourceInTheSameList) {
    // Source names the boolean the flag reads and Mask picks its bits. With Bits set to 4 and Mask
    // 4, the flag reads 4, and it takes the two-byte length of its source.
    static constexpr TVariableDesc Table[] = {
        {.Name = "Bits", .Kind = vkBool, .Length = 2},
        {.Name = "Bit2", .Kind = vkMaskedBoolByte, .Source = "Bits", .Mask = 4},
    };
    // The same static table feeds two lists, so each masked flag must bind to the Bits of its own
    // list and not to the first one created.
    TVariableList First, Second;
    CreateVariables(First, Table);
    CreateVariables(Second, Table);
    First.VariableByName("Bits")->SetIntValue(4);
    EXPECT_EQ(First.VariableByName("Bit2")->IntValue(), 4);
    EXPECT_EQ(Second.VariableByName("Bit2")->IntValue(), 0) << "each list's flag follows its own source";
    EXPECT_EQ(First.VariableByName("Bit2")->DataLength(), 2);
}

TEST(VariableDesc, FaultyEntriesRaiseAndAddNothing) {
    // Each row expects creation to throw this message and to leave the list unchanged. The masked
    // rows require the source to exist, be boolean (a vkWord is refused) and come earlier, and
    // forbid a masked flag from being a parameter. The other rows refuse a bool of length 3, a
    // string of length 0, a name already present, and an out-of-range kind.
    const struct {
        TVariableDesc Desc;
        const char* Error;
    } Cases[] = {
        {{.Name = "M", .Kind = vkMaskedBoolByte, .Source = "Missing", .Mask = 1},
         "Masked variable \"M\" needs the boolean variable \"Missing\" before it"},
        {{.Name = "M", .Kind = vkMaskedBoolByte, .Source = "Word", .Mask = 1},
         "Masked variable \"M\" needs the boolean variable \"Word\" before it"},
        {{.Name = "M", .Kind = vkMaskedBoolByte, .Param = true, .Source = "Bits", .Mask = 1},
         "Masked variable \"M\" cannot be a parameter"},
        {{.Name = "L3", .Kind = vkBool, .Length = 3}, "Unsupported DataLength (3)"},
        {{.Name = "T", .Kind = vkString}, "DataLength too low: 0"},
        {{.Name = "Word", .Kind = vkByte}, "TByteVariable named \"Word\" already exists"},
        {{.Name = "K", .Kind = static_cast<TVariableKind>(99)}, "Variable \"K\" has unknown kind (99)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Error);
        TVariableList List;
        // Every case starts from the same two entries, so the duplicate-name and wrong-source rows
        // have something to hit. A count of 2 afterwards shows the failing entry was not added.
        CreateVariables(List, std::vector<TVariableDesc>{{.Name = "Word", .Kind = vkWord},
                                                         {.Name = "Bits", .Kind = vkBool}});
        EXPECT_EQ(ErrorOf([&] { CreateVariable(List, C.Desc); }), C.Error);
        EXPECT_EQ(List.VariableCount(), 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Module states merged into the global states

class TTestDevState : public TBaseDevState {
public:
    // The base constructor takes AParent as the aggregate this state belongs to; the table then
    // fills the state with the module's device variables.
    TTestDevState(TGlobalDevState& AParent, std::span<const TVariableDesc> Table) : TBaseDevState(AParent) {
        CreateVariables(*this, Table);
    }
};

class TTestUIState : public TModuleUIState<TTestDevState> {
public:
    // The device table goes to the base, so the UI state first mirrors the device variables in the
    // same order. Locals are appended after them, which puts each module's locals last in its UI
    // state.
    TTestUIState(TGlobalUIState& AParent, std::span<const TVariableDesc> DevTable,
                 std::span<const TVariableDesc> Locals)
        : TModuleUIState(AParent, DevTable) {
        CreateVariables(*this, Locals);
    }
};

// A parameter and a reading in different sections. The locals sit in snAppBasic and snLocal, so a
// section clear can be told apart from a whole clear.
constexpr TVariableDesc ADev[] = {
    {.Section = snAppBasic, .Name = "A1", .Kind = vkByte, .Param = true, .Default = 4},
    {.Section = snAppReadings, .Name = "A2", .Kind = vkWord},
};
constexpr TVariableDesc ALocals[] = {
    {.Section = snAppBasic, .Name = "ALocal", .Kind = vkByte, .Local = true},
    {.Section = snLocal, .Name = "AOther", .Kind = vkByte, .Local = true},
};
// B1 is a two-byte parameter bool and B1Bit masks it, so B1Bit has to follow B1 in the table.
constexpr TVariableDesc BDev[] = {
    {.Section = snOBDSettings, .Name = "B1", .Kind = vkBool, .Length = 2, .Param = true},
    {.Section = snOBDSettings, .Name = "B1Bit", .Kind = vkMaskedBoolByte, .Source = "B1", .Mask = 4},
};
constexpr TVariableDesc BLocals[] = {
    {.Section = snLocal, .Name = "BLocal", .Kind = vkWord, .Local = true},
};
constexpr TVariableDesc CDev[] = {
    {.Section = snVexaReadings, .Name = "C1", .Kind = vkSingle},
};

// Owns one module's pair of states. The aggregates hold these modules' variables without owning
// them, as OwnsObjects returning false shows.
struct TModule {
    std::unique_ptr<TTestDevState> Dev;
    std::unique_ptr<TTestUIState> UI;
};

// Counts the extra copies and shows what the UI state held when they ran.
class TFakeHost : public IDevStateHost {
public:
    TRankedMutex& ManagerLock() override { return Lock; }
    void CopyExtraFromDevState() override {
        ++ExtraCopies;
        // Records the watched UI value at the moment of the call, so a test can tell whether the
        // copy into the UI state had finished before the host ran.
        if (Watched) SeenByExtra = Watched->IntValue();
    }

    // Ranked as the manager's lock; the tests check with HeldElsewhere whether it is taken.
    TRankedMutex Lock{TLockRank::Manager};
    int ExtraCopies = 0;
    TVariable* Watched = nullptr;
    int SeenByExtra = -1;
};

// The two aggregates and their modules, assembled as at start-up.
struct TStates {
    // Builds a module's device and UI state against the two aggregates and links them. A non-empty
    // UITable replaces the device table on the UI side, so tests can build a UI state that
    // disagrees with its device state. The states live behind unique_ptr, so their addresses stay
    // put when emplace_back moves the TModule entries.
    TModule& AddModule(std::span<const TVariableDesc> DevTable, std::span<const TVariableDesc> Locals,
                       std::span<const TVariableDesc> UITable = {}) {
        TModule& M = Modules.emplace_back();
        M.Dev = std::make_unique<TTestDevState>(GlobalDev, DevTable);
        M.UI = std::make_unique<TTestUIState>(GlobalUI, UITable.empty() ? DevTable : UITable, Locals);
        // Merge refuses a UI state without this link, as MergeNeedsTheDeviceSideState shows.
        M.UI->SetDevState(M.Dev.get());
        return M;
    }
    // The device manager's two passes, then what the application logic runs.
    void Merge() {
        // Every module runs the true pass before any module runs the false pass. The layout test
        // expects all device variables, then all UI mirrors, then the locals.
        for (TModule& M : Modules) M.UI->Merge(true);
        for (TModule& M : Modules) M.UI->Merge(false);
        GlobalUI.CreateLocalVariables();
        // Binds GlobalUI to GlobalDev and carries hooks and values over. With a host set, one
        // extra copy has been counted once BuildThree returns.
        GlobalUI.SyncEvents(GlobalDev);
        GlobalUI.PrepareTranslatableStrings();
    }
    TStates& BuildThree() {
        AddModule(ADev, ALocals);
        AddModule(BDev, BLocals);
        AddModule(CDev, {});
        Merge();
        return *this;
    }
    // Look up a variable by name in the device or the UI aggregate.
    TVariable& Dev(const char* Name) { return *GlobalDev.VariableByName(Name); }
    TVariable& UI(const char* Name) { return *GlobalUI.VariableByName(Name); }
    // Records OnModified.
    std::vector<TUIStateChange>& WatchModified() {
        // Replaces any earlier OnModified handler with one that appends each notice to Notices,
        // which lives as long as the TStates.
        GlobalUI.SetOnModified([this](const TUIStateChange& C) { Notices.push_back(C); });
        return Notices;
    }

    // Members are destroyed in reverse order of declaration, so these aggregates outlive the
    // module states that refer to them.
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    std::vector<TModule> Modules;  // destroyed before the aggregates
    std::vector<TUIStateChange> Notices;
};

TEST(GlobalStates, MergeLaysOutDeviceVariablesThenMirrorsThenLocals) {
    TStates S;
    S.BuildThree();
    EXPECT_EQ(Names(S.GlobalDev), std::vector<std::string>({"A1", "A2", "B1", "B1Bit", "C1"}));
    // The mirrors of the five device variables come first, then the locals in module order: A's
    // two, then B's one.
    EXPECT_EQ(Names(S.GlobalUI),
              std::vector<std::string>({"A1", "A2", "B1", "B1Bit", "C1", "ALocal", "AOther", "BLocal"}));
    // 5 marks where the mirrors end and the locals begin.
    EXPECT_EQ(S.GlobalUI.VariablesCountInDevState(), 5);
    // The pointers are equal: the aggregate refers to the module's own variable.
    EXPECT_EQ(S.GlobalDev.Variables(2), S.Modules[1].Dev->Variables(0));
    EXPECT_EQ(S.GlobalUI.Variables(2), S.Modules[1].UI->Variables(0));
    EXPECT_EQ(S.GlobalUI.Variables(7), S.Modules[1].UI->Variables(2));
    // A UI mirror is a different object from its device variable.
    EXPECT_NE(S.GlobalUI.Variables(0), S.GlobalDev.Variables(0));
    EXPECT_FALSE(S.GlobalDev.OwnsObjects());
    EXPECT_FALSE(S.GlobalUI.OwnsObjects());
    EXPECT_EQ(S.GlobalUI.StateCount(), 3);
    EXPECT_EQ(&S.GlobalDev.States(1), S.Modules[1].Dev.get());
    // With three modules the valid indices are 0 to 2.
    EXPECT_EQ(ErrorOf([&] { S.GlobalDev.States(3); }), "State index out of bounds (3)");
    // One translation entry for each of the eight UI variables.
    EXPECT_EQ(S.GlobalUI.VariablesTranslation().size(), 8u);
}

TEST(GlobalStates, SyncEventsCopiesHooksAndValues) {
    TStates S;
    TModule& A = S.AddModule(ADev, ALocals);
    // The hook and the value 900 are set on the device variable before merging; after merging, the
    // mirror formats as "900 rpm".
    A.Dev->Variables(1)->SetOnValueToString([](TVariable&, std::string& Text) { Text += " rpm"; });
    A.Dev->Variables(1)->SetIntValue(900);
    S.Merge();
    EXPECT_EQ(S.UI("A2").Formatted(), "900 rpm");
    EXPECT_EQ(S.GlobalUI.DevState(), &S.GlobalDev);
    // Merging does not count as a modification.
    EXPECT_FALSE(S.GlobalUI.Modified());
}

TEST(GlobalStates, MismatchedStatesAreRefused) {
    // The same variables as ADev in reverse order, so position 0 pairs device A1 with UI A2 and
    // the positional check fails.
    static constexpr TVariableDesc Swapped[] = {
        {.Section = snAppReadings, .Name = "A2", .Kind = vkWord},
        {.Section = snAppBasic, .Name = "A1", .Kind = vkByte},
    };
    TStates S;
    S.AddModule(ADev, {}, Swapped);
    EXPECT_EQ(ErrorOf([&] { S.Merge(); }), "Incompatible variables at index 0 (A1 - A2)");
}

TEST(GlobalStates, ShortUIStatesAreRefused) {
    static constexpr TVariableDesc OnlyA1[] = {{.Section = snAppBasic, .Name = "A1", .Kind = vkByte}};
    TStates S;
    S.AddModule(ADev, {}, OnlyA1);
    // Calling the first pass directly shows that the count check already happens there.
    EXPECT_EQ(ErrorOf([&] { S.Modules[0].UI->Merge(true); }),
              "UI state holds 1 variables, fewer than the 2 of its device state");

    // Assembled by hand, the global UI state is still checked before any position is used.
    S.GlobalDev.Append(*S.Modules[0].Dev);
    S.GlobalUI.Append(*S.Modules[0].UI);
    EXPECT_EQ(ErrorOf([&] { S.GlobalUI.SyncEvents(S.GlobalDev); }), "Incompatible variable counts (2 - 1)");
    EXPECT_EQ(S.GlobalUI.DevState(), nullptr);
}

TEST(GlobalStates, MergeNeedsTheDeviceSideState) {
    TStates S;
    // No SetDevState call, so this UI state has no device side to merge with.
    TTestUIState Orphan(S.GlobalUI, ADev, {});
    EXPECT_EQ(ErrorOf([&] { Orphan.Merge(true); }), "Cannot merge, DevState is not set");
}

TEST(GlobalStates, MemberStatesOutlivingTheirAggregateForgetIt) {
    // The aggregate is destroyed first. The state then reports no parent instead of the old
    // pointer, and refuses to merge.
    auto Global = std::make_unique<TGlobalDevState>();
    TTestDevState State(*Global, ADev);
    EXPECT_EQ(State.Parent(), Global.get());
    Global.reset();
    EXPECT_EQ(State.Parent(), nullptr);
    EXPECT_EQ(ErrorOf([&] { State.Merge(true); }), "Cannot merge, the state has no aggregate");

    TGlobalDevState Other;
    { TTestDevState Gone(Other, ADev); }
    EXPECT_EQ(Other.StateCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Modification tracking

TEST(GlobalStates, OnlyUserEditsOfMirrorsSetModified) {
    // Each row starts from A1 and ALocal at 5 with Modified cleared, then performs one action.
    // Only a user edit of a mirrored device variable with MonitorChanges on sets Modified. Edits
    // of locals, copies from the device, refreshes, single-variable copies and clears do not, yet
    // every row must still raise OnVariableChange with a variable.
    const struct {
        const char* Name;
        bool MonitorChanges;
        std::function<void(TStates&)> Action;
        bool Modified;
    } Cases[] = {
        {"edit of a mirror", true, [](TStates& S) { S.UI("A1").SetIntValue(9); }, true},
        {"edit of a masked flag", true, [](TStates& S) { S.UI("B1Bit").SetIntValue(1); }, true},
        {"edit with monitoring off", false, [](TStates& S) { S.UI("A1").SetIntValue(9); }, false},
        {"edit of a local", true, [](TStates& S) { S.UI("ALocal").SetIntValue(9); }, false},
        {"copy from the device", true,
         [](TStates& S) {
             S.Dev("A1").SetIntValue(9);
             S.GlobalUI.CopyFromDevState({vcopyReadOnly, vcopyWriteOnly});
         },
         false},
        {"refreshing copy", true,
         [](TStates& S) {
             S.GlobalUI.SetRefreshAllVariables(true);
             S.GlobalUI.CopyFromDevState({vcopyReadOnly, vcopyWriteOnly});
         },
         false},
        {"copy of one variable", true,
         [](TStates& S) {
             S.Dev("A1").SetIntValue(9);
             S.GlobalUI.CopyVariableFromDevState(S.UI("A1"));
         },
         false},
        {"clear", true, [](TStates& S) { S.GlobalUI.ClearValues(); }, false},
        {"clear of a section", true, [](TStates& S) { S.GlobalUI.ClearValues("AppBasic"); }, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStates S;
        S.BuildThree();
        S.UI("A1").SetIntValue(5);
        S.UI("ALocal").SetIntValue(5);
        // Cleared after the setup edits, so only the action's effect is measured.
        S.GlobalUI.SetModified(false);
        int VariableNotices = 0;
        // Counts only notices that name a variable; a null variable stands for a refresh of all
        // controls.
        S.GlobalUI.SetOnVariableChange([&](TVariable* V) { VariableNotices += V != nullptr; });
        S.GlobalUI.SetMonitorChanges(C.MonitorChanges);
        C.Action(S);
        EXPECT_EQ(S.GlobalUI.Modified(), C.Modified);
        EXPECT_GT(VariableNotices, 0) << "bound controls hear of every change";
    }
}

TEST(GlobalStates, ModificationNoticeNamesVariableAndSection) {
    TStates S;
    S.BuildThree();
    auto& Notices = S.WatchModified();
    S.UI("A1").SetIntValue(9);
    S.UI("B1").SetIntValue(9);
    // A1 and B1 sit in different sections. The second edit finds Modified already true and sends
    // nothing.
    ASSERT_EQ(Notices.size(), 1u) << "only the first edit changes Modified";
    EXPECT_EQ(Notices[0].Source, &S.GlobalUI);
    EXPECT_EQ(Notices[0].Variable, &S.UI("A1"));
    EXPECT_EQ(Notices[0].Reason, "AppBasic");
}

TEST(GlobalStates, WritingModifiedNotifiesByTheFlags) {
    const struct {
        // From the rows: a real change notifies once, or twice with Double. An unchanged value
        // notifies only with NotifyAll or Double, and Double wins, as false to false shows: 2.
        // Clearing Modified from true also sends a null-variable OnVariableChange, which is the
        // refresh of all bound controls.
        bool Initial, Value, NotifyAll, Double;
        int Notices;
        bool AllRefreshed;
    } Cases[] = {
        {false, false, false, false, 0, false}, {false, false, true, false, 1, false},
        {false, false, false, true, 2, false},  {false, false, true, true, 2, false},
        {false, true, false, false, 1, false},  {false, true, false, true, 2, false},
        {true, false, false, false, 1, true},   {true, false, true, true, 2, true},
        {true, true, false, false, 0, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Initial << "->" << C.Value << " all " << C.NotifyAll << " double "
                                        << C.Double);
        TGlobalUIState UI;
        UI.SetModified(C.Initial);
        UI.SetNotifyAllChanges(C.NotifyAll);
        UI.SetDoubleNotifyChanges(C.Double);
        int Notices = 0;
        bool AllRefreshed = false;
        // Plain SetModified names no variable and gives no reason.
        UI.SetOnModified([&](const TUIStateChange& Change) {
            ++Notices;
            EXPECT_EQ(Change.Variable, nullptr);
            EXPECT_EQ(Change.Reason, "");
        });
        UI.SetOnVariableChange([&](TVariable* V) { AllRefreshed |= V == nullptr; });
        UI.SetModified(C.Value);
        EXPECT_EQ(UI.Modified(), C.Value);
        EXPECT_EQ(Notices, C.Notices);
        EXPECT_EQ(AllRefreshed, C.AllRefreshed);
    }
}

TEST(GlobalStates, SetModificationStateNotifiesByCheckAndFlags) {
    // None installs no check; Veto and Allow install one that records each question and returns
    // false or true.
    enum TCheck { None, Veto, Allow };
    const struct {
        const char* Name;
        TCheck Check;
        bool NotifyAll, Initial, Value;
        int Notices;
    } Cases[] = {
        {"change", None, false, false, true, 1},
        {"no change", None, false, true, true, 0},
        {"no change, all notified", None, true, true, true, 1},
        {"change vetoed", Veto, false, false, true, 0},
        {"check asked without a change", Allow, false, true, true, 1},
        {"check vetoes a reset", Veto, false, true, false, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStates S;
        S.BuildThree();
        S.GlobalUI.SetModified(C.Initial);
        S.GlobalUI.SetNotifyAllChanges(C.NotifyAll);
        std::vector<std::pair<bool, TVariable*>> Asked;
        if (C.Check != None) {
            S.GlobalUI.SetCheckNotifyVariableChange([&, Allow = C.Check == Allow](bool Value, TVariable* V) {
                Asked.emplace_back(Value, V);
                return Allow;
            });
        }
        auto& Notices = S.WatchModified();
        S.GlobalUI.SetModificationState(C.Value, &S.UI("B1"));
        EXPECT_EQ(S.GlobalUI.Modified(), C.Value);
        EXPECT_EQ(static_cast<int>(Notices.size()), C.Notices);
        // The reason is the section of B1.
        for (const auto& N : Notices) EXPECT_EQ(N.Reason, "OBDSettings");
        if (C.Check != None) {
            // The check is asked exactly once, with the new value and the variable passed in.
            EXPECT_EQ(Asked, (std::vector<std::pair<bool, TVariable*>>{{C.Value, &S.UI("B1")}}));
        }
    }
}

TEST(GlobalStates, SetModificationStateWithAReason) {
    TGlobalUIState UI;
    std::vector<TUIStateChange> Notices;
    UI.SetOnModified([&](const TUIStateChange& C) { Notices.push_back(C); });
    // The string overload names no variable and passes the text as Reason. The repeated true
    // changes nothing and stays silent until NotifyAll is on.
    UI.SetModificationState(true, std::string("Settings loaded"));
    UI.SetModificationState(true, std::string("again"));
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_EQ(Notices[0].Variable, nullptr);
    EXPECT_EQ(Notices[0].Reason, "Settings loaded");
    UI.SetNotifyAllChanges(true);
    UI.SetModificationState(true, std::string("again"));
    EXPECT_EQ(Notices.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST(GlobalStates, CopyFromDeviceKeepsEditsUnlessRefreshing) {
    // The baseline has device A1 = 9, A2 = 300 and B1 = 3, with UI A1 = 5 marked dirty and UI B1 =
    // 1 clean. Dirty A1 keeps its edit unless the copy refreshes, through vcopyRefreshVariables or
    // SetRefreshAllVariables. Without vcopyWriteOnly the parameters are left alone even with
    // refresh on. A category limits the copy to that section, so only B1 arrives and A2 stays 0.
    const struct {
        const char* Name;
        TVariableCopyOptions Options;
        const char* Category;
        bool RefreshAll;
        int EditedA1, CleanB1, ReadingA2;
    } Cases[] = {
        {"edit kept", {vcopyReadOnly, vcopyWriteOnly}, "", false, 5, 3, 300},
        {"refresh option", {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshVariables}, "", false, 9, 3, 300},
        {"refresh all variables", {vcopyReadOnly, vcopyWriteOnly}, "", true, 9, 3, 300},
        {"readings only", {vcopyReadOnly}, "", true, 5, 1, 300},
        {"one section", {vcopyReadOnly, vcopyWriteOnly}, "OBDSettings", true, 5, 3, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStates S;
        S.BuildThree();
        S.Dev("A1").SetIntValue(9);
        S.Dev("A2").SetIntValue(300);
        S.Dev("B1").SetIntValue(3);
        S.UI("A1").SetIntValue(5);
        S.UI("A1").SetDirty(true);
        S.UI("B1").SetIntValue(1);
        S.GlobalUI.SetModified(false);
        S.GlobalUI.SetRefreshAllVariables(C.RefreshAll);
        S.GlobalUI.CopyFromDevState(C.Category, C.Options);
        EXPECT_EQ(S.UI("A1").IntValue(), C.EditedA1);
        EXPECT_EQ(S.UI("B1").IntValue(), C.CleanB1);
        EXPECT_EQ(S.UI("A2").IntValue(), C.ReadingA2);
        EXPECT_TRUE(S.UI("A1").Dirty()) << "only a write to the device ends an edit";
        EXPECT_FALSE(S.GlobalUI.Modified());
    }
}

TEST(GlobalStates, CopyToDeviceWritesAndCleansItsSection) {
    TStates S;
    S.BuildThree();
    S.UI("A1").SetIntValue(5);
    S.UI("A1").SetDirty(true);
    S.UI("B1").SetIntValue(2);
    S.UI("B1").SetDirty(true);
    S.GlobalUI.SetModified(false);
    // Only the AppBasic section is written: A1 reaches the device and stops being dirty, while B1
    // in OBDSettings stays dirty and unwritten.
    S.GlobalUI.CopyToDevState("AppBasic", {vcopyWriteOnly});
    EXPECT_EQ(S.Dev("A1").IntValue(), 5);
    EXPECT_EQ(S.Dev("B1").IntValue(), 0);
    EXPECT_FALSE(S.UI("A1").Dirty());
    EXPECT_TRUE(S.UI("B1").Dirty());
    EXPECT_FALSE(S.GlobalUI.Modified());
}

TEST(GlobalStates, PreventFlagsStopTheirDirectionOnly) {
    // Each row sets the flag for the other direction opposite to its own, so a row passes only if
    // each flag blocks its own direction alone. The baseline has device A1 = 9 and UI A1 = 5.
    const struct {
        const char* Name;
        bool PreventFrom, PreventTo;
        std::function<void(TStates&)> Action;
        int UIValue, DevValue;
    } Cases[] = {
        {"from, allowed", false, true,
         [](TStates& S) { S.GlobalUI.CopyFromDevState({vcopyReadOnly, vcopyWriteOnly}); }, 9, 9},
        {"from, prevented", true, false,
         [](TStates& S) { S.GlobalUI.CopyFromDevState({vcopyReadOnly, vcopyWriteOnly}); }, 5, 9},
        {"one from, allowed", false, true, [](TStates& S) { S.GlobalUI.CopyVariableFromDevState(S.UI("A1")); }, 9,
         9},
        {"one from, prevented", true, false, [](TStates& S) { S.GlobalUI.CopyVariableFromDevState(S.UI("A1")); },
         5, 9},
        {"to, allowed", true, false, [](TStates& S) { S.GlobalUI.CopyToDevState({vcopyWriteOnly}); }, 5, 5},
        {"to, prevented", false, true, [](TStates& S) { S.GlobalUI.CopyToDevState({vcopyWriteOnly}); }, 5, 9},
        {"one to, allowed", true, false, [](TStates& S) { S.GlobalUI.CopyVariableToDevState(S.UI("A1")); }, 5, 5},
        {"one to, prevented", false, true, [](TStates& S) { S.GlobalUI.CopyVariableToDevState(S.UI("A1")); }, 5,
         9},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStates S;
        TFakeHost Host;
        S.GlobalUI.SetHost(&Host);
        S.BuildThree();
        // Reset after BuildThree, which has already counted one extra copy.
        Host.ExtraCopies = 0;
        S.Dev("A1").SetIntValue(9);
        S.UI("A1").SetIntValue(5);
        S.GlobalUI.SetPreventCopyFromDevState(C.PreventFrom);
        S.GlobalUI.SetPreventCopyToDevState(C.PreventTo);
        C.Action(S);
        EXPECT_EQ(S.UI("A1").IntValue(), C.UIValue);
        EXPECT_EQ(S.Dev("A1").IntValue(), C.DevValue);
        // A blocked copy from the device also skips the host's extra copy.
        if (C.PreventFrom) {
            EXPECT_EQ(Host.ExtraCopies, 0);
        }
    }
}

TEST(GlobalStates, SingleVariableOperationsMatchByPositionAndName) {
    TStates S;
    S.BuildThree();
    S.UI("B1").SetIntValue(7);
    // The comparison is false while the UI value differs from the device value and true once it
    // has been written.
    EXPECT_FALSE(S.GlobalUI.CompareRawDataFromDevState(S.UI("B1")));
    S.GlobalUI.CopyVariableToDevState(S.UI("B1"));
    EXPECT_EQ(S.Dev("B1").IntValue(), 7);
    EXPECT_TRUE(S.GlobalUI.CompareRawDataFromDevState(S.UI("B1")));

    // A local variable has no device counterpart: nothing happens.
    S.UI("BLocal").SetIntValue(3);
    S.GlobalUI.CopyVariableToDevState(S.UI("BLocal"));
    S.GlobalUI.CopyVariableFromDevState(S.UI("BLocal"));
    EXPECT_EQ(S.UI("BLocal").IntValue(), 3);
    // With no device counterpart, the comparison reports true.
    EXPECT_TRUE(S.GlobalUI.CompareRawDataFromDevState(S.UI("BLocal")));
    EXPECT_EQ(Names(S.GlobalDev).size(), 5u);
}

TEST(GlobalStates, ClearValuesKeepsLocalsButASectionClearsThem) {
    TStates S;
    S.BuildThree();
    for (const char* Name : {"A1", "A2", "B1", "ALocal", "AOther", "BLocal"}) S.UI(Name).SetIntValue(5);
    S.UI("A1").SetDirty(true);
    S.GlobalUI.SetModified(false);

    // A whole clear zeroes the mirrors and their dirty flags but leaves every local as it was.
    S.GlobalUI.ClearValues();
    for (const char* Name : {"A1", "A2", "B1"}) EXPECT_EQ(S.UI(Name).IntValue(), 0) << Name;
    for (const char* Name : {"ALocal", "AOther", "BLocal"}) EXPECT_EQ(S.UI(Name).IntValue(), 5) << Name;
    EXPECT_FALSE(S.UI("A1").Dirty());

    S.UI("A1").SetIntValue(5);
    S.GlobalUI.SetModified(false);
    // A section clear also covers locals in that section: ALocal in AppBasic is cleared, AOther in
    // snLocal and BLocal are not, and Modified stays false.
    S.GlobalUI.ClearValues("AppBasic");
    EXPECT_EQ(S.UI("A1").IntValue(), 0);
    EXPECT_EQ(S.UI("ALocal").IntValue(), 0);
    EXPECT_EQ(S.UI("AOther").IntValue(), 5);
    EXPECT_EQ(S.UI("BLocal").IntValue(), 5);
    EXPECT_FALSE(S.GlobalUI.Modified());
}

TEST(GlobalStates, OperationsWithoutDevStateRaisePlainExceptions) {
    TGlobalUIState UI;
    // A standalone byte variable, owned here, used as the argument of the single-variable calls.
    auto Variable = std::unique_ptr<TVariable>(TByteVariable::Create(nullptr, "V"));
    TVariable& V = *Variable;
    const struct {
        const char* Name;
        std::function<void()> Action;
        const char* Error;
    } Cases[] = {
        {"copy from", [&] { UI.CopyFromDevState({vcopyReadOnly}); }, "Unknown copy source, DevState is not set"},
        {"copy section from", [&] { UI.CopyFromDevState("AppBasic", {vcopyReadOnly}); },
         "Unknown copy source, DevState is not set"},
        {"copy one from", [&] { UI.CopyVariableFromDevState(V); }, "Unknown copy source, DevState is not set"},
        {"copy to", [&] { UI.CopyToDevState({vcopyWriteOnly}); }, "Unknown copy destination, DevState is not set"},
        {"copy one to", [&] { UI.CopyVariableToDevState(V); }, "Unknown copy destination, DevState is not set"},
        {"compare", [&] { UI.CompareRawDataFromDevState(V); }, "Cannot compare, DevState is not set"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            C.Action();
            ADD_FAILURE() << "no exception";
        } catch (const EVariableError&) {
            ADD_FAILURE() << "not a plain exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), C.Error);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The device manager behind the UI state

TEST(GlobalStates, HostDerivesExtraValuesAfterCopiesIntoTheUIState) {
    TStates S;
    TFakeHost Host;
    S.GlobalUI.SetHost(&Host);
    S.BuildThree();
    // BuildThree has already led to exactly one extra copy.
    EXPECT_EQ(Host.ExtraCopies, 1) << "the first copy, at synchronisation";

    Host.Watched = &S.UI("A2");
    S.Dev("A2").SetIntValue(300);
    // A copy of readings into the UI state leads to one more extra copy. SeenByExtra shows the
    // host already found 300 in UI A2.
    S.GlobalUI.CopyFromDevState("AppReadings", {vcopyReadOnly});
    EXPECT_EQ(Host.ExtraCopies, 2);
    EXPECT_EQ(Host.SeenByExtra, 300) << "runs once the copy is done";

    // A copy toward the device does not call the host.
    S.GlobalUI.CopyToDevState({vcopyWriteOnly});
    EXPECT_EQ(Host.ExtraCopies, 2);
}

TEST(GlobalStates, SingleVariableWorkHoldsTheManagersLock) {
    // For each single-variable operation, the after-change hook of the variable that changes
    // checks that the manager's lock is taken. Once the action returns, the lock must be free. The
    // baseline is UI A1 = 5 and device A1 = 9, so every action changes its watched variable. For a
    // copy to the device, the watched variable is on the device side.
    const struct {
        const char* Name;
        const char* Watched;
        bool DeviceSide;
        std::function<void(TStates&)> Action;
    } Cases[] = {
        {"clear", "A1", false, [](TStates& S) { S.GlobalUI.ClearValues(); }},
        {"clear a section", "A1", false, [](TStates& S) { S.GlobalUI.ClearValues("AppBasic"); }},
        {"copy one from", "A1", false, [](TStates& S) { S.GlobalUI.CopyVariableFromDevState(S.UI("A1")); }},
        {"copy one to", "A1", true, [](TStates& S) { S.GlobalUI.CopyVariableToDevState(S.UI("A1")); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStates S;
        TFakeHost Host;
        S.GlobalUI.SetHost(&Host);
        S.BuildThree();
        S.UI("A1").SetIntValue(5);
        S.Dev("A1").SetIntValue(9);
        bool Checked = false;
        TVariable& Watched = C.DeviceSide ? S.Dev(C.Watched) : S.UI(C.Watched);
        Watched.SetOnAfterChange([&](TVariable&) {
            Checked = true;
            EXPECT_TRUE(HeldElsewhere(Host.Lock));
        });
        C.Action(S);
        // Checked shows the hook ran, so the lock expectation inside it was reached.
        EXPECT_TRUE(Checked);
        EXPECT_FALSE(HeldElsewhere(Host.Lock));
    }
}

// A user edit from the GUI thread, as the application logic makes it: value and dirty flag
// under the atomic section.
void EditLater(std::thread& Editor, TVariable& Variable, std::int32_t Value) {
    // Only the first call starts an editor; later calls from the same hook do nothing.
    if (Editor.joinable()) return;
    Editor = std::thread([&Variable, Value] {
        // The edit takes the same atomic section as the application logic, and the tests then
        // judge the outcome.
        TAtomicSectionGuard Guard;
        Variable.SetIntValue(Value);
        Variable.SetDirty(true);
    });
    // Time for the edit to slip into the copy if the copy let it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(GlobalStates, EditDuringCopyFromDeviceIsKept) {
    TStates S;
    S.BuildThree();
    S.Dev("A1").SetIntValue(9);
    S.GlobalUI.SetModified(false);
    std::thread Editor;
    // The copy changes UI A1 from 0 to 9, and its hook starts an edit of B1 while the copy is
    // still running. The copy must not overwrite that edit: B1 stays 3 and dirty, and the edit
    // sets Modified.
    S.UI("A1").SetOnAfterChange([&](TVariable&) { EditLater(Editor, S.UI("B1"), 3); });
    S.GlobalUI.CopyFromDevState({vcopyReadOnly, vcopyWriteOnly});
    // Joined before B1 is read, so the edit has finished.
    Editor.join();
    EXPECT_EQ(S.UI("B1").IntValue(), 3);
    EXPECT_TRUE(S.UI("B1").Dirty());
    EXPECT_TRUE(S.GlobalUI.Modified());
}

TEST(GlobalStates, EditDuringCopyToDeviceStaysToBeWritten) {
    TStates S;
    S.BuildThree();
    S.UI("A1").SetIntValue(5);
    S.UI("B1").SetIntValue(2);
    S.UI("B1").SetDirty(true);
    S.GlobalUI.SetModified(false);
    std::thread Editor;
    // B1 is dirty at 2 when the write starts, and writing A1 starts an edit of B1 to 3. The device
    // must receive the 2 that was current at copy time, while UI B1 stays dirty at 3 so the newer
    // edit is written later.
    S.Dev("A1").SetOnAfterChange([&](TVariable&) { EditLater(Editor, S.UI("B1"), 3); });
    S.GlobalUI.CopyToDevState({vcopyWriteOnly});
    Editor.join();
    EXPECT_EQ(S.Dev("B1").IntValue(), 2);
    EXPECT_EQ(S.UI("B1").IntValue(), 3);
    EXPECT_TRUE(S.UI("B1").Dirty());
    EXPECT_TRUE(S.GlobalUI.Modified());
}

// ---------------------------------------------------------------------------------------------
// Translation

TEST(GlobalStates, TranslationsAlwaysStartFromTheUntranslatedTexts) {
    // Installs a translator that wraps each text in angle brackets, and removes it again when the
    // test ends so other tests run without one.
    struct TTranslatorScope {
        TTranslatorScope() {
            TVariable::SetTranslator([](const std::string& Text) { return "<" + Text + ">"; });
        }
        ~TTranslatorScope() { TVariable::SetTranslator({}); }
    } Translator;
    TStates S;
    S.BuildThree();
    auto Late = std::unique_ptr<TVariable>(TByteVariable::CreateLocal(nullptr, "Late"));
    S.GlobalUI.Add(*Late);
    // Translating twice must still give "<A1>" and not "<<A1>>", because each pass starts from the
    // texts taken when Merge prepared the translatable strings.
    S.GlobalUI.TranslateVariables();
    S.GlobalUI.TranslateVariables();
    EXPECT_EQ(S.UI("A1").VarDesc(), "<A1>");
    EXPECT_EQ(S.UI("BLocal").VarDesc(), "<BLocal>");
    // Late was added after those texts were taken, so it has no stored text and keeps its own
    // description.
    EXPECT_EQ(Late->VarDesc(), "Late") << "added after the texts were taken";
}

}  // namespace
}  // namespace kestro
