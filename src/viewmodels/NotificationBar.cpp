/*
 * Turns posts on a notification centre into the bar's observable state and sends presses back to
 * the notice's delegate. The constructor registers one handler for both the show and the hide
 * name. That handler runs `received` on the main queue, calling it directly when already there and
 * queueing it otherwise. `received` picks hide, show or the sign-in service's notice from the
 * post. `show` copies the notice into `showing_` and fills the observables with shortened texts.
 * `hide` clears both the observables and `showing_`. `buttonClicked` clears only the observables,
 * so the notice stays readable after a press.
 */
#include "viewmodels/NotificationBar.h"

#include "foundation/Dispatch.h"
#include "session/UserAuthentication.h"

namespace morvex {

std::array<double, 4> NotificationBarTypes::fillColor(Color color) {
    switch (color) {
    case Color::Red:
        return {0.98, 0.41, 0.38, 1.0};
    case Color::Yellow:
        return {0.1, 0.94, 0.8, 1.0};
    case Color::Green:
        return {0.4, 0.82, 0.6, 1.0};
    }
    return {0.98, 0.41, 0.38, 1.0};
}

std::array<double, 4> NotificationBarTypes::titleColor() { return {0.263, 0.133, 0.375, 1.0}; }

namespace {
// At most `bytes` of the UTF-8 text, cut before a character, never inside one.
std::string prefix(const std::string& text, std::size_t bytes) {
    // A text that already fits is returned whole, so a limit of 8 KiB leaves every shorter notice
    // untouched.
    if (text.size() <= bytes) return text;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}
std::optional<std::string> prefix(const std::optional<std::string>& text, std::size_t bytes) {
    return text ? std::optional(prefix(*text, bytes)) : std::nullopt;
}
}  // namespace

NotificationBarModel::NotificationBarModel(NotificationCenter& centre) {
    // The handler is wrapped by `lifetime_`'s guard before being captured, and both the direct
    // call and the queued one go through that wrapped copy.
    auto receive = lifetime_.guard([this](const morvex::Notification& posted) { received(posted); });
    auto onMain = [receive](const morvex::Notification& posted) mutable {
        if (DispatchQueue::main().isCurrent()) {
            receive(posted);
            return;
        }
        // Captures the post by value, because the caller's reference does not outlive this call.
        DispatchQueue::main().async([receive, posted]() mutable { receive(posted); });
    };
    showToken_ = centre.addObserver(ShowNotificationBarNotification, onMain);
    hideToken_ = centre.addObserver(HideNotificationBarNotification, onMain);
}

void NotificationBarModel::received(const morvex::Notification& posted) {
    // The hide name is checked first, so a hide post's object, if any, is never read.
    if (posted.name == HideNotificationBarNotification) {
        hide();
    } else if (const auto* notice = posted.objectAs<Notification>()) {
        show(*notice);
    } else if (const auto* migration = posted.objectAs<InAppNotice>()) {
        // The sign-in service's notice: green, closeable, no buttons.
        Notification notice;
        notice.id = migration->identifier;
        notice.title = migration->title;
        notice.message = migration->message;
        notice.color = Color::Green;
        show(notice);
    }
}

void NotificationBarModel::show(const Notification& notification) {
    showing_ = notification;
    // What the bar can show of each text, taken at once: a notice of a megabyte is not copied on.
    const std::string rest = prefix(notification.message, kMaxTextBytes);
    // For title "No internet" and message "Check the cable", rest is " Check the cable". For the
    // expired notice the blank is left out.
    message = Text{prefix(notification.title, kMaxTextBytes), notification.isFromExpire ? rest : " " + rest};
    auto titleOrNone = [](const std::optional<std::string>& title) {
        // An empty button title becomes nothing, the same as no title, so the view has one case to
        // hide a button.
        return title && !title->empty() ? prefix(title, kMaxTextBytes) : std::nullopt;
    };
    primaryButtonTitle = titleOrNone(notification.primaryButtonTitle);
    secondaryButtonTitle = titleOrNone(notification.secondaryButtonTitle);
    color = notification.color;
    closeable = notification.closeable;
    isFromExpire = notification.isFromExpire;
    hidden = false;
}

void NotificationBarModel::clearTexts() {
    message = std::nullopt;
    primaryButtonTitle = std::nullopt;
    secondaryButtonTitle = std::nullopt;
    hidden = true;
}

void NotificationBarModel::hide() {
    clearTexts();
    showing_.reset();
}

void NotificationBarModel::buttonClicked(NotificationBarAction action) {
    if (showing_) {
        // A copy: the delegate may post another notice while it is told.
        const Notification notice = *showing_;
        if (auto delegate = notice.delegate.lock()) delegate->notificationBarButtonClicked(action, notice);
    }
    // Only the texts go. `showing_` stays set, and with no notice on display a press just hides
    // the bar.
    clearTexts();
}

}  // namespace morvex
