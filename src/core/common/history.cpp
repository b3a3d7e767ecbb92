#include "core/common/history.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "core/common/date_word.h"

namespace kestro {

void TExecutionHistory::LogHistory(std::string_view CallHistory) {
    std::lock_guard Guard(FLock);
    FExecutionHistory[FExecutionHistoryIndex].assign(CallHistory);
    FExecutionHistoryIndex = (FExecutionHistoryIndex + 1) % Capacity;
}

void TExecutionHistory::AddHistoryToStrings(std::vector<std::string>& Strings) const {
    std::lock_guard Guard(FLock);
    for (std::size_t I = 0; I < Capacity; ++I) {
        const std::string& Entry = FExecutionHistory[(FExecutionHistoryIndex + I) % Capacity];
        if (!Entry.empty()) Strings.push_back(Entry);
    }
}

std::string TExecutionHistory::GetExecutionHistory() const {
    std::lock_guard Guard(FLock);
    std::vector<std::string> Strings;
    AddHistoryToStrings(Strings);
    std::string Text;
    for (const auto& Entry : Strings) Text += Entry + "\n";
    return Text;
}

void TExecutionHistory::ClearExecutionHistory() {
    std::lock_guard Guard(FLock);
    for (auto& Entry : FExecutionHistory) Entry.clear();
    FExecutionHistoryIndex = 0;
}

TExecutionHistory& ExecutionHistory() {
    // Never destroyed: threads still running at exit may log, and a crash report may read it late.
    static auto* History = new TExecutionHistory;
    return *History;
}

std::string HistoryEntryText(std::string_view Source, long ThreadId, std::string_view Text) {
    // "{Source (ThreadId)} Text", joined: the window logs every refresh of a control.
    std::string Entry;
    Entry.reserve(Source.size() + Text.size() + 24);
    Entry += '{';
    Entry += Source;
    Entry += " (";
    Entry += std::to_string(ThreadId);
    Entry += ")} ";
    Entry += Text;
    return Entry;
}

void AddHistoryEntry(std::string_view Source, std::string_view Text) {
    // The kernel's thread id, as the serial debug log writes it; asked once per thread, as the
    // window logs every refresh of a control.
    thread_local const long ThreadId = ::syscall(SYS_gettid);
    ExecutionHistory().LogHistory(HistoryEntryText(Source, ThreadId, Text));
}

void AddTimedHistoryEntry(std::string_view Source, std::string_view Text) {
    AddHistoryEntry(std::string(Source) + " " + FormatStandardDateTime(LocalDateTimeParts()), Text);
}

}  // namespace kestro
