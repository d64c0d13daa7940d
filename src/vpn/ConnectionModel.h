#pragma once
// The small engine-side records that other screens hold: the dashboard's post-connection feedback
// prompt and the connection details' port-forwarding model. (The redial countdown's model is the
// view models' AutoDialModel.)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/EventTracker.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"

namespace morvex {

struct ConnectionModel {
    // The prompt under the dashboard after a connection: first whether the user achieved what they
    // wanted ("DO"), then, once they said so, a rating.
    struct Feedback {
        enum class FeedbackType { DO, Rating };

        FeedbackType type = FeedbackType::DO;
        // What the prompt area shows when no question is due.
        std::string greetings;

        // "DO" and "rating"; building from text takes exactly these (case counts).
        static std::string_view rawValue(FeedbackType type);
        static std::optional<FeedbackType> feedbackTypeFromRaw(std::string_view raw);
        // The prompt's localized text.
        static std::string text(FeedbackType type);

        // The prompt due for the signed-in user: Rating once "desiredOutcomeAchieved" is set, else
        // DO; the localized greeting.
        static Feedback make(const PreservedPreferences& preferences);
    };
};

// What the connection details' port-forwarding area holds.
struct PortForwardingModel {
    PortForwardingModel();
    PortForwardingModel(User user, EventTracker eventTracker);

    User user;
    EventTracker eventTracker;
    std::optional<std::string> status;
    std::int64_t requestCount = 1;
};

}  // namespace morvex
