#pragma once
// A list of JSON texts kept in a file of its own, one text a line, in order: how the stores keep
// the lists too large for the preferences (the SDK's cached countries, a user's last country list),
// so that reading the preferences costs the same whatever the lists' sizes.
#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Paths.h"

namespace morvex::jsonLines {

// Replaces the file atomically (its folder made when missing). A text that is empty or holds a
// line break is left out, as it would not read back as one record. False when it could not be
// written; the old file then stays.
bool write(const std::filesystem::path& file, const std::vector<std::string>& records);

// The same, one record at a time as the caller makes them: the file's text is never held whole, so
// a list of any size costs one buffer's memory to write.
class Writer {
public:
    explicit Writer(const std::filesystem::path& file);

    // Adds one record; one that is empty or holds a line break is left out (false).
    bool add(std::string_view record);
    // Puts the file in place; false when it could not be written, and the old file stays.
    bool finish();

private:
    bool flush();

    paths::AtomicFileWriter file_;
    std::string buffer_;
    bool failed_ = false;
};
// The file's non-empty lines; none when there is no file or it was not read. It is read as a store
// reads its own file (paths::readOwnFile): a link, a FIFO, a device or a file over maxSize is moved
// aside, and copies a kill left beside it are removed, each said under `owner`.
std::optional<std::vector<std::string>> read(const std::filesystem::path& file, std::uint64_t maxSize,
                                             std::string_view owner);

}  // namespace morvex::jsonLines
