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

namespace morvex::jsonLines {

// Replaces the file atomically (its folder made when missing). A text that is empty or holds a
// line break is left out, as it would not read back as one record. False when it could not be
// written; the old file then stays.
bool write(const std::filesystem::path& file, const std::vector<std::string>& records);
// The file's non-empty lines; none when there is no file or it was not read. It is read as a store
// reads its own file (paths::readOwnFile): a link, a FIFO, a device or a file over maxSize is moved
// aside, and copies a kill left beside it are removed, each said under `owner`.
std::optional<std::vector<std::string>> read(const std::filesystem::path& file, std::uint64_t maxSize,
                                             std::string_view owner);

}  // namespace morvex::jsonLines
