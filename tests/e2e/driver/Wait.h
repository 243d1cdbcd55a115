#pragma once

#include <chrono>
#include <thread>

namespace e2e {

// Most waits in these tests are for another process or the X server; a loaded machine may
// take seconds, so the defaults are generous and the poll interval short.
inline constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

// Polls the predicate until it holds or the timeout ends; returns whether it held. The
// predicate is always asked once more after the deadline so that a slow final step counts.
template <typename Predicate>
bool waitUntil(Predicate&& predicate, std::chrono::milliseconds timeout = kDefaultTimeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(interval);
    }
    return static_cast<bool>(predicate());
}

} // namespace e2e
