/*
 * Points name resolution at a tunnel's resolvers and puts back what was there before. `apply`
 * first tries systemd-resolved over the system bus, setting the tunnel link's DNS servers, a
 * catch-all routing domain and the default route. Otherwise it rewrites the resolver file, after
 * saving a copy whose first line records whether the file existed. `restore` undoes whichever was
 * done, using `resolvedLink_` and `fileWritten_`, and clears each so a second call does nothing.
 * `recover` puts back a copy that an earlier run left behind.
 */
#include "TunnelResolver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "HelperLog.h"

namespace morvex::helper {

namespace {

constexpr std::string_view kErrorDomain = "TunnelResolverErrorDomain";
constexpr const char* kResolved = "org.freedesktop.resolve1";
constexpr const char* kResolvedPath = "/org/freedesktop/resolve1";
constexpr const char* kResolvedManager = "org.freedesktop.resolve1.Manager";
// The saved copy's first line says whether there was a file at all.
constexpr std::string_view kWasPresent = "present\n";
constexpr std::string_view kWasAbsent = "absent\n";

Error failure(int code, std::string message) { return Error(std::string(kErrorDomain), code, std::move(message)); }

// Gives none when the file cannot be opened or a read fails (EINTR is retried); once more than 1
// MiB has gathered it stops and returns what was read so far.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > 1024 * 1024) break;  // a resolver file is small; more is not one
    }
    ::close(fd);
    return text;
}

