// The resolver file while a tunnel runs: the tunnel's resolvers alone, and the file from before
// back at the end, after a helper that died (at its next start), and never over a file someone
// else rewrote meanwhile. On files of the test's own (systemd-resolved is never asked here).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HelperTestSupport.h"
#include "helpertool/TunnelResolver.h"

namespace morvex::helper {
namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TunnelResolverTest : public ::testing::Test {
protected:
    TunnelResolver::Options options() const {
        TunnelResolver::Options o;
        o.file = dir_.path() / "resolv.conf";
        o.saved = dir_.path() / "state" / "resolv.conf.saved";
        o.useResolved = false;
        return o;
    }
    void writeHome() { std::ofstream(options().file) << kHome; }
    // A helper that sets the tunnel's resolvers and dies before its restore: a process that ends
    // without running anything of its own after.
    bool applyAndDie() const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            TunnelResolver resolver(options());
            ::_exit(resolver.apply("mvwg0a0b0c", {"10.8.255.53"}) ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static constexpr const char* kHome = "# the router\nnameserver 198.51.100.129\nsearch home.example\n";
    test::TempDir dir_;
};

TEST_F(TunnelResolverTest, TheTunnelsResolversReplaceTheFileInPlaceAndTheOldOneComesBackAtTheEnd) {
    writeHome();
    struct stat before{};
    ASSERT_EQ(::stat(options().file.c_str(), &before), 0);
    {
        TunnelResolver resolver(options());
        const auto how = resolver.apply("mvwg0a0b0c", {"10.8.255.53", "10.8.255.54"});
        ASSERT_TRUE(how) << how.error().message;
        EXPECT_EQ(*how, options().file.string());
        EXPECT_EQ(read(options().file), std::string(TunnelResolver::kHeader) + "\nnameserver 10.8.255.53\nnameserver 10.8.255.54\n");
        // Written in place: the same file (a bind mount or a link would stay what it is).
        struct stat during{};
        ASSERT_EQ(::stat(options().file.c_str(), &during), 0);
        EXPECT_EQ(during.st_ino, before.st_ino);
        // A second tunnel's resolvers replace the first's; the copy stays the file from before.
        ASSERT_TRUE(resolver.apply("mvov0a0b0c", {"10.8.1.1"}));
        EXPECT_EQ(read(options().saved), std::string("present\n") + kHome);
        resolver.restore();
        EXPECT_EQ(read(options().file), kHome);
        EXPECT_FALSE(std::filesystem::exists(options().saved));
        resolver.restore();  // twice is nothing
        EXPECT_EQ(read(options().file), kHome);
    }
    // Nothing but addresses is written.
    TunnelResolver resolver(options());
    EXPECT_FALSE(resolver.apply("mvwg0a0b0c", {"10.8.255.53\nsearch evil.example"}));
    EXPECT_FALSE(resolver.apply("mvwg0a0b0c", {}));
    EXPECT_EQ(read(options().file), kHome);
}

TEST_F(TunnelResolverTest, AHelperThatDiedHasTheFileBackAtItsNextStartUnlessSomeoneRewroteIt) {
    writeHome();
    ASSERT_TRUE(applyAndDie());
    EXPECT_NE(read(options().file), kHome);
    TunnelResolver next(options());
    next.recover();
    EXPECT_EQ(read(options().file), kHome);
    EXPECT_FALSE(std::filesystem::exists(options().saved));

    // Rewritten by someone else meanwhile (a network manager): theirs stays, the copy goes.
    ASSERT_TRUE(applyAndDie());
    std::ofstream(options().file) << "nameserver 192.0.2.53\n";
    TunnelResolver later(options());
    later.recover();
    EXPECT_EQ(read(options().file), "nameserver 192.0.2.53\n");
    EXPECT_FALSE(std::filesystem::exists(options().saved));

    // A machine without a resolver file has none again after the tunnel.
    std::filesystem::remove(options().file);
    {
        TunnelResolver resolver(options());
        ASSERT_TRUE(resolver.apply("mvwg0a0b0c", {"10.8.255.53"}));
    }
    EXPECT_FALSE(std::filesystem::exists(options().file));
}

}  // namespace
}  // namespace morvex::helper
