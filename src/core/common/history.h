#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The last entries of what the program did, for crash reports. A fixed ring: memory stays
// bounded however long the program runs. Any thread may log; the lock is re-entrant so that a
// reader holding it may call the other operations.
class TExecutionHistory {
public:
    static constexpr std::size_t Capacity = 500;

    void LogHistory(std::string_view CallHistory);
    // Appends the non-empty entries to Strings, oldest first.
    void AddHistoryToStrings(std::vector<std::string>& Strings) const;
    // The same entries as one text, each followed by a line break.
    std::string GetExecutionHistory() const;
    void ClearExecutionHistory();

private:
    mutable std::recursive_mutex FLock;
    std::array<std::string, Capacity> FExecutionHistory;
    std::size_t FExecutionHistoryIndex = 0;  // the slot written next, which holds the oldest entry
};

// The one history of the process.
TExecutionHistory& ExecutionHistory();

// Logs "{Source (thread id)} Text" into the process history.
void AddHistoryEntry(std::string_view Source, std::string_view Text);
// As AddHistoryEntry, with " " and the local time as "yyyy-mm-dd hh:nn:ss.zzz" after Source.
void AddTimedHistoryEntry(std::string_view Source, std::string_view Text);

// The entry text AddHistoryEntry logs.
std::string HistoryEntryText(std::string_view Source, long ThreadId, std::string_view Text);

}  // namespace kestro
