/*
 * Maps event numbers to AnalyticsEvent values, adds the standard properties to each event and
 * passes it to an EventTracking, registering launch super properties as soon as a tracker exists.
 * AnalyticsClientTracking forwards every call unchanged to its client, resolved afresh at each
 * call.
 */
#include "state/EventTracker.h"

#include <cmath>

#include "foundation/Analytics.h"
#include "model/BundleInfo.h"
#include "foundation/Log.h"

namespace morvex {

namespace {

// The events whose "time" property is set to the start of the current UTC day.
bool carriesStartOfDay(AnalyticsEvent e) {
    switch (e) {
        case AnalyticsEvent::app_connected:
        case AnalyticsEvent::app_disconnected:
        case AnalyticsEvent::app_utc:
        case AnalyticsEvent::app_connect:
        case AnalyticsEvent::app_utb:
        case AnalyticsEvent::app_ttc:
        case AnalyticsEvent::app_cancelled: return true;
        default: return false;
    }
}

}  // namespace

AnalyticsClientTracking::AnalyticsClientTracking() = default;
// With no client given, the main instance is asked for on every call and never kept.
AnalyticsClient& AnalyticsClientTracking::client() const { return client_ ? *client_ : AnalyticsClient::mainInstance(); }
bool AnalyticsClientTracking::useIPAddressForGeoLocation() const { return client().useIPAddressForGeoLocation(); }
void AnalyticsClientTracking::setUseIPAddressForGeoLocation(bool use) { client().setUseIPAddressForGeoLocation(use); }
void AnalyticsClientTracking::track(const std::string& event, const Dictionary& properties) {
    client().track(event, properties);
}
void AnalyticsClientTracking::identify(const std::string& distinctId, bool usePeople, std::function<void()> completion) {
    client().identify(distinctId, usePeople, std::move(completion));
}
void AnalyticsClientTracking::registerSuperProperties(const Dictionary& properties) {
    client().registerSuperProperties(properties);
}
void AnalyticsClientTracking::time(const std::string& event) { client().time(event); }
void AnalyticsClientTracking::clearSuperProperties() { client().clearSuperProperties(); }
void AnalyticsClientTracking::reset(std::function<void()> completion) { client().reset(std::move(completion)); }

std::optional<AnalyticsEvent> analyticsEvent(int number) {
    // The bound check comes before the cast, so eventName never indexes past kAnalyticsEventNames.
    if (number < 0 || number >= kAnalyticsEventCount) return std::nullopt;
    return static_cast<AnalyticsEvent>(number);
}

EventTracker::EventTracker()
    : EventTracker(std::make_shared<AnalyticsClientTracking>(), AppPreferences(), PreservedPreferences()) {}

EventTracker::EventTracker(std::shared_ptr<EventTracking> mixpanel, AppPreferences appPreference,
                           PreservedPreferences preservedPreference)
    : mixpanel_(std::move(mixpanel)),
      appPreference_(std::move(appPreference)),
      preservedPreference_(std::move(preservedPreference)) {
    // Runs in the constructor so the properties are in place before the first track.
    registerLaunchSuperProperties();
}

void EventTracker::registerLaunchSuperProperties() {
    // Any test group other than GroupB is reported as GroupA.
    const bool groupB = preservedPreference_.userTestGroup() == PreservedPreferences::TestGroup::GroupB;
    mixpanel_->registerSuperProperties({
        {"app_release_code", infoReleaseCode()},
        {"test_group", groupB ? "GroupB" : "GroupA"},
        {"locale", appPreference_.defaults().string(AppPreferences::Key::preferredLanguageCode).value_or("de")},
    });
}

void EventTracker::track(int event, const std::optional<Dictionary>& properties) {
    auto e = analyticsEvent(event);
    if (!e) {
        log::nslog("EventTracker: there is no event " + std::to_string(event));
        return;
    }
    track(*e, properties);
}

void EventTracker::track(AnalyticsEvent event, const std::optional<Dictionary>& properties) {
    // A copy, so the caller's dictionary is never changed.
    Dictionary p = properties.value_or(Dictionary{});
    if (carriesStartOfDay(event)) {
        // The start of the current day in UTC, as seconds since 1970.
        const double now = Date::now().secondsSince1970;
        // E.g. now = 90000 gives floor(1.04...) * 86400 = 86400; this replaces any "time" the
        // caller passed.
        p["time"] = std::floor(now / 86400.0) * 86400.0;
    }
    if (event == AnalyticsEvent::app_install) {
        // The stored install time, or now when none is stored.
        p["time"] = appPreference_.appInstallTime().value_or(Date::now());
    }
    // Read from the standard defaults, not through appPreference_.
    const auto address = UserDefaults::standard().string(AppPreferences::Key::publicIpAddress).value_or("");
    if (!address.empty()) p["ip"] = address;
    // IP geolocation is on only when no address is known; it is set before each event because the
    // flag stays on the client.
    mixpanel_->setUseIPAddressForGeoLocation(address.empty());
    mixpanel_->track(std::string(eventName(event)), p);
}

void EventTracker::identify(const std::string& distinctId, const std::string& username, bool isGroupB) {
    // usePeople is always true and no completion is given; the "test_group" registered here
    // replaces the launch value.
    mixpanel_->identify(distinctId, true, {});
    mixpanel_->registerSuperProperties({{"username", username}, {"test_group", isGroupB ? "GroupB" : "GroupA"}});
}

}  // namespace morvex
