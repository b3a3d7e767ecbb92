/*
 * Checks TVariableList: name uniqueness across sections, lookup by position and name, switching
 * ownership, non-owning aggregates built by Append, section-wide clears and default resets, and
 * InternalCopyFrom between mirrored lists. Copies match variables by position, so the mirror tests
 * fill a device list and a UI list with the same three variables: a reading R and parameter P in
 * section S1 and a parameter Q in S2. Values are then compared position by position after each
 * copy. ErrorOf turns an EVariableError into its message, and AtomicSectionFreeForOthers probes
 * the shared lock from another thread to show who holds it while events run.
 */
#include "core/model/variable.h"

#include "core/model/variable_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace {

using test::TChangeLog;

// The copies are for the states built on lists; tests reach them the same way.
class TTestList : public TVariableList {
public:
    using TVariableList::InternalCopyFrom;
};

// Tries the lock from a new thread because the test thread itself may be the holder, and a try
// from the holder would not show whether others are shut out. It unlocks at once on success, so
// the probe leaves the lock as it found it.
bool AtomicSectionFreeForOthers() {
    bool Free = false;
    std::thread([&Free] {
        Free = TVariable::AtomicSection().try_lock();
        if (Free) TVariable::AtomicSection().unlock();
    }).join();
    return Free;
}

// Returns the message of an EVariableError thrown by Action, or "no error" if none is thrown; any
// other exception propagates.
std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EVariableError& E) {
        return E.what();
    }
    return "no error";
}

// ---------------------------------------------------------------------------------------------
// Membership

TEST(VariableList, NamesAreUniqueWhateverTheSection) {
    TVariableList List;
    TVariable* First = TByteVariable::Create(&List, "S1:X");
    // The section is split off before names are compared, so S2:X clashes with S1:X. The message
    // names the class of the variable that was rejected.
    EXPECT_EQ(ErrorOf([&] { TWordVariable::Create(&List, "S2:X"); }), "TWordVariable named \"X\" already exists");
    // Adding a variable the list already holds leaves the count at one.
    List.Add(*First);
    EXPECT_EQ(List.VariableCount(), 1);
}

TEST(VariableList, LookupByPositionAndName) {
    TVariableList List;
    TByteVariable::Create(&List, "A");
    TVariable* B = TByteVariable::Create(&List, "S:B");
    EXPECT_EQ(List.Variables(1), B);
    EXPECT_EQ(List.VariableByName("B"), B);
    // Lookup uses the bare name and is case-sensitive, so neither "b" nor the full "S:B" is found.
    EXPECT_EQ(List.VariableByName("b"), nullptr);
    EXPECT_EQ(List.VariableByName("S:B"), nullptr);
    EXPECT_EQ(ErrorOf([&] { List.Variables(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { List.Variables(-1); }), "List index out of bounds (-1)");
}

TEST(VariableList, OwnershipChangesOnlyWhileEmpty) {
    TVariableList List;
    List.SetOwnsObjects(false);
    List.SetOwnsObjects(true);
    TByteVariable::Create(&List, "A");
    // The flag may be flipped freely while the list is empty; once it holds a variable, a change
    // raises and the flag stays as it was.
    EXPECT_EQ(ErrorOf([&] { List.SetOwnsObjects(false); }), "Unable to change OwnsObjects, the list is not empty");
    EXPECT_TRUE(List.OwnsObjects());
}

TEST(VariableList, AppendBuildsNonOwningAggregates) {
    TVariableList Members;
    for (const char* Name : {"A", "B", "C"}) TByteVariable::Create(&Members, Name);
    const struct {
        int Start, End;
        std::vector<std::string> Names;
    } Cases[] = {{0, -1, {"A", "B", "C"}}, {1, 2, {"B"}}, {2, 10, {"C"}}, {-5, 1, {"A"}}, {2, 1, {}}};
    for (const auto& C : Cases) {
        TVariableList Aggregate;
        // The aggregate does not own the shared variables, so Members remains their only owner.
        Aggregate.SetOwnsObjects(false);
        Aggregate.Append(Members, C.Start, C.End);
        std::vector<std::string> Names;
        for (int I = 0; I < Aggregate.VariableCount(); ++I) Names.push_back(Aggregate.Variables(I)->Name());
        EXPECT_EQ(Names, C.Names) << C.Start << ".." << C.End;
    }
}

// ---------------------------------------------------------------------------------------------
// Whole-list operations

class ListOperations : public ::testing::Test {
protected:
    // One reading and two parameters (defaults 500 and 7) are all set to 42 and marked dirty, so
    // each list operation shows what it did to values, events and dirty flags.
    void SetUp() override {
        Reading = TByteVariable::Create(&List, "S1:Reading");
        Param = TWordVariable::CreateParam(&List, "S1:Param", 500);
        Other = TByteVariable::CreateParam(&List, "S2:Other", 7);
        for (int I = 0; I < List.VariableCount(); ++I) {
            List.Variables(I)->SetIntValue(42);
            List.Variables(I)->SetDirty(true);
        }
    }
    std::vector<std::int32_t> Values() const { return {Reading->IntValue(), Param->IntValue(), Other->IntValue()}; }

    TVariableList List;
    TVariable* Reading = nullptr;
    TVariable* Param = nullptr;
    TVariable* Other = nullptr;
};

TEST_F(ListOperations, ClearValuesOfOneSectionOrAll) {
    TChangeLog Log;
    Log.Watch(*Reading);
    // Clears only S1, which zeroes both R and P. R's watched change is reported as vcInternal, and
    // S2's variable keeps both its value and its dirty flag.
    List.ClearValues("S1");
    EXPECT_EQ(Values(), std::vector<std::int32_t>({0, 0, 42}));
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcInternal}));
    EXPECT_TRUE(Other->Dirty());
    List.ClearValues();
    EXPECT_EQ(Values(), std::vector<std::int32_t>({0, 0, 0}));
}

