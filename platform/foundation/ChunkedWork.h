#pragma once
// Work over a long list split into runs of places, the runs after the first each on a short thread
// of its own, the first on the calling thread; returns once every run has ended. Making a large
// list's copy is mostly the system handing out fresh memory page by page, which threads (each with
// an allocation arena of its own) get in parallel.
//
// `work(run, begin, end)` (the run's number, from 0 to chunkCount's answer, and its places) must
// only read what the threads share and write the places of its own run (or what it made itself); a
// list under `minimumRun` places runs on the calling thread alone, as run 0. An exception thrown by
// a run reaches the caller once every run has ended.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace morvex {

// How many runs `count` places make: at most one per processor (and at most 8), none under
// `minimumRun` places.
inline std::size_t chunkCount(std::size_t count, std::size_t minimumRun) {
    const std::size_t processors = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<std::size_t>(minimumRun ? count / minimumRun : 1, 1, processors);
}

template <class Work>
void inChunks(std::size_t count, std::size_t minimumRun, Work&& work) {
    const std::size_t runs = chunkCount(count, minimumRun);
    if (runs <= 1) {
        work(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    const auto boundary = [&](std::size_t run) { return count * run / runs; };
    std::vector<std::future<void>> others;
    others.reserve(runs - 1);
    std::exception_ptr failed;
    try {
        for (std::size_t run = 1; run < runs; ++run) {
            const std::size_t begin = boundary(run), end = boundary(run + 1);
            try {
                others.push_back(std::async(std::launch::async, [&work, run, begin, end] { work(run, begin, end); }));
            } catch (const std::system_error&) {
                work(run, begin, end);  // no thread to be had: this one runs it
            }
        }
        work(std::size_t{0}, std::size_t{0}, boundary(1));
    } catch (...) {
        failed = std::current_exception();
    }
    // Every run started ends before the caller's data goes out of scope.
    for (auto& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (failed) std::rethrow_exception(failed);
}

}  // namespace morvex
