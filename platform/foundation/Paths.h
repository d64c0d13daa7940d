#pragma once
// Where the application keeps its files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::paths {

// $XDG_CONFIG_HOME/MorvexVPN (or ~/.config/MorvexVPN), unless overridden. Created on demand, and
// kept 0700: a folder an earlier version (or the user) left open to others is closed at its first use
// in the process.
std::filesystem::path configDirectory();
// Tests point every store at a fresh directory; an empty path restores the default.
void setConfigDirectoryOverride(const std::filesystem::path& dir);

// Creates the directory and its parents with mode 0700; true when it exists afterwards.
bool ensureDirectory(const std::filesystem::path& dir);

// Writes a whole file atomically: a temporary file beside it, flushed, then renamed over it.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                         unsigned mode = 0600);

// The same, piece by piece, for a file too large to hold whole in memory: the pieces go to the
// temporary file as they come, and commit() flushes it and renames it over the file. A writer
// dropped before commit(), or one of whose writes failed, removes its temporary file and leaves the
// old file as it was.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& file, unsigned mode = 0600);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False once a write has failed (or the temporary file could not be made); later ones do nothing.
    bool write(std::string_view bytes);
    // True when the file now holds exactly what was written.
    bool commit();

private:
    void abandon();

    std::filesystem::path file_;
    std::string temporary_;
    int fd_ = -1;
};

// Removes what writeFileAtomically leaves beside `file` when it is cut off before its rename
// ("<file>.tmp.XXXXXX"); only the one writer of a file may call this. Answers how many it removed.
std::size_t removeTemporaries(const std::filesystem::path& file);

// The whole contents of a file, or nothing when it cannot be opened.
std::optional<std::string> readFile(const std::filesystem::path& file);

// Why a store's file was not read.
struct FileRefusal {
    enum class Kind {
        absent,      // there is no file by that name
        unreadable,  // it could not be opened or read (permissions, I/O)
        unfit,       // it is no regular file (a FIFO, a device, a folder, a link) or larger than the store's bound
    };
    Kind kind = Kind::absent;
    std::string reason;  // for the log
};

// Opens a store's own file to read it. Nothing waits: a FIFO or a device is refused, never held
// open (the file is looked at first and opened without blocking), a symbolic link is refused rather
// than followed, and only a regular file of at most `maxSize` bytes is taken. The descriptor (the caller closes it), or why not.
// Every store opens its own file this way (a store replaces its file by a rename, so it never
// writes where a link points). The bounds: preferences, the analytics queue and the cached country
// list 64 MiB, the keychain file 4 MiB, the SDK's last request 1 MiB.
std::expected<int, FileRefusal> openStoreFile(const std::filesystem::path& file, std::uint64_t maxSize);
// The whole of such a file. Never reads past `maxSize` bytes, even from a file that grows meanwhile.
std::expected<std::string, FileRefusal> readStoreFile(const std::filesystem::path& file, std::uint64_t maxSize);
// The same through a descriptor from openStoreFile (it stays the caller's).
std::expected<std::string, FileRefusal> readStoreFile(int fd, std::uint64_t maxSize);

// A small store's own file, whole, for a store that has no other handling of its damage: the
// temporary copies a write cut off by a kill left beside it are removed when the process first
// reads it, and what readStoreFile refuses as unfit is moved aside (both said in the log, under
// `owner`). Nothing when there is no file or it was not read; the store then starts afresh. Only
// the one writer of the file may call this.
std::optional<std::string> readOwnFile(const std::filesystem::path& file, std::uint64_t maxSize, std::string_view owner);

// A file's bytes mapped read-only from the page cache: nothing is copied or allocated, and a page
// is read when first touched. Only for files that are replaced rather than rewritten in place (the
// bundle's), or held just while they are read: touching a page that a file cut short in place no
// longer has ends the process.
class MappedFile {
public:
    // Nothing when the file cannot be opened or mapped, or is not a regular file.
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& file);
    // The same for a file already open (the descriptor stays the caller's).
    static std::shared_ptr<const MappedFile> map(int fd);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(start_), length_}; }

private:
    MappedFile(void* start, std::size_t length) : start_(start), length_(length) {}
    void* start_;
    std::size_t length_;
};

// Renames a damaged file to "<file>.damaged-<time>" (a further ".N" when that name is taken), so no
// earlier damaged copy is ever replaced; the new path, or nothing when the rename failed.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);

// The directory of the running executable.
std::filesystem::path executableDirectory();

}  // namespace morvex::paths
