#include "foundation/Paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "foundation/Log.h"

namespace morvex::paths {

namespace {
std::mutex g_mutex;
std::filesystem::path g_override;
std::filesystem::path g_closed;  // the configuration folder last made 0700 (guarded by g_mutex)
std::set<std::filesystem::path> g_cleanedFiles;  // files readOwnFile has cleaned of leftovers (guarded by g_mutex)

// The configuration folder holds the secrets' file and the preferences: nobody but its user may
// list or enter it. Looked at once per folder in a process, not at every use.
void closeToOthers(const std::filesystem::path& dir) {
    {
        std::lock_guard lock(g_mutex);
        if (g_closed == dir) return;
    }
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    if ((status.st_mode & 07777) != 0700) {
        if (::chmod(dir.c_str(), 0700) != 0) {
            log::nslog("Paths: the configuration folder " + dir.string() + " is open to others and cannot be closed: " +
                       std::strerror(errno));
            return;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        log::nslog("Paths: the configuration folder " + dir.string() + " had mode " + mode + "; it is 0700 now");
    }
    std::lock_guard lock(g_mutex);
    g_closed = dir;
}

FileRefusal refusal(FileRefusal::Kind kind, std::string reason) { return FileRefusal{kind, std::move(reason)}; }

// What a file that is no regular one is, for the log.
std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "no regular file";
}

// Refuses what no store reads: anything but a regular file, and one larger than the bound.
std::optional<FileRefusal> unfit(const struct stat& status, std::uint64_t maxSize) {
    if (!S_ISREG(status.st_mode)) return refusal(FileRefusal::Kind::unfit, "it is " + kindOf(status.st_mode));
    if (static_cast<std::uint64_t>(status.st_size) > maxSize)
        return refusal(FileRefusal::Kind::unfit, "it holds " + std::to_string(status.st_size) + " bytes, more than the " +
                                                     std::to_string(maxSize) + " it may");
    return std::nullopt;
}
}  // namespace

std::filesystem::path configDirectory() {
    std::filesystem::path dir;
    {
        std::lock_guard lock(g_mutex);
        dir = g_override;
    }
    if (dir.empty()) {
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
            dir = std::filesystem::path(xdg) / "MorvexVPN";
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            dir = std::filesystem::path(home) / ".config" / "MorvexVPN";
        } else {
            dir = std::filesystem::temp_directory_path() / "MorvexVPN";
        }
    }
    if (ensureDirectory(dir)) closeToOthers(dir);
    return dir;
}

void setConfigDirectoryOverride(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    g_override = dir;
    g_closed.clear();
}

bool ensureDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::filesystem::create_directories(dir, ec);
    if (std::filesystem::is_directory(dir, ec)) {
        ::chmod(dir.c_str(), 0700);
        return true;
    }
    return false;
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& file, unsigned mode) : file_(file) {
    if (!file.parent_path().empty() && !ensureDirectory(file.parent_path())) return;
    // A unique temporary name, so two writers of the same file never share one.
    temporary_ = file.string() + ".tmp.XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ >= 0) ::fchmod(fd_, mode);
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

void AtomicFileWriter::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
    fd_ = -1;
}

bool AtomicFileWriter::write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (fd_ >= 0 && left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon();
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool AtomicFileWriter::commit() {
    if (fd_ < 0) return false;
    bool ok = ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (!ok || ::rename(temporary_.c_str(), file_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, unsigned mode) {
    AtomicFileWriter writer(file, mode);
    return writer.write(contents) && writer.commit();
}

std::size_t removeTemporaries(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".tmp.";
    std::size_t removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // mkostemp's six characters, nothing else.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        std::error_code removeError;
        if (std::filesystem::remove(entry.path(), removeError)) ++removed;
    }
    return removed;
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // One read of the size the file has now (the preferences are read this way before the first
    // window); what a file that reports no size holds, or what it grew by meanwhile, after it.
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();  // -1 where the file cannot seek
    in.clear();
    in.seekg(0);
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), size);
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad()) return std::nullopt;
        if (!in) return text;  // it shrank meanwhile: what there was
    }
    in.clear();
    std::ostringstream rest;
    rest << in.rdbuf();
    if (in.bad()) return std::nullopt;
    text += rest.view();  // usually nothing: the whole file is not copied again
    return text;
}