TEST_F(ListOperations, ResetDefaultsClearsReadingsAndResetsSettings) {
    // A reading has no default, so a reset clears it to 0, while the parameter returns to 500 and
    // loses its dirty flag. An empty section name then resets every section.
    List.ResetDefaultValues("S1");
    EXPECT_EQ(Values(), std::vector<std::int32_t>({0, 500, 42}));
    EXPECT_FALSE(Param->Dirty());
    List.ResetDefaultValues("");
    EXPECT_EQ(Values(), std::vector<std::int32_t>({0, 500, 7}));
}

TEST_F(ListOperations, MarkAllVariablesClean) {
    List.MarkAllVariablesClean();
    for (int I = 0; I < List.VariableCount(); ++I) EXPECT_FALSE(List.Variables(I)->Dirty());
}

// ---------------------------------------------------------------------------------------------
// Mirrored lists

// The device side and the user-interface side hold the same variables in the same order.
class MirroredLists : public ::testing::Test {
protected:
    // Both mirrors get the same names, types and order; only the values differ, so any copy result
    // can be traced back to its source list.
    static void Fill(TTestList& List, std::int32_t R, std::int32_t P, std::int32_t Q) {
        TByteVariable::Create(&List, "S1:R")->SetIntValue(R);
        TByteVariable::CreateParam(&List, "S1:P", 0)->SetIntValue(P);
        TWordVariable::CreateParam(&List, "S2:Q", 0)->SetIntValue(Q);
    }
    void SetUp() override {
        Fill(Dev, 1, 2, 3);
        Fill(UI, 10, 20, 30);
    }
    static std::vector<std::int32_t> Values(const TVariableList& List) {
        std::vector<std::int32_t> Result;
        for (int I = 0; I < List.VariableCount(); ++I) Result.push_back(List.Variables(I)->IntValue());
        return Result;
    }

    TTestList Dev;
    TTestList UI;
};