// Writes the whole text into the file as it stands (truncated, then written and synced), so a bind
// mount or a link keeps pointing where it points.
bool writeInPlace(const std::filesystem::path& path, std::string_view text, mode_t mode = 0644) {
    // O_TRUNC empties the file before writing, so a write that fails leaves it empty or partial.
    // True only when every byte was written and both fsync and close succeeded.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// Writes a new file beside `path` and renames it over `path`: whole or not at all.
bool writeWhole(const std::filesystem::path& path, std::string_view text) {
    // The temporary sits in the same directory, so the rename stays on one filesystem. It is
    // created 0600, so the copy is readable by its owner alone.
    const auto temporary = path.string() + ".new";
    if (!writeInPlace(temporary, text, 0600)) return false;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// False when either namespace link cannot be stat'ed; otherwise compares inode and device.
bool sameNetworkNamespaceAsInit() {
    struct stat own{}, init{};
    return ::stat("/proc/self/ns/net", &own) == 0 && ::stat("/proc/1/ns/net", &init) == 0 && own.st_ino == init.st_ino &&
           own.st_dev == init.st_dev;
}

// Prefers the bus's own error text; otherwise it uses the text for the negated return code.
std::string busError(const sd_bus_error& e, int r) {
    if (e.message) return e.message;
    return std::strerror(-r);
}

// One call to resolved's manager; the message is filled by `append`.
template <typename Append>
bool callResolved(sd_bus* bus, const char* method, Append append, std::string& why) {
    sd_bus_message* m = nullptr;
    // `r` carries the first failure: each later step runs only while every earlier one succeeded.
    // The call's timeout is 5,000,000 µs, that is 5 seconds.
    int r = sd_bus_message_new_method_call(bus, &m, kResolved, kResolvedPath, kResolvedManager, method);
    if (r >= 0) r = append(m);
    sd_bus_error error{};
    if (r >= 0) r = sd_bus_call(bus, m, 5 * 1000 * 1000, &error, nullptr);
    if (r < 0) why = std::string(method) + ": " + busError(error, r);
    sd_bus_error_free(&error);
    sd_bus_message_unref(m);
    return r >= 0;
}

// The system bus, when resolved owns its name there.
sd_bus* resolvedBus() {
    if (!sameNetworkNamespaceAsInit()) return nullptr;  // resolved would take our index for another link
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    // GetNameOwner fails while no one owns resolved's name, so a bus comes back only while
    // resolved runs there. The caller must unref it.
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetNameOwner", &error, &reply, "s", kResolved);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace

TunnelResolver::TunnelResolver(Options options) : options_(std::move(options)) {}

TunnelResolver::~TunnelResolver() { restore(); }

void TunnelResolver::recover() {
    // A copy still present at this point means an earlier run ended without restoring the file.
    if (std::filesystem::exists(options_.saved)) {
        print("@Tunnel the resolver file was left changed by an earlier run; putting it back");
        restoreFile();
    }
}

// Every resolver is checked as IPv4 before anything changes, so a bad one leaves the system
// untouched. The result names the way used: "systemd-resolved", or the file's path.
Result<std::string> TunnelResolver::apply(const std::string& interfaceName, const std::vector<std::string>& resolvers) {
    if (resolvers.empty()) return fail(failure(EINVAL, "the tunnel has no resolver"));
    std::vector<in_addr> addresses;
    for (const auto& r : resolvers) {
        in_addr a{};
        if (::inet_pton(AF_INET, r.c_str(), &a) != 1) return fail(failure(EINVAL, "a resolver is not an IPv4 address"));
        addresses.push_back(a);
    }
    if (options_.useResolved) {
        if (sd_bus* bus = resolvedBus()) {
            // if_nametoindex gives 0 for an unknown name; then no bus call is made.
            const int index = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
            std::string why;
            bool ok = index > 0;
            if (!ok) why = "the interface " + interfaceName + " is gone";
            // Each server goes in as a (family, bytes) pair, with the 4 bytes of its in_addr.
            ok = ok && callResolved(bus, "SetLinkDNS", [&](sd_bus_message* m) {
                int r = sd_bus_message_append(m, "i", index);
                if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(iay)");
                for (const auto& a : addresses) {
                    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iay");
                    if (r >= 0) r = sd_bus_message_append(m, "i", AF_INET);
                    if (r >= 0) r = sd_bus_message_append_array(m, 'y', &a, sizeof a);
                    if (r >= 0) r = sd_bus_message_close_container(m);
                }
                if (r >= 0) r = sd_bus_message_close_container(m);
                return r;
            }, why);
            // "~.": every name is routed to this link.
            ok = ok && callResolved(bus, "SetLinkDomains", [&](sd_bus_message* m) {
                // The count is 1, and true marks "." as a routing-only domain.
                return sd_bus_message_append(m, "ia(sb)", index, 1, ".", 1);
            }, why);
            ok = ok && callResolved(bus, "SetLinkDefaultRoute", [&](sd_bus_message* m) {
                return sd_bus_message_append(m, "ib", index, 1);
            }, why);
            // The link is kept even when a later call failed, so the `restore` below reverts
            // whatever part resolved already took.
            if (index > 0) resolvedLink_ = index;
            sd_bus_unref(bus);
            if (!ok) {
                restore();
                return fail(failure(EIO, "systemd-resolved refused the tunnel's resolvers: " + why));
            }
            return std::string("systemd-resolved");
        }
    }
    // Reached when resolved is not wanted, not running on the bus, or this process is in another
    // network namespace.
    if (auto r = applyToFile(resolvers); !r) return fail(r.error());
    return options_.file.string();
}

Result<void> TunnelResolver::applyToFile(const std::vector<std::string>& resolvers) {
    // The copy is made once: a second tunnel's resolvers replace the first's, and the end puts back
    // the file from before either.
    if (!std::filesystem::exists(options_.saved)) {
        std::error_code ec;
        std::filesystem::create_directories(options_.saved.parent_path(), ec);
        const auto before = readFile(options_.file);
        std::string copy = before ? std::string(kWasPresent) + *before : std::string(kWasAbsent);
        if (before && before->starts_with(kHeader)) copy.clear();  // ours already, with no copy: nothing to save
        if (!copy.empty() && !writeWhole(options_.saved, copy))
            return fail(failure(errno, "cannot save a copy of " + options_.file.string() + " in " + options_.saved.string()));
    }
    // The header line marks the file as written here; `restoreFile` and a later `applyToFile`
    // recognise it by that prefix.
    std::string text = std::string(kHeader) + "\n";
    for (const auto& r : resolvers) text += "nameserver " + r + "\n";
    if (!writeInPlace(options_.file, text)) return fail(failure(errno, "cannot write " + options_.file.string()));
    fileWritten_ = true;
    return {};
}

// A bus that cannot be reached drops the link without reverting it.
void TunnelResolver::restore() {
    if (resolvedLink_) {
        if (sd_bus* bus = resolvedBus()) {
            std::string why;
            // Failures whose text holds "No such" or "not known" are not logged; any other failure
            // is. The link is forgotten either way.
            if (!callResolved(bus, "RevertLink", [&](sd_bus_message* m) { return sd_bus_message_append(m, "i", *resolvedLink_); }, why) &&
                why.find("No such") == std::string::npos && why.find("not known") == std::string::npos)
                logError("@Tunnel systemd-resolved did not revert the tunnel's link: " + why);
            sd_bus_unref(bus);
        }
        resolvedLink_.reset();
    }
    if (fileWritten_) {
        restoreFile();
        fileWritten_ = false;
    }
}

void TunnelResolver::restoreFile() {
    const auto saved = readFile(options_.saved);
    const auto now = readFile(options_.file);
    // The copy is put back only while the file still starts with the header, so a file someone
    // else rewrote is not overwritten.
    const bool ours = now && now->starts_with(kHeader);
    if (saved && ours) {
        if (saved->starts_with(kWasPresent)) {
            // On failure the copy is kept, so a later `recover` can try again.
            if (!writeInPlace(options_.file, std::string_view(*saved).substr(kWasPresent.size()))) {
                logError("@Tunnel cannot put " + options_.file.string() + " back; its copy stays in " + options_.saved.string());
                return;
            }
        } else if (saved->starts_with(kWasAbsent)) {
            ::unlink(options_.file.c_str());
        }
    } else if (saved && !ours) {
        // The copy is removed here too. The same happens when the copy cannot be read, or starts
        // with neither marker, and then the file is left untouched.
        print("@Tunnel " + options_.file.string() + " was rewritten by someone else meanwhile; it is left as it is");
    }
    ::unlink(options_.saved.c_str());
}

}  // namespace morvex::helper
