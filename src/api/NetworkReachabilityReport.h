#pragma once
// "NetworkReachabilityChangedNotification": the API client's report that the network went away or
// came back ({"reachable": Bool}). The report is one type, posted and read only through this
// header, so the poster and every reader agree on it at compile time: a reader never guesses the
// object's shape, and a post in another shape is not a report (`in` answers null). Its readers: the
// connection panel, the country list, the update download, the app settings.
#include <string_view>

#include "foundation/NotificationCenter.h"

namespace morvex {

inline constexpr std::string_view kNetworkReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

struct NetworkReachabilityReport {
    bool reachable = false;

    // Posts the report on the calling thread (observers that touch screens hop to the main thread).
    static void post(bool reachable, NotificationCenter& centre = NotificationCenter::defaultCenter()) {
        centre.post(kNetworkReachabilityChangedNotification, NetworkReachabilityReport{reachable});
    }
    // The report a notification carries, or null when its object is anything else.
    static const NetworkReachabilityReport* in(const Notification& notification) {
        return notification.objectAs<NetworkReachabilityReport>();
    }
};

}  // namespace morvex