// The target starts at 10, 20, 30 and the source Dev holds 1, 2, 3. ReadOnly copies readings (R),
// WriteOnly copies settings (P, Q), and a category limits the copy to one section. With
// FromDevState, a dirty P is treated as a user edit and kept at 20. Adding RefreshVariables
// overwrites it anyway, and without FromDevState nothing guards it.
TEST_F(MirroredLists, CopyOptionsChooseWhatIsCopied) {
    const struct {
        const char* Name;
        TVariableCopyOptions Options;
        const char* Category;
        bool EditedP;
        std::vector<std::int32_t> Expected;
    } Cases[] = {
        {"readings", {vcopyReadOnly}, "", false, {1, 20, 30}},
        {"settings", {vcopyWriteOnly}, "", false, {10, 2, 3}},
        {"one section", {vcopyReadOnly, vcopyWriteOnly}, "S1", false, {1, 2, 30}},
        {"edit kept", {vcopyReadOnly, vcopyWriteOnly, vcopyFromDevState}, "", true, {1, 20, 3}},
        {"edit refreshed",
         {vcopyReadOnly, vcopyWriteOnly, vcopyFromDevState, vcopyRefreshVariables},
         "",
         true,
         {1, 2, 3}},
        {"edit not guarded", {vcopyReadOnly, vcopyWriteOnly}, "", true, {1, 2, 3}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTestList Target;
        Fill(Target, 10, 20, 30);
        // Position 1 is P; marking it dirty stands for an edit the user has not yet sent to the
        // device.
        Target.Variables(1)->SetDirty(C.EditedP);
        Target.InternalCopyFrom(Dev, C.Category, C.Options);
        EXPECT_EQ(Values(Target), C.Expected);
        EXPECT_EQ(Target.Variables(1)->Dirty(), C.EditedP) << "copies into a list leave its edits marked";
    }
}

TEST_F(MirroredLists, CopyToDeviceClearsDirtyOfCopiedVariablesOnly) {
    UI.Variables(1)->SetDirty(true);
    UI.Variables(2)->SetDirty(true);
    // ToDevState copies settings from the UI list into the device list and clears the dirty flag
    // of each setting it sent. Q is in S2, so it is neither copied nor cleared.
    Dev.InternalCopyFrom(UI, "S1", {vcopyWriteOnly, vcopyToDevState});
    EXPECT_EQ(Values(Dev), std::vector<std::int32_t>({1, 20, 3}));
    EXPECT_FALSE(UI.Variables(1)->Dirty());
    EXPECT_TRUE(UI.Variables(2)->Dirty()) << "an edit in another section is still to be written";
}

TEST_F(MirroredLists, CopiesNotifyCopyDataAndRefreshForcesIt) {
    TChangeLog Log;
    for (int I = 0; I < UI.VariableCount(); ++I) Log.Watch(*UI.Variables(I));
    // The first copy changes all three variables and sends three vcCopyData events; the second
    // finds equal bytes and sends none.
    UI.InternalCopyFrom(Dev, {vcopyReadOnly, vcopyWriteOnly});
    UI.InternalCopyFrom(Dev, {vcopyReadOnly, vcopyWriteOnly});
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>(3, vcCopyData));
    // Refresh forces an event for Q even though its bytes are already equal; only S2's setting is
    // covered, so exactly one event is added.
    UI.InternalCopyFrom(Dev, "S2", {vcopyWriteOnly, vcopyRefreshVariables});
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>(4, vcCopyData));
}

TEST_F(MirroredLists, CopyHoldsTheAtomicSectionWhileEventsRun) {
    std::vector<bool> FreeDuringEvent;
    UI.Variables(0)->SetOnChange(
        [&](TVariable&, TVariableReasonChange) { FreeDuringEvent.push_back(AtomicSectionFreeForOthers()); });
    // Three events: a list copy, then a plain write, then a single-variable copy. Only the plain
    // write runs its handler without the atomic section held.
    UI.InternalCopyFrom(Dev, {vcopyReadOnly});
    UI.Variables(0)->SetIntValue(0);
    UI.InternalCopyFrom(Dev, *UI.Variables(0));
    EXPECT_EQ(FreeDuringEvent, std::vector<bool>({false, true, false}));
    // The section is free again after every copy, so no lock is left behind.
    EXPECT_TRUE(AtomicSectionFreeForOthers());
}

