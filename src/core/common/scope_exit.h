#pragma once

#include <atomic>
#include <utility>

namespace kestro {

// Runs Fn when the scope ends, however it is left: the one guard for a flag or state that a
// scope sets and must put back.
template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F Fn) : FFn(std::move(Fn)) {}
    ~TScopeExit() { FFn(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F FFn;
};

// Gives Var Value for the scope, then puts back what it held.
template <class T, class V>
[[nodiscard]] auto ScopedValue(T& Var, V Value) {
    return TScopeExit([&Var, Saved = std::exchange(Var, T(std::move(Value)))]() mutable { Var = std::move(Saved); });
}
template <class T, class V>
[[nodiscard]] auto ScopedValue(std::atomic<T>& Var, V Value) {
    return TScopeExit([&Var, Saved = Var.exchange(T(Value))] { Var = Saved; });
}

}  // namespace kestro
