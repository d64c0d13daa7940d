#include "app/LinkOpener.h"

#include <QApplication>
#include <QUrl>

#include "alerts/Alert.h"
#include "appkit/Window.h"
#include "foundation/Log.h"
#include "ui/kit/QtAlertPresenter.h"

namespace morvex {

std::string shownLinkAddress(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.isValid() || parsed.host().isEmpty()) return url;
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString().toStdString();
}

std::function<void(const std::string&)> browserLinkOpener(std::function<bool(const std::string&)> open) {
    return [open = std::move(open)](const std::string& url) {
        if (open && open(url)) return;
        log::print("[Links] no browser opened " + shownLinkAddress(url));
        // On the window the click came from when it is one of ours, else on the main window.
        std::shared_ptr<AlertWindow> window;
        if (auto* active = qobject_cast<appkit::Window*>(QApplication::activeWindow()))
            window = QtAlertPresenter::alertWindow(active);
        Alert().showLinkNotOpened(shownLinkAddress(url), std::move(window));
    };
}

}  // namespace morvex
