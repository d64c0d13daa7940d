// The SDK's last connection request on disk: what stands under its name instead of the file (a FIFO,
// a device, a file past the bound, a link) is refused at once and moved aside, and the next request
// is kept; copies a kill left while the file was replaced go at the first read.
#include <gtest/gtest.h>

#include <fstream>

#include "zevu/internal/LastRequest.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

namespace {

using namespace zevu;
using namespace zevu::detail;

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LastRequestTest : public morvex::test::TempConfigTest {
protected:
    static ZevuProperties request() { return ZevuProperties::initWithProtocol(std::nullopt, {7}); }
};

TEST_F(LastRequestTest, AFileThatIsNoRequestIsRefusedAtOnceMovedAsideAndTheNextRequestKept) {
    namespace test = morvex::test;
    const auto file = lastRequestFile();
    for (test::UnfitFile kind : test::kUnfitFiles) {
        SCOPED_TRACE(test::nameOf(kind));
        if (kind == test::UnfitFile::link) {
            ASSERT_TRUE(storeLastRequest(request()));
        }
        if (!test::makeUnfitFile(file, kind, kMaxLastRequestFileSize)) {
            ASSERT_EQ(kind, test::UnfitFile::deviceNode) << "only a device node may be out of reach";
            continue;  // no root here
        }
        const std::string target = kind == test::UnfitFile::link ? textOf(test::linkTarget(file)) : "";
        std::optional<ZevuProperties> read = request();
        ASSERT_TRUE(test::endsWithoutWaiting([&] { read = loadLastRequest(); }, file)) << "the read waited on the file";
        EXPECT_FALSE(read) << "nothing read from it";
        const auto aside = test::filesNamed(file.parent_path(), "last-request.json.damaged-");
        EXPECT_EQ(aside.size(), 1u) << "moved aside, not replaced";
        ASSERT_TRUE(storeLastRequest(request()));
        ASSERT_TRUE(loadLastRequest());
        EXPECT_EQ(loadLastRequest()->tags(), std::vector<int>{7});
        if (kind == test::UnfitFile::link) {
            EXPECT_EQ(textOf(test::linkTarget(file)), target) << "the link's file is left as it was";
            std::filesystem::remove(test::linkTarget(file));
        }
        for (const auto& name : aside) std::filesystem::remove(file.parent_path() / name);
        removeLastRequest();
    }
}

TEST_F(LastRequestTest, CopiesAKillLeftWhileTheRequestWasReplacedGoAtTheFirstRead) {
    ASSERT_TRUE(storeLastRequest(request()));
    const auto file = lastRequestFile();
    morvex::test::leaveUnfinishedWrites(file, textOf(file));
    EXPECT_TRUE(loadLastRequest());
    EXPECT_EQ(morvex::test::filesNamed(file.parent_path(), "last-request.json.tmp."),
              std::vector<std::string>{std::string("last-request.json") + morvex::test::kNotALeftover});
}

}  // namespace
