/*
 * Wraps a Qt tray icon as the application's status item and builds its menus from MenuItem data.
 * The secondary-click menu persists and is refilled from the provider only when its items change,
 * while popUpMenu builds a throwaway menu that deletes itself on close. Both go through fill,
 * where an entry's position becomes the index passed to chosen.
 */
#include "appkit/StatusItem.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

#include "appkit/Images.h"

namespace morvex::appkit {

bool StatusItem::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool StatusItem::ownMenusOpenAtTheItem() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

StatusItem::StatusItem() : tray_(std::make_unique<QSystemTrayIcon>()), contextMenu_(std::make_unique<QMenu>()) {
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only the primary click reaches the click handler; other activation reasons are ignored
        // here.
        if (reason == QSystemTrayIcon::Trigger) click();
    });
    // A host that does announce the opening gets the latest items, should a change have gone
    // unannounced.
    connect(contextMenu_.get(), &QMenu::aboutToShow, this, [this] { refreshMenu(); });
}

StatusItem::~StatusItem() {
    // The pop-up menu has no parent; the QPointer is null once it has closed and deleted itself.
    if (openMenu_) openMenu_->deleteLater();
}

void StatusItem::setImage(std::string_view name) {
    imageName_ = std::string(name);
    tray_->setIcon(appkit::imageNamed(name));
}

void StatusItem::setToolTip(std::string_view text) {
    tray_->setToolTip(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void StatusItem::setVisible(bool visible) { tray_->setVisible(visible && isAvailable()); }

bool StatusItem::isVisible() const { return tray_->isVisible(); }

void StatusItem::setMenuProvider(std::function<std::vector<MenuItem>()> provider, std::function<void(std::size_t)> chosen) {
    provider_ = std::move(provider);
    providerChosen_ = std::move(chosen);
    // Forgetting the held items forces a rebuild even when the new provider answers equal items,
    // so no action keeps calling the previous chosen callback it captured.
    menuItems_.clear();
    contextMenu_->clear();
    refreshMenu();
    tray_->setContextMenu(provider_ ? contextMenu_.get() : nullptr);
}

void StatusItem::refreshMenu() {
    std::vector<MenuItem> items = provider_ ? provider_() : std::vector<MenuItem>{};
    // Equal items (same fields, same order) keep the existing actions.
    if (items == menuItems_) return;
    contextMenu_->clear();
    fill(*contextMenu_, items, providerChosen_);
    menuItems_ = std::move(items);
}

void StatusItem::fill(QMenu& menu, const std::vector<MenuItem>& items, std::function<void(std::size_t)> chosen) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(item.title));
        action->setEnabled(item.enabled);
        if (!item.keyEquivalent.empty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(item.keyEquivalent).toUpper()));
        // Separators take an index too: for a separator followed by "Quit", choosing Quit reports
        // 1.
        QObject::connect(action, &QAction::triggered, &menu, [chosen, i] {
            if (chosen) chosen(i);
        });
    }
}

void StatusItem::popUpMenu(const std::vector<MenuItem>& items, std::function<void(std::size_t)> chosen,
                           std::function<void()> closed) {
    // Closing the previous pop-up deletes it (WA_DeleteOnClose), so only one is open at a time.
    if (openMenu_) openMenu_->close();
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fill(*menu, items, std::move(chosen));
    connect(menu, &QMenu::aboutToHide, this, [closed] {
        // Queued, so closed runs after the click's triggered signal and thus after chosen.
        if (closed) QMetaObject::invokeMethod(qApp, closed, Qt::QueuedConnection);
    });
    openMenu_ = menu;
    const QRect area = tray_->geometry();
    // With no known icon geometry the menu opens at the pointer.
    menu->popup(area.isValid() ? area.bottomLeft() : QCursor::pos());
}

}  // namespace morvex::appkit
