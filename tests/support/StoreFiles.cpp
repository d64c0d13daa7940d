/*
 * Store files are put here into states that loading code must refuse or get past: makeUnfitFile
 * replaces or redirects a path, endsWithoutWaiting checks that opening such a file returns, and
 * leaveUnfinishedWrites plants leftover temporary copies beside a decoy. filesNamed lists the
 * matching names in a directory in sorted order for comparing.
 */
#include "support/StoreFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace morvex::test {

const char* nameOf(UnfitFile kind) {
    switch (kind) {
        case UnfitFile::fifo: return "a FIFO";
        case UnfitFile::deviceLink: return "a link to /dev/zero";
        case UnfitFile::deviceNode: return "a device node";
        case UnfitFile::huge: return "a file past the bound";
        case UnfitFile::link: return "a link to a store file elsewhere";
    }
    return "";
}

std::filesystem::path linkTarget(const std::filesystem::path& file) {
    return file.parent_path() / ("linked-" + file.filename().string());
}

// The filesystem calls throw on failure, while mkfifo and mknod report it through the result.
// Example: huge with bound 1024 leaves a file of 1025 bytes that starts with "{". link needs the
// file to exist already: it becomes linked-<name>, and the original path turns into a symlink to
// it.
bool makeUnfitFile(const std::filesystem::path& file, UnfitFile kind, std::uint64_t bound) {
    std::filesystem::create_directories(file.parent_path());
    switch (kind) {
        case UnfitFile::fifo: return ::mkfifo(file.c_str(), 0600) == 0;
        case UnfitFile::deviceLink: std::filesystem::create_symlink("/dev/zero", file); return true;
        case UnfitFile::deviceNode: return ::mknod(file.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;
        case UnfitFile::huge:
            std::ofstream(file) << "{";
            std::filesystem::resize_file(file, bound + 1);
            return true;
        case UnfitFile::link:
            std::filesystem::rename(file, linkTarget(file));
            std::filesystem::create_symlink(linkTarget(file), file);
            return true;
    }
    return false;
}

std::vector<std::string> filesNamed(const std::filesystem::path& dir, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(part) != std::string::npos) found.push_back(e.path().filename().string());
    // Sorted so a comparison does not depend on the order the directory lists its entries in.
    std::sort(found.begin(), found.end());
    return found;
}

// When waitUntil gives up, the open is most likely blocked on a FIFO waiting for a writer; opening
// the FIFO for writing without blocking lets that open return, so the thread can be joined, and
// false still records that it waited.
bool endsWithoutWaiting(const std::function<void()>& open, const std::filesystem::path& file) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        open();
        done = true;
    });
    const bool ended = waitUntil([&] { return done.load(); });
    if (!ended) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    return ended;
}

// Returns only the two temporary copies' names, not the decoy made with kNotALeftover, which is
// expected to survive any cleanup of leftovers.
std::vector<std::string> leaveUnfinishedWrites(const std::filesystem::path& file, const std::string& contents) {
    std::vector<std::string> copies;
    for (const char* suffix : {".tmp.a1B2c3", ".tmp.Zz9_x0"}) {
        copies.push_back(file.filename().string() + suffix);
        std::ofstream(file.parent_path() / copies.back()) << contents;
    }
    std::ofstream(file.parent_path() / (file.filename().string() + kNotALeftover)) << "not ours";
    return copies;
}

}  // namespace morvex::test
