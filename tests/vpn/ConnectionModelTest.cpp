// The post-connection prompt's record.
#include "EngineTestSupport.h"

#include "vpn/ConnectionModel.h"

namespace morvex::test {
namespace {

using FeedbackType = ConnectionModel::Feedback::FeedbackType;

// Parsing is exact: a change of case, a trailing space or an empty string gives no type, so only
// "DO" and "rating" produce one.
TEST(FeedbackTypeTest, BuildsFromExactlyItsTwoRawTexts) {
    const std::vector<std::pair<std::string, std::optional<FeedbackType>>> cases{
        {"DO", FeedbackType::DO}, {"rating", FeedbackType::Rating}, {"Rating", std::nullopt},
        {"do", std::nullopt},     {"", std::nullopt},               {"rating ", std::nullopt}};
    for (const auto& [raw, expected] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(ConnectionModel::Feedback::feedbackTypeFromRaw(raw), expected);
        // For each text that parses, rawValue must give back the same text, so the two mappings
        // have to be changed together.
        if (expected) {
            EXPECT_EQ(ConnectionModel::Feedback::rawValue(*expected), raw);
        }
    }
}

class FeedbackPromptTest : public TempConfigTest {};

TEST_F(FeedbackPromptTest, AsksForTheOutcomeFirstAndForARatingOnceItWasAchieved) {
    PreservedPreferences prefs;
    // With the desired-outcome flag unset in the preferences, make picks the outcome question; the
    // greetings text does not depend on the type.
    auto prompt = ConnectionModel::Feedback::make(prefs);
    EXPECT_EQ(prompt.type, FeedbackType::DO);
    EXPECT_EQ(ConnectionModel::Feedback::text(prompt.type), localized("connection.feedback.text.desired.outcome"));
    EXPECT_EQ(prompt.greetings, localized("connection.rating.greetings.message"));

    // Once the outcome is marked as achieved, make picks the rating prompt instead.
    prefs.setDesiredOutcomeAchieved(true);
    prompt = ConnectionModel::Feedback::make(prefs);
    EXPECT_EQ(prompt.type, FeedbackType::Rating);
    EXPECT_EQ(ConnectionModel::Feedback::text(prompt.type), localized("connection.feedback.text.rating"));
    // Both types share one text lookup, so the two keys must stay distinct.
    EXPECT_NE(ConnectionModel::Feedback::text(FeedbackType::DO), ConnectionModel::Feedback::text(FeedbackType::Rating));
}

}  // namespace
}  // namespace morvex::test
