#pragma once
// Reading what a program started by a benchmark writes to the pipe it was given as standard output.
#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace morvex::bench {

// Reads the program's output into `buffer` until it holds `text`; false at the output's end or
// after `timeoutMs`.
inline bool waitForLine(int fd, const std::string& text, std::string& buffer, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, std::size_t(n));
    }
    return true;
}

}  // namespace morvex::bench