TEST_F(MirroredLists, UnequalListsCopyOnlyCommonPositions) {
    TByteVariable::Create(&Dev, "Extra")->SetIntValue(9);
    // Copies cover only the positions both lists share: the UI list takes all three values, and
    // Dev's fourth variable keeps its 9.
    UI.InternalCopyFrom(Dev, {vcopyReadOnly, vcopyWriteOnly});
    EXPECT_EQ(Values(UI), std::vector<std::int32_t>({1, 2, 3}));
    Dev.InternalCopyFrom(UI, {vcopyReadOnly, vcopyWriteOnly});
    EXPECT_EQ(Values(Dev), std::vector<std::int32_t>({1, 2, 3, 9}));

    // A variable without a counterpart is neither copied nor different.
    TVariable* Local = TByteVariable::CreateLocal(&UI, "Local");
    Local->SetIntValue(5);
    TTestList Short;
    TByteVariable::Create(&Short, "S1:R");
    UI.InternalCopyFrom(Short, *Local);
    EXPECT_EQ(Local->IntValue(), 5);
    EXPECT_TRUE(UI.CompareRawData(Short, *Local));
}

TEST_F(MirroredLists, MismatchedSizesRaiseAndReleaseTheSection) {
    TTestList Odd;
    TWordVariable::Create(&Odd, "S1:R");
    // Odd's R is a word and the UI's R a byte, so the raw sizes 1 and 2 differ and the copy
    // raises.
    EXPECT_EQ(ErrorOf([&] { UI.InternalCopyFrom(Odd, {vcopyReadOnly}); }),
              "Internal data size (1) and passed data size (2) do not match");
    // The section is released even though the copy threw.
    EXPECT_TRUE(AtomicSectionFreeForOthers());
}

TEST_F(MirroredLists, SingleVariableCopyAndCompare) {
    TVariable& P = *UI.Variables(1);
    // P holds 20 in the UI list and 2 in Dev, so its raw bytes differ before the copy.
    EXPECT_FALSE(UI.CompareRawData(Dev, P));
    TChangeLog Log;
    Log.Watch(P);
    UI.InternalCopyFrom(Dev, P);
    EXPECT_EQ(P.IntValue(), 2);
    EXPECT_TRUE(UI.CompareRawData(Dev, P));
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcCopyData}));
}

TEST_F(MirroredLists, SyncEventsChecksAllNamesBeforeTakingHooks) {
    Dev.Variables(0)->SetOnValueToString([](TVariable&, std::string& Text) { Text += " x"; });
    TTestList Wrong;
    TByteVariable::Create(&Wrong, "S1:R");
    TByteVariable::Create(&Wrong, "S1:C");
    // Every position's name is checked before any hook moves; the mismatch at index 1 raises, and
    // Wrong's R keeps formatting without the " x" hook.
    EXPECT_EQ(ErrorOf([&] { Wrong.SyncEvents(Dev); }), "Incompatible variables at index 1 (P - C)");
    EXPECT_EQ(Wrong.Variables(0)->Formatted(), "0");

    UI.SyncEvents(Dev);
    // The UI list takes Dev's text hook, but the hook runs on the UI variable, so it formats the
    // UI's own value of 10.
    EXPECT_EQ(UI.Variables(0)->Formatted(), "10 x");
}

TEST_F(MirroredLists, SyncedConversionHooksDecodeTheMirror) {
    TTestList DevD, UID;
    for (TTestList* L : {&DevD, &UID}) TDoubleVariable::Create(L, "Pressure", "bar", 1);
    // A named raw-to-value hook with owner DevD and id 1 turns the first raw byte into hundredths.
    DevD.Variables(0)->SetOnRawToValue(
        {&DevD, 1, [](TVariable& V, std::span<std::uint8_t> Raw) { V.SetDoubleValue(Raw[0] / 100.0); }});
    UID.SyncEvents(DevD);
    DevD.Variables(0)->SetRawData({150}, false);
    // The copied raw byte 150 is decoded by the hook the UI list took over: 150 / 100 = 1.5, shown
    // as "1.50".
    UID.InternalCopyFrom(DevD, {vcopyReadOnly});
    EXPECT_EQ(UID.Variables(0)->Formatted(), "1.50");
}

}  // namespace
}  // namespace kestro
