#pragma once
// Starts the threads of a pool, each running `serve` with its number.

#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace voc2tzx {

// As many as `count` threads; fewer where no more can be had, and the work
// then runs on fewer, with the same results.
inline std::vector<std::thread> StartThreads(unsigned count, const std::function<void(unsigned)>& serve) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t) {
        try {
            threads.emplace_back(serve, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    return threads;
}

}  // namespace voc2tzx
