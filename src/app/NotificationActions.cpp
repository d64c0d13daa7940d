/*
 * Routes notification clicks: the main window always comes up, and a page field that parses wholly
 * as an integer known to mainTabFromRaw asks for that tab.
 */
#include "app/NotificationActions.h"

#include <charconv>

#include "app/StatusMenu.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "viewmodels/MainTab.h"

namespace morvex {

void openPagesFromNotifications(appkit::UserNotificationCenter& centre) {
    centre.setActionHandler([](const appkit::NotificationRequest& request) {
        showMainWindow();
        std::int64_t raw = -1;
        const auto& page = request.page;
        const auto [end, error] = std::from_chars(page.data(), page.data() + page.size(), raw);
        // The whole page string must parse as one integer, so "3" can map to a tab, while "" or
        // "3a" leaves the window on its current page.
        const auto tab = error == std::errc() && end == page.data() + page.size() ? mainTabFromRaw(raw) : std::nullopt;
        log::print("[Application] notification \"" + request.identifier + "\" clicked");
        if (tab) NotificationCenter::defaultCenter().post(kAppShowControllerNotification, *tab);
    });
}

}  // namespace morvex
