// The status menu as the desktop's panel sees it: on this test's private session bus a
// status-notifier watcher stand-in plays the panel, the item registers with it, and the test
// clicks the item over the bus as the panel would. The platform must offer status items over the
// bus (xcb): on another platform the case runs itself again on an X server of its own.
#include <QAction>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QMenu>
#include <gtest/gtest.h>
#include <optional>

#include "alerts/AlertTestSupport.h"
#include "app/StatusMenu.h"
#include "foundation/Bundle.h"
#include "support/FakeDesktopServices.h"
#include "support/RunsHere.h"
#include "flows/MorvexVPNService.h"

namespace morvex {
namespace {

// What a host hears: dbusmenu's LayoutUpdated signal carries the layout's new revision (a host
// holding an older one reads the layout again).
class LayoutUpdates : public QObject {
    Q_OBJECT
public:
    std::vector<uint> revisions;
public slots:
    void layoutUpdated(uint revision, int /*parent*/) { revisions.push_back(revision); }
};

class StatusMenuOnBusTest : public test::AlertTest {
protected:
    void SetUp() override {
        AlertTest::SetUp();
        if (!(here = test::runsHere(test::Needs::XServer))) return;
        // Before anything asks whether the session shows status items: the platform asks once.
        watcher = std::make_unique<test::FakeStatusNotifierWatcher>();
        ASSERT_TRUE(watcher->available()) << "the watcher's name is taken on this bus";
        ASSERT_TRUE(appkit::StatusItem::isAvailable()) << "the X server's session shows no status items over the bus";
    }
    void TearDown() override {
        menu.reset();
        watcher.reset();
        AlertTest::TearDown();
    }
    // What the panel sends to the item when it is clicked; the call ends once the item has handled it.
    QDBusPendingCall panelCalls(const QString& method) {
        QDBusMessage call = QDBusMessage::createMethodCall(itemService, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"), method);
        call.setArguments({0, 0});
        return QDBusConnection::sessionBus().asyncCall(call);
    }

    // The item's menu as a host reads it over the bus (dbusmenu's GetLayout): its revision and
    // the labels of its entries (separators have none).
    struct Layout {
        QString path;  // the menu's object path
        uint revision = 0;
        QStringList labels;
    };
    std::optional<Layout> hostReadsMenu() {
        QDBusMessage get = QDBusMessage::createMethodCall(itemService, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        QDBusPendingCall path = QDBusConnection::sessionBus().asyncCall(get);
        if (!test::waitUntil([&] { return path.isFinished(); }) || path.isError()) return std::nullopt;
        const auto menuPath = path.reply().arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>();
        QDBusMessage call = QDBusMessage::createMethodCall(itemService, menuPath.path(), QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        call.setArguments({0, -1, QStringList()});
        QDBusPendingCall answer = QDBusConnection::sessionBus().asyncCall(call);
        if (!test::waitUntil([&] { return answer.isFinished(); }) || answer.isError()) return std::nullopt;
        Layout layout;
        layout.path = menuPath.path();
        layout.revision = answer.reply().arguments().at(0).toUInt();
        const auto root = answer.reply().arguments().at(1).value<QDBusArgument>();
        int id = 0;
        QVariantMap properties;
        QVariantList children;
        root.beginStructure();
        root >> id >> properties >> children;
        root.endStructure();
        for (const QVariant& child : children) {
            const auto entry = child.value<QDBusArgument>();
            QVariantList none;
            entry.beginStructure();
            entry >> id >> properties >> none;
            entry.endStructure();
            if (properties.contains(QStringLiteral("label"))) layout.labels << properties.value(QStringLiteral("label")).toString();
        }
        return layout;
    }

    appkit::Application app;
    std::unique_ptr<test::FakeStatusNotifierWatcher> watcher;
    std::unique_ptr<StatusMenu> menu;
    QString itemService;
    bool here = false;  // this process is on an X server; otherwise a child ran the case
};

TEST_F(StatusMenuOnBusTest, ThePanelsClickOpensTheClickMenuNotTheApplicationMenu) {
    if (!here) return;
    StatusMenu::Hooks hooks;
    hooks.connect = [](const ConnectRequest&, ConnectErrorHandler) {};
    hooks.fetchRecommended = [] {};
    hooks.accountStatusCheck = [] { return false; };
    menu = std::make_unique<StatusMenu>(AppPreferences(), MorvexVPNService::makeZevu(), hooks);
    ASSERT_TRUE(test::waitUntil([&] { return !watcher->items().isEmpty(); })) << "the item never registered with the watcher";
    itemService = watcher->items().front();

    QDBusPendingCall secondary = panelCalls(QStringLiteral("ContextMenu"));
    ASSERT_TRUE(test::waitUntil([&] { return secondary.isFinished(); }));
    test::drain();
    EXPECT_EQ(menu->statusItem().openMenu(), nullptr) << "a secondary click shows the application menu, never the click menu";

    vpn->status = 2;
    panelCalls(QStringLiteral("Activate"));
    ASSERT_TRUE(test::waitUntil([&] { return menu->statusItem().openMenu() != nullptr; })) << "a primary click opens the menu";
    QMenu* open = menu->statusItem().openMenu();
    ASSERT_EQ(open->actions().size(), 3);
    EXPECT_EQ(open->actions()[0]->text().toStdString(), localized("status.menu.disconnect"));
    open->actions()[0]->trigger();
    open->close();
    EXPECT_EQ(vpn->calls, std::vector<std::string>{"cancelVPN"});

    // After the menu has closed, the next click opens it again.
    ASSERT_TRUE(test::waitUntil([&] { return menu->statusItem().openMenu() == nullptr; }));
    panelCalls(QStringLiteral("Activate"));
    EXPECT_TRUE(test::waitUntil([&] { return menu->statusItem().openMenu() != nullptr; }));
    if (QMenu* again = menu->statusItem().openMenu()) again->close();
}

// A host reads the menu's layout when it likes, often without announcing the opening first: the
// layout holds the entries from the start, and a change of them shows in a new revision.
TEST_F(StatusMenuOnBusTest, TheMenusLayoutHoldsItsEntriesBeforeItOpensAndANewRevisionFollowsTheState) {
    if (!here) return;  // the case ran on an X server of its own
    StatusMenu::Hooks hooks;
    hooks.connect = [](const ConnectRequest&, ConnectErrorHandler) {};
    hooks.fetchRecommended = [] {};
    hooks.accountStatusCheck = [] { return false; };
    hooks.loggedIn = [] { return true; };
    vpn->status = zevu::rawValue(zevu::ZevuVPNState::Disconnected);
    menu = std::make_unique<StatusMenu>(AppPreferences(), MorvexVPNService::makeZevu(), hooks);
    ASSERT_TRUE(test::waitUntil([&] { return !watcher->items().isEmpty(); })) << "the item never registered with the watcher";
    itemService = watcher->items().front();

    const auto before = hostReadsMenu();
    ASSERT_TRUE(before);
    LayoutUpdates updates;
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(itemService, before->path, QStringLiteral("com.canonical.dbusmenu"),
                                                      QStringLiteral("LayoutUpdated"), &updates,
                                                      SLOT(layoutUpdated(uint, int))));
    ASSERT_FALSE(before->labels.isEmpty()) << "the layout is empty until the menu opens";
    EXPECT_EQ(before->labels.front().toStdString(), localized("status.menu.connect"));
    EXPECT_TRUE(before->labels.contains(QString::fromStdString(localized("status.menu.logout"))));

    vpn->status = zevu::rawValue(zevu::ZevuVPNState::Connected);
    ZevuTypes::ConnectionInfo connected;
    connected.state = ZevuConnectionState::Connected;
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, connected);
    const auto after = hostReadsMenu();
    ASSERT_TRUE(after);
    ASSERT_FALSE(after->labels.isEmpty());
    EXPECT_EQ(after->labels.front().toStdString(), localized("status.menu.disconnect"));
    EXPECT_TRUE(test::waitUntil([&] { return !updates.revisions.empty(); }))
        << "a host that holds the old layout must hear of the new one";

    // Read again without a change: the same entries, and nothing announced.
    const std::size_t heard = updates.revisions.size();
    const auto again = hostReadsMenu();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->labels, after->labels);
    EXPECT_EQ(updates.revisions.size(), heard);
}

}  // namespace
}  // namespace morvex

#include "StatusMenuBusTest.moc"
