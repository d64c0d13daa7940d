/*
 * Opens web links through a given opener and, when that fails, logs the address and shows a notice
 * that blocks nothing, with the query and user info trimmed from the address.
 */
#include "app/LinkOpener.h"

#include <QApplication>
#include <QUrl>

#include "alerts/Alert.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "ui/kit/NoticeView.h"

namespace morvex {

std::string shownLinkAddress(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.isValid() || parsed.host().isEmpty()) return url;
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString().toStdString();
}

namespace {

appkit::Window* linkNoticeWindow() {
    // The active window is used only if it is an appkit window and visible; otherwise the
    // application's first window is used.
    if (auto* active = qobject_cast<appkit::Window*>(QApplication::activeWindow()); active && active->isVisible())
        return active;
    return appkit::Application::shared().firstWindow();
}

}  // namespace

std::function<void(const std::string&)> browserLinkOpener(std::function<bool(const std::string&)> open) {
    return [open = std::move(open)](const std::string& url) {
        // A null opener counts as a failure, the same as one that returns false.
        if (open && open(url)) return;
        const std::string address = shownLinkAddress(url);
        log::print("[Links] no browser opened " + address);
        // A notice in the window the click came from (else the main window) that blocks nothing.
        showNotice(linkNoticeWindow(), localized("link.not.opened.title"),
                   Alert::filledFormat(localized("link.not.opened.message %@"), address));
    };
}

}  // namespace morvex
