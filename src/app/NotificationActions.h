#pragma once
// A click on one of the application's desktop notifications brings the main window up on the page
// the notification is about (its request's page: a MainTab's number), as the status menu's "Open"
// does, and then asks the tab bar for that page.
#include "appkit/UserNotifications.h"

namespace morvex {

void openPagesFromNotifications(appkit::UserNotificationCenter& centre);

}  // namespace morvex
