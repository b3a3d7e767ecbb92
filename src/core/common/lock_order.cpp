/*
 * Enforces the rank order of the process's locks in builds that define KESTRO_CHECK_LOCK_ORDER.
 * Each thread counts how often it holds each rank, and lock aborts before waiting when a lock
 * earlier in TLockRank is taken while a later one is held. TRankedMutex wraps a recursive mutex
 * and records its owning thread and nesting depth for HeldByThisThread.
 */
#include "core/common/lock_order.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kestro {

namespace {

#ifdef KESTRO_CHECK_LOCK_ORDER
constexpr bool Checked = true;
#else
constexpr bool Checked = false;
#endif

constexpr std::size_t RankCount = 3;
// Indexed by the TLockRank value, so RankCount and the names below must match the enum.
thread_local std::array<int, RankCount> Held{};

const char* RankName(std::size_t Rank) {
    static const char* const Names[RankCount] = {"the manager's lock", "the atomic section", "a port's lock"};
    return Names[Rank];
}

void CheckOrder(TLockRank Rank) {
    const auto R = static_cast<std::size_t>(Rank);
    if (Held[R] > 0) return;  // taken again: it cannot wait
    for (std::size_t Above = R + 1; Above < RankCount; ++Above) {
        if (Held[Above] == 0) continue;
        std::fprintf(stderr, "lock order: %s taken while holding %s\n", RankName(R), RankName(Above));
        std::abort();
    }
}

}  // namespace

void TRankedMutex::Taken() {
    // The owner is set on the first take and cleared on the last. This runs only after the mutex
    // is held, so only the owner writes these fields.
    if (FDepth++ == 0) FOwner = std::this_thread::get_id();
    if constexpr (Checked) ++Held[static_cast<std::size_t>(FRank)];
}

void TRankedMutex::lock() {
    if constexpr (Checked) CheckOrder(FRank);
    FMutex.lock();
    Taken();
}

bool TRankedMutex::try_lock() {
    // A try cannot wait, so it cannot deadlock: no order to check.
    if (!FMutex.try_lock()) return false;
    Taken();
    return true;
}

void TRankedMutex::unlock() {
    if constexpr (Checked) --Held[static_cast<std::size_t>(FRank)];
    // The owner is cleared before the mutex is released, so a thread taking it next cannot have
    // its id overwritten by this one.
    if (--FDepth == 0) FOwner = std::thread::id();
    FMutex.unlock();
}

// Without KESTRO_CHECK_LOCK_ORDER the counts are never raised, so this returns 0.
int HeldLocks(TLockRank Rank) { return Held[static_cast<std::size_t>(Rank)]; }

}  // namespace kestro
