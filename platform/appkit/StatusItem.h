#pragma once
// The application's item in the desktop's status area (a StatusNotifierItem where the session
// offers a status-notifier host, else the tray of the X11 desktop). Menu entries are data: the
// caller hands the items each time a menu is shown and hears back which one was chosen.
//
// Without a status area (isAvailable() false: a plain session, the offscreen platform) the item
// exists but shows nothing; the application must then keep its window reachable by other means.
//
// Threads: main thread.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSystemTrayIcon;

namespace morvex::appkit {

struct MenuItem {
    std::string title;
    std::string keyEquivalent;  // shown as a shortcut hint ("q" → Ctrl+Q); empty for none
    bool enabled = true;
    bool separator = false;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

class StatusItem : public QObject {
    Q_OBJECT
public:
    // True when the session shows status items.
    static bool isAvailable();
    // Whether a menu of the item's own (popUpMenu) opens at the item. Not on Wayland: a client
    // places no popup beside another client's icon, so its menu would open as a window of its
    // own; there the only menu shown at the item is the one the status area's host draws (the
    // secondary click's). Qt's status-notifier item says it is no menu (ItemIsMenu false), so a
    // host sends the primary click to the application (Activate) rather than opening that menu.
    static bool ownMenusOpenAtTheItem();

    StatusItem();
    ~StatusItem() override;

    // A named image of the main bundle.
    void setImage(std::string_view name);
    const std::string& imageName() const { return imageName_; }
    void setToolTip(std::string_view text);
    void setVisible(bool visible);
    bool isVisible() const;

    // A primary (left) click on the item.
    void setClickHandler(std::function<void()> handler) { onClick_ = std::move(handler); }
    // The secondary-click menu: items computed by `provider`; `chosen` hears the index. The menu
    // holds the items from the start, because a status-area host reads the menu's layout over the
    // bus before (or without) telling the item it opens it: call refreshMenu() whenever what the
    // provider answers may have changed. The menu is redone only when the items differ, so an
    // unchanged menu keeps its entries (and the host the identifiers it holds for them).
    void setMenuProvider(std::function<std::vector<MenuItem>()> provider, std::function<void(std::size_t)> chosen);
    void refreshMenu();

    // Shows a menu of the items at the item (for a click handler); `closed` runs when it goes,
    // after `chosen` when an item was chosen.
    void popUpMenu(const std::vector<MenuItem>& items, std::function<void(std::size_t)> chosen,
                   std::function<void()> closed = {});

    // The menu shown by popUpMenu while it is open (tests choose from it).
    QMenu* openMenu() const { return openMenu_; }
    // The secondary-click menu; it is filled from the provider each time it is about to show.
    QMenu* contextMenu() const { return contextMenu_.get(); }
    void click() { if (onClick_) onClick_(); }

private:
    static void fill(QMenu& menu, const std::vector<MenuItem>& items, std::function<void(std::size_t)> chosen);

    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> contextMenu_;
    QPointer<QMenu> openMenu_;
    std::string imageName_;
    std::function<void()> onClick_;
    std::function<std::vector<MenuItem>()> provider_;
    std::vector<MenuItem> menuItems_;  // what the secondary-click menu holds
    std::function<void(std::size_t)> providerChosen_;
};

}  // namespace morvex::appkit
