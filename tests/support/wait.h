#pragma once

// Waiting in tests with threads or the simulator: for a condition with a deadline, never for a
// fixed time.

#include <chrono>
#include <thread>

namespace kestro::test {

using TClock = std::chrono::steady_clock;

// Long enough that only a fault runs into it on a loaded machine: it bounds a hang, it measures
// nothing.
inline constexpr std::chrono::milliseconds Patience{10000};

// Whether Done() came true within Deadline; asked about every millisecond.
template <class TPredicate>
bool WaitFor(TPredicate&& Done, TClock::duration Deadline = Patience) {
    const auto End = TClock::now() + Deadline;
    for (;;) {
        if (Done()) return true;
        if (TClock::now() >= End) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Whether Holds() stayed true for the whole of Window: for what must not happen within a time.
// It returns early once it fails, so only a passing check costs the whole window.
template <class TPredicate>
bool HoldsFor(TPredicate&& Holds, TClock::duration Window) {
    const auto End = TClock::now() + Window;
    for (;;) {
        if (!Holds()) return false;
        if (TClock::now() >= End) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kestro::test
