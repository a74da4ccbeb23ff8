#pragma once
// A word shared by the console and the playback thread. Each side loads,
// stores or exchanges it whole and nothing is ordered by it, so relaxed
// order is enough; the one field that publishes other writes (`playing`) is a plain
// std::atomic used with release/acquire where it is read and written.
#include <atomic>

template <class T>
class relaxed {
public:
    constexpr relaxed(T v = T{}) noexcept : value_(v) {}
    relaxed(const relaxed&) = delete;
    relaxed& operator=(const relaxed&) = delete;

    operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
    relaxed& operator=(T v) noexcept
    {
        value_.store(v, std::memory_order_relaxed);
        return *this;
    }

    // Takes the word and leaves `v`, so a write of the other side falls
    // either before (taken) or after (left for the next look), never between.
    T exchange(T v) noexcept { return value_.exchange(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};
