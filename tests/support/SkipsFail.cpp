#include "support/SkipsFail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace morvex::test {
namespace {

class SkipsFail : public ::testing::EmptyTestEventListener {
public:
    // (gtest holds its lock while it reports a part's result: the failure is added once the case ends.)
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        const std::string why = result.message();
        if (::geteuid() != 0 && why.find("root") != std::string::npos) return;
        skipped_ = why;
    }
    // Called before gtest's own printer ends the case, so the case is reported as failed.
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!skipped_) return;
        ADD_FAILURE() << "skipped, which no case may (a case makes what it needs; only root is beyond it): "
                      << *skipped_;
        skipped_.reset();
    }

private:
    std::optional<std::string> skipped_;
};

}  // namespace

void failSkippedCases() { ::testing::UnitTest::GetInstance()->listeners().Append(new SkipsFail); }

}  // namespace morvex::test
