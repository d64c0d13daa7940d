/*
 * Maps each feedback type to its raw word and localized text through one table, builds the
 * dashboard prompt from the stored preferences, and gives the port-forwarding model its
 * constructors.
 */
#include "vpn/ConnectionModel.h"

#include "alerts/Alert.h"
#include "foundation/Bundle.h"
#include "model/EnumTable.h"

namespace morvex {

namespace {

using FeedbackType = ConnectionModel::Feedback::FeedbackType;

struct FeedbackRow {
    FeedbackType value;
    std::string_view raw;
    std::string_view textKey;
};

// Rows must stay in enumerator order, because rowOf indexes this array by the enum's value: DO at
// 0, then Rating at 1.
constexpr FeedbackRow kFeedbackTypes[] = {
    {FeedbackType::DO, "DO", "connection.feedback.text.desired.outcome"},
    {FeedbackType::Rating, "rating", "connection.feedback.text.rating"},
};

const FeedbackRow& rowOf(FeedbackType type) { return kFeedbackTypes[static_cast<std::size_t>(type)]; }

}  // namespace

std::string_view ConnectionModel::Feedback::rawValue(FeedbackType type) { return rowOf(type).raw; }

// Scans the table with an exact comparison, so "do" or "Rating" match nothing and give nullopt.
std::optional<FeedbackType> ConnectionModel::Feedback::feedbackTypeFromRaw(std::string_view raw) {
    for (const auto& row : kFeedbackTypes)
        if (row.raw == raw) return row.value;
    return std::nullopt;
}

std::string ConnectionModel::Feedback::text(FeedbackType type) { return localized(rowOf(type).textKey); }

ConnectionModel::Feedback ConnectionModel::Feedback::make(const PreservedPreferences& preferences) {
    return {preferences.desiredOutcomeAchieved() ? FeedbackType::Rating : FeedbackType::DO,
            localized("connection.rating.greetings.message")};
}

// Delegates to the two-argument constructor with a freshly built User and EventTracker.
PortForwardingModel::PortForwardingModel() : PortForwardingModel(User(), EventTracker()) {}

PortForwardingModel::PortForwardingModel(User user_, EventTracker eventTracker_)
    : user(std::move(user_)), eventTracker(std::move(eventTracker_)) {}

}  // namespace morvex
