/*
 * Tests TExecutionHistory, which keeps only the last Capacity entries and lists them oldest first,
 * either into a string list or as one newline-ended text. Each LogHistory call fills a slot, even
 * for an empty text, but only non-empty entries are listed. A global instance reached through
 * ExecutionHistory() takes entries from AddHistoryEntry and AddTimedHistoryEntry, whose texts have
 * the form "{Source (number)} text". One test has four threads log while the main thread reads.
 */
#include "core/common/history.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestro {
namespace {

using TLines = std::vector<std::string>;

// '#' in Shape stands for one or more digits; everything else is itself.
bool LooksLike(std::string_view Text, std::string_view Shape) {
    // Walks Text alongside Shape. Each '#' must take at least one digit and takes all digits that
    // follow, and Text must end exactly where Shape ends. For example, "12:5" fits "#:#" but "12:"
    // and "12:5x" do not.
    std::size_t T = 0;
    for (const char C : Shape) {
        if (C != '#') {
            if (T >= Text.size() || Text[T++] != C) return false;
            continue;
        }
        const std::size_t Start = T;
        while (T < Text.size() && Text[T] >= '0' && Text[T] <= '9') ++T;
        if (T == Start) return false;
    }
    return T == Text.size();
}

TLines Entries(const TExecutionHistory& History) {
    TLines Lines;
    History.AddHistoryToStrings(Lines);
    return Lines;
}

TEST(ExecutionHistoryTest, KeepsTheLastEntriesOldestFirst) {
    const struct {
        int Logged;
        int First;  // the oldest entry still listed, 0 for none
    } Cases[] = {{0, 0}, {1, 1}, {3, 1}, {500, 1}, {501, 2}, {1234, 735}};
    // With 500 slots the oldest kept entry is the number logged minus 499, so logging 1234 entries
    // leaves entries 735 to 1234.
    for (const auto& C : Cases) {
        TExecutionHistory History;
        for (int I = 1; I <= C.Logged; ++I) History.LogHistory("entry " + std::to_string(I));
        TLines Expected;
        // The First > 0 check leaves Expected empty when nothing was logged.
        for (int I = C.First; C.First > 0 && I <= C.Logged; ++I) Expected.push_back("entry " + std::to_string(I));
        EXPECT_EQ(Entries(History), Expected) << C.Logged << " logged";
    }
}

TEST(ExecutionHistoryTest, OneTextAppendingAndClearing) {
    TExecutionHistory History;
    History.LogHistory("a");
    History.LogHistory("");  // takes a slot but is not listed
    History.LogHistory("b");
    // Every listed entry ends with a newline, the last one included.
    EXPECT_EQ(History.GetExecutionHistory(), "a\nb\n");

    TLines Lines = {"report header"};
    // Appends after the existing line instead of replacing the list.
    History.AddHistoryToStrings(Lines);
    EXPECT_EQ(Lines, (TLines{"report header", "a", "b"}));

    // After clearing, old entries do not come back, and the next entry is listed alone.
    History.ClearExecutionHistory();
    EXPECT_EQ(History.GetExecutionHistory(), "");
    History.LogHistory("c");
    EXPECT_EQ(Entries(History), TLines{"c"});
}

TEST(ExecutionHistoryTest, EntryTexts) {
    EXPECT_EQ(HistoryEntryText("BaseAppLogic", 1234, "Start"), "{BaseAppLogic (1234)} Start");
    // The text is copied as written; a '%' in it is not treated as a placeholder.
    EXPECT_EQ(HistoryEntryText("X", 1, "100% done %d"), "{X (1)} 100% done %d");

    // The global history is shared by every test in the process, so it is cleared before and after
    // use.
    ExecutionHistory().ClearExecutionHistory();
    AddHistoryEntry("MainForm", "created");
    AddTimedHistoryEntry("[UpdateBoundControl]", "EBindingError: x");
    const TLines Lines = Entries(ExecutionHistory());
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_TRUE(LooksLike(Lines[0], "{MainForm (#)} created")) << Lines[0];
    EXPECT_TRUE(LooksLike(Lines[1], "{[UpdateBoundControl] #-#-# #:#:#.# (#)} EBindingError: x")) << Lines[1];
    // The first blank follows the bracketed source, and the time "yyyy-mm-dd hh:nn:ss.zzz" has 23
    // characters, so " (" starts 24 places later.
    EXPECT_EQ(Lines[1].find(" (") - Lines[1].find(' '), 24u) << "time as yyyy-mm-dd hh:nn:ss.zzz";
    ExecutionHistory().ClearExecutionHistory();
}

// Worker threads log while a crash report reads; every listed entry must be whole.
TEST(ExecutionHistoryTest, ThreadsLogWhileOneReads) {
    TExecutionHistory History;
    std::vector<std::thread> Writers;
    for (int T = 0; T < 4; ++T) {
        Writers.emplace_back([&History, T] {
            for (int I = 0; I < 2000; ++I) History.LogHistory("thread " + std::to_string(T) + " entry " + std::to_string(I));
        });
    }
    for (int Round = 0; Round < 50; ++Round) {
        // ASSERT stops at the first torn or mixed entry, so one fault does not flood the output.
        for (const auto& Line : Entries(History)) ASSERT_TRUE(LooksLike(Line, "thread # entry #")) << Line;
    }
    for (auto& W : Writers) W.join();
    // 4 threads times 2000 entries far exceeds Capacity, so once all threads have finished the
    // list is exactly full.
    EXPECT_EQ(Entries(History).size(), TExecutionHistory::Capacity);
}

}  // namespace
}  // namespace kestro
