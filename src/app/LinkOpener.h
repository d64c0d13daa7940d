#pragma once
// The application's way to web pages: the browser, through the desktop. A page that no browser
// opens (none is installed, or none is set up to take web addresses) is not a silent click: the
// window in front says so in a notice that blocks nothing (`NoticeView`), with the page's address
// (without its query) to open elsewhere.
//
// Threads: main thread.
#include <functional>
#include <string>

namespace morvex {

// An `AlertServices::openURL` over `open`, which answers whether a browser took the address.
std::function<void(const std::string& url)> browserLinkOpener(std::function<bool(const std::string& url)> open);

// The address as the notice shows it: scheme, host and path.
std::string shownLinkAddress(const std::string& url);

}  // namespace morvex
