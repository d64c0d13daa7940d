/*
 * Collects records as newline-ended lines in a buffer of up to 256 KiB, which is handed to an
 * AtomicFileWriter when it would overflow and at finish; read splits a file's text back on line
 * breaks.
 */
#include "state/JsonLinesFile.h"

#include <system_error>

#include "foundation/Log.h"

namespace morvex::jsonLines {

namespace {
// What the writer gathers before it hands the bytes to the file.
constexpr std::size_t kWriteBufferSize = 256 * 1024;
}  // namespace

Writer::Writer(const std::filesystem::path& file) : file_(file) { buffer_.reserve(kWriteBufferSize); }

bool Writer::add(std::string_view record) {
    if (record.empty() || record.find('\n') != std::string_view::npos) return false;
    // A record larger than the whole buffer is still appended after a flush, leaving the buffer
    // over size until the next flush.
    if (buffer_.size() + record.size() + 1 > kWriteBufferSize && !flush()) return false;
    buffer_ += record;
    buffer_ += '\n';
    return true;
}

bool Writer::flush() {
    // Once a write fails, failed_ stays set: later data is dropped and finish returns false
    // without committing.
    if (!failed_ && !buffer_.empty() && !file_.write(buffer_)) failed_ = true;
    buffer_.clear();
    return !failed_;
}

bool Writer::finish() { return flush() && file_.commit(); }

bool write(const std::filesystem::path& file, const std::vector<std::string>& records) {
    Writer writer(file);
    // add's result is ignored, so rejected records are simply skipped.
    for (const auto& r : records) writer.add(r);
    return writer.finish();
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
        // Empty lines are dropped and a last line without a break is kept; e.g. a\n\nb gives a and
        // b.
        if (end > start) out.emplace_back(text->data() + start, end - start);
        start = end + 1;
    }
    return out;
}

}  // namespace morvex::jsonLines
