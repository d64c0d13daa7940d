#pragma once
// What the stores' tests put under a store's file name in its place, and how they look at what the
// store did with it: a FIFO (opening it to read waits for a writer for ever), a device (bytes without
// end), a file past the store's bound, a link to a file elsewhere; and the copies a kill leaves when
// it cuts a write off before its rename.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morvex::test {

enum class UnfitFile { fifo, deviceLink, deviceNode, huge, link };
inline constexpr UnfitFile kUnfitFiles[] = {UnfitFile::fifo, UnfitFile::deviceLink, UnfitFile::deviceNode,
                                            UnfitFile::huge, UnfitFile::link};
const char* nameOf(UnfitFile kind);

// Puts such a thing at `file`. The huge file is one byte past `bound`, sparse (it costs no disk).
// For a link the store's own file must stand at `file`: it moves to linkTarget(file), which the link
// then names. False when this machine cannot make it (a device node needs root): the case is left out.
bool makeUnfitFile(const std::filesystem::path& file, UnfitFile kind, std::uint64_t bound);
std::filesystem::path linkTarget(const std::filesystem::path& file);

// The names of the entries of `dir` whose names hold `part`, sorted.
std::vector<std::string> filesNamed(const std::filesystem::path& dir, const std::string& part);

// Runs `open` on a thread of its own; false when it did not end by itself. A reader stuck opening a
// FIFO at `file` is let go by a writer, so the test ends either way.
bool endsWithoutWaiting(const std::function<void()>& open, const std::filesystem::path& file);

// What kills between a write of `file` and its rename left beside it: two copies of `contents` under
// the temporary names the writer uses, and one name that only looks like them (the user's own,
// which no store may remove). The names of the two copies.
std::vector<std::string> leaveUnfinishedWrites(const std::filesystem::path& file, const std::string& contents);
inline constexpr const char* kNotALeftover = ".tmp.kept-by-the-user";

}  // namespace morvex::test
