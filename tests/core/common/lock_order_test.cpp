/*
 * Checks the runtime lock-order checker on TRankedMutex: locks must be taken in rank order
 * Manager, then AtomicSection, then Port, and taking an earlier rank while a later one is held
 * aborts with a message naming both locks. HeldLocks reports how many locks of a rank the calling
 * thread holds. The checks only exist when KESTRO_CHECK_LOCK_ORDER is defined; other builds only
 * register a skipped test.
 */
#include "core/common/lock_order.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestro {
namespace {

#ifdef KESTRO_CHECK_LOCK_ORDER

// Two mutexes share the Port rank, so the tests can show that holding several locks of one rank is
// allowed.
class LockOrderTest : public ::testing::Test {
public:
    // The threadsafe style starts the test binary again for each death test, because these tests
    // also start threads.
    void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
    TRankedMutex Manager{TLockRank::Manager}, Atomic{TLockRank::AtomicSection}, Port{TLockRank::Port},
        OtherPort{TLockRank::Port};
};

// Scoped_lock takes Manager and then Atomic, which is the allowed order. Inside, Port, the Manager
// re-entry and OtherPort are all accepted, and the two ports count as 2 held Port locks.
TEST_F(LockOrderTest, DownTheOrderAndAgainAreAllowed) {
    std::scoped_lock All(Manager, Atomic);
    {
        std::lock_guard P(Port);
        std::lock_guard Again(Manager);  // re-entered: it cannot wait
        std::lock_guard Second(OtherPort);
        EXPECT_EQ(HeldLocks(TLockRank::Port), 2);
    }
    // The count drops back to 0 when the inner guards are destroyed.
    EXPECT_EQ(HeldLocks(TLockRank::Port), 0);
    // Another thread's locks are its own.
    std::thread([this] {
        std::lock_guard P(Port);
        // The new thread holds only its own Port lock, even though the test thread still holds
        // Manager, so its Manager count is 0.
        EXPECT_EQ(HeldLocks(TLockRank::Manager), 0);
    }).join();
}

// Each case names, through member pointers, the lock to hold and the earlier-ranked lock to take
// next. The death message must contain the case's text.
TEST_F(LockOrderTest, TakingAnEarlierLockAborts) {
    struct TCase {
        TRankedMutex LockOrderTest::*Held;
        TRankedMutex LockOrderTest::*Taken;
        const char* Message;
    } Cases[] = {
        {&LockOrderTest::Port, &LockOrderTest::Atomic, "the atomic section taken while holding a port's lock"},
        {&LockOrderTest::Port, &LockOrderTest::Manager, "the manager's lock taken while holding a port's lock"},
        {&LockOrderTest::Atomic, &LockOrderTest::Manager, "the manager's lock taken while holding the atomic section"},
    };
    for (const auto& C : Cases) {
        EXPECT_DEATH(
            {
                std::lock_guard First(this->*C.Held);
                std::lock_guard Second(this->*C.Taken);
            },
            C.Message);
    }
}

#else

// Without KESTRO_CHECK_LOCK_ORDER nothing is checked, so only a skipped test is registered.
TEST(LockOrderTest, CheckedOnlyOutsideReleaseBuilds) { GTEST_SKIP() << "the order is not checked in this build"; }

#endif

}  // namespace
}  // namespace kestro
