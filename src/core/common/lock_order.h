#pragma once

// The process's three locks and the one order they are taken in:
//
//   1. the device manager's lock, around a work step, a port change and the user actions that
//      must not interleave with one;
//   2. the atomic section, around every copy of raw bytes between variables and every change of
//      a dirty flag;
//   3. a serial port's lock, around one request, its reply and its repeat.
//
// All three are re-entrant. A thread that holds one may take it again, or take one further
// down the list, never one above it: two threads doing that in opposite orders deadlock. Debug
// and test builds check the order on every take and abort on a reversal, naming both locks.
// Every other lock of the program is a leaf: nothing is taken while it is held.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestro {

enum class TLockRank : std::uint8_t { Manager, AtomicSection, Port };

class TRankedMutex {
public:
    explicit TRankedMutex(TLockRank Rank) : FRank(Rank) {}
    TRankedMutex(const TRankedMutex&) = delete;
    TRankedMutex& operator=(const TRankedMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    TLockRank Rank() const { return FRank; }
    // Whether the calling thread holds it: work it hands to another thread would wait for it.
    bool HeldByThisThread() const { return FOwner.load() == std::this_thread::get_id(); }

private:
    void Taken();
    std::recursive_mutex FMutex;
    TLockRank FRank;
    std::atomic<std::thread::id> FOwner{};
    int FDepth = 0;  // touched only by the owner
};

// The guard of the manager's lock: scoped, and able to step out and back in.
using TManagerLockGuard = std::unique_lock<TRankedMutex>;

// How many times the calling thread holds locks of Rank (only counted where the order is
// checked; 0 elsewhere).
int HeldLocks(TLockRank Rank);

}  // namespace kestro