std::expected<int, FileRefusal> openStoreFile(const std::filesystem::path& file, std::uint64_t maxSize) {
    // Looked at before it is opened: a device is never opened at all, and a FIFO never waited on.
    // The name itself must be the file: a store replaces its file by a rename, which puts a file of
    // its own in a link's place, so reading through a link would read what the store never writes.
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::unexpected(refusal(FileRefusal::Kind::absent, "there is none"));
        return std::unexpected(refusal(FileRefusal::Kind::unreadable, std::strerror(errno)));
    }
    if (auto refused = unfit(status, maxSize)) return std::unexpected(*refused);
    // Whatever stands there by the time it is opened is looked at again through the descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(refusal(FileRefusal::Kind::absent, "there is none"));
        if (errno == ELOOP) return std::unexpected(refusal(FileRefusal::Kind::unfit, "it is a symbolic link"));
        return std::unexpected(refusal(FileRefusal::Kind::unreadable, std::strerror(errno)));
    }
    std::optional<FileRefusal> refused;
    if (::fstat(fd, &status) != 0) refused = refusal(FileRefusal::Kind::unreadable, std::strerror(errno));
    else refused = unfit(status, maxSize);
    if (refused) {
        ::close(fd);
        return std::unexpected(*refused);
    }
    return fd;
}

std::expected<std::string, FileRefusal> readStoreFile(int fd, std::uint64_t maxSize) {
    std::string text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), maxSize)));
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(refusal(FileRefusal::Kind::unreadable, std::strerror(errno)));
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > maxSize)
            return std::unexpected(refusal(FileRefusal::Kind::unfit, "it grew past the " + std::to_string(maxSize) +
                                                                         " bytes it may hold while it was read"));
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

std::expected<std::string, FileRefusal> readStoreFile(const std::filesystem::path& file, std::uint64_t maxSize) {
    auto fd = openStoreFile(file, maxSize);
    if (!fd) return std::unexpected(fd.error());
    auto text = readStoreFile(*fd, maxSize);
    ::close(*fd);
    return text;
}

std::optional<std::string> readOwnFile(const std::filesystem::path& file, std::uint64_t maxSize, std::string_view owner) {
    bool first = false;
    {
        std::lock_guard lock(g_mutex);
        first = g_cleanedFiles.insert(file).second;
    }
    const std::string who(owner);
    if (first) {
        if (auto removed = removeTemporaries(file); removed > 0)
            log::nslog(who + ": removed " + std::to_string(removed) + " unfinished write(s) of " + file.string());
    }
    auto text = readStoreFile(file, maxSize);
    if (text) return std::move(*text);
    switch (text.error().kind) {
        case FileRefusal::Kind::absent: break;
        case FileRefusal::Kind::unreadable:
            log::nslog(who + ": cannot read " + file.string() + ": " + text.error().reason);
            break;
        case FileRefusal::Kind::unfit: {
            auto aside = moveAside(file);
            log::nslog(who + ": " + file.string() + " is no file of ours (" + text.error().reason + "); " +
                       (aside ? "moved aside to " + aside->string() : std::string("it could not be moved aside")));
            break;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const MappedFile> MappedFile::map(int fd) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    const auto length = static_cast<std::size_t>(status.st_size);
    void* start = nullptr;  // an empty file has no pages to map
    if (length > 0) {
        start = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (start == MAP_FAILED) return nullptr;
    }
    return std::shared_ptr<const MappedFile>(new MappedFile(start, length));
}

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto mapped = map(fd);
    ::close(fd);  // the mapping keeps the file
    return mapped;
}

MappedFile::~MappedFile() {
    if (start_) ::munmap(start_, length_);
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) {
    auto base = file;
    base += ".damaged-" + std::to_string(static_cast<long long>(::time(nullptr)));
    auto target = base;
    std::error_code ec;
    for (int n = 1; std::filesystem::exists(target, ec); ++n) {
        target = base;
        target += "." + std::to_string(n);
    }
    std::filesystem::rename(file, target, ec);
    if (ec) return std::nullopt;
    return target;
}

std::filesystem::path executableDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace morvex::paths
