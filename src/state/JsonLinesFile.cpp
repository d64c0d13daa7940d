#include "state/JsonLinesFile.h"

#include <system_error>

#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace morvex::jsonLines {

bool write(const std::filesystem::path& file, const std::vector<std::string>& records) {
    std::size_t bytes = 0;
    for (const auto& r : records) bytes += r.size() + 1;
    std::string contents;
    contents.reserve(bytes);
    for (const auto& r : records) {
        if (r.empty() || r.find('\n') != std::string::npos) continue;
        contents += r;
        contents += '\n';
    }
    return paths::ensureDirectory(file.parent_path()) && paths::writeFileAtomically(file, contents);
}

std::optional<std::vector<std::string>> read(const std::filesystem::path& file, std::uint64_t maxSize,
                                             std::string_view owner) {
    const auto text = paths::readOwnFile(file, maxSize, owner);
    if (!text) return std::nullopt;
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        if (end > start) out.emplace_back(text->data() + start, end - start);
        start = end + 1;
    }
    return out;
}

}  // namespace morvex::jsonLines
