// The dashboard on the simulated SDK, driven as a user would: the connect button's clicks, the
// panel and the location card following the tunnel through connecting to connected and back, and
// the animation areas' pointer.
#include <QLabel>
#include <algorithm>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

#include "appkit/Application.h"
#include "appkit/ServiceText.h"
#include "ui/dashboard/ConnectButtonController.h"
#include "ui/dashboard/ConnectionComponentsController.h"
#include "ui/dashboard/ConnectionDetailController.h"
#include "ui/dashboard/ConnectionLocationController.h"
#include "ui/dashboard/CursorChangingView.h"
#include "ui/dashboard/DashboardViewController.h"
#include "ui/dashboard/DashboardWavesViewController.h"
#include "ui/dashboard/GradientPane.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "ui/kit/RecentsCellView.h"
#include "vpn/EngineTestSupport.h"
#include "flows/MorvexVPNService.h"

namespace morvex {
namespace {

using S = ZevuConnectionState;

class DashboardScreenTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The screens read the real SDK's status; alerts and links stay recorded.
        AlertServices s = services();
        s.vpn = AlertServices::defaults().vpn;
        s.appManager = &AppManager::shared();
        AlertServices::install(s);
    }

    static S panelTitle(DashboardViewController& d) { return d.connectionPanel()->model().state.value().title; }
    // The catalogue cached as at launch, so a recommended city can be dialled.
    static bool cacheCatalogue() {
        bool catalogued = false;
        MorvexVPNService::makeZevuDataFetcher().loadCountries({}, [&](auto&&...) { catalogued = true; });
        return test::waitUntil([&] { return catalogued; });
    }
    // The dashboard at the window's size, shown as the tab bar shows it; its view.
    static QWidget* show(DashboardViewController& d) {
        QWidget* view = d.view();
        view->resize(688, 500);
        view->show();
        d.viewWillAppear();
        return view;
    }
    // The top card's colour a little below its top edge, in the middle.
    static QColor cardTop(DashboardViewController& d) {
        const QImage card = d.topView()->grab().toImage();
        return card.pixelColor(card.width() / 2, 2);
    }
};

// The top card keeps its drawing between repaints: it is drawn again for a new size or new
// colours, with its corners left clear.
TEST(GradientPaneTest, TheCardIsDrawnAgainForEachSizeAndPairOfColours) {
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, Qt::white);
    ground.setPalette(palette);
    auto* pane = new GradientPane(&ground);
    pane->setGeometry(0, 0, 100, 80);
    pane->setColors(Qt::red, Qt::blue);
    ground.resize(300, 300);
    const auto look = [&] { return ground.grab(pane->geometry()).toImage(); };
    QImage card = look();
    EXPECT_EQ(card.pixelColor(0, 0), QColor(Qt::white)) << "a rounded corner shows the ground";
    EXPECT_GT(card.pixelColor(50, 1).red(), 240);
    EXPECT_GT(card.pixelColor(50, 78).blue(), 240);
    pane->setColors(Qt::green, Qt::blue);
    EXPECT_GT(look().pixelColor(50, 1).green(), 120) << "new colours are drawn";
    pane->resize(100, 200);
    card = look();
    EXPECT_GT(card.pixelColor(50, 198).blue(), 240) << "a taller card is drawn to its new bottom";
    EXPECT_LT(card.pixelColor(50, 198).red(), 30) << "not the ground under an old, shorter drawing";
    EXPECT_LT(card.pixelColor(50, 100).blue(), 200) << "with the gradient spread over its new height";
}

TEST_F(DashboardScreenTest, AClickConnectsThroughConnectingToConnectedAndAnotherDisconnects) {
    ASSERT_TRUE(cacheCatalogue());
    appkit::Application app;
    DashboardViewController dashboard;
    QWidget* view = show(dashboard);
    std::vector<S> titles;
    auto watch = dashboard.connectionPanel()->model().state.observe([&](const ConnectionComponentsModel::PanelState& s) {
        if (titles.empty() || titles.back() != s.title) titles.push_back(s.title);
    }, true);
    auto* button = dashboard.connectButton()->buttonConnect();
    EXPECT_EQ(panelTitle(dashboard), S::Disconnected);
    // Assistive technologies read the title's words in the label's description (its name is an
    // identifier; tests/installed/drive.py reads the state there).
    const auto* title = view->findChild<QLabel*>(QStringLiteral("lblSubTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), QStringLiteral("lbl_dashboard_description"));
    EXPECT_EQ(title->accessibleDescription().toStdString(), localized("title_disconnected"));
    const QColor down = cardTop(dashboard);
    EXPECT_EQ(dashboard.connectButton()->playingAnimation().rfind("disconnected", 0), 0u);

    // The first start has no recommended location yet: the click asks the SDK for one.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([] { return AppPreferences().recommendedServer() != nullptr; }));
    EXPECT_EQ(sdkStatus(), zevu::rawValue(zevu::ZevuVPNState::Disconnected));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return panelTitle(dashboard) == S::Connected; }));
    EXPECT_EQ(titles, (std::vector<S>{S::Disconnected, S::Connecting, S::Connected}));
    EXPECT_EQ(title->accessibleDescription().toStdString(), localized("title_connected"));
    const auto id = AppPreferences().onGoingConnectionId();
    ASSERT_TRUE(id);
    EXPECT_EQ(dashboard.connectButton()->model().playedConnectingForId(), id);
    // The button follows the state on its own observer, after the title: waited for, not assumed.
    EXPECT_TRUE(test::waitUntil([&] { return dashboard.connectButton()->playingAnimation().rfind("connected", 0) == 0; }))
        << dashboard.connectButton()->playingAnimation();
    EXPECT_NE(cardTop(dashboard), down) << "the top card takes the connected colours";

    // The card names where the tunnel ended and the counter runs.
    auto* card = dashboard.locationCard();
    ASSERT_TRUE(test::waitUntil([&] { return !card->locationName()->text().isEmpty(); }));
    EXPECT_FALSE(card->ipLabel()->text().isEmpty());
    auto* counter = dashboard.connectionPanel()->connectionTimer();
    EXPECT_TRUE(counter->isVisibleTo(view));
    const QRegularExpression clock("^\\d\\d:\\d\\d:\\d\\d$");
    const QString first = counter->text();
    EXPECT_TRUE(clock.match(first).hasMatch()) << first.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return counter->text() != first; }));
    EXPECT_FALSE(dashboard.connectionPanel()->lblConnectedProtocol()->text().isEmpty());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return panelTitle(dashboard) == S::Disconnected; }));
    ASSERT_TRUE(test::waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
    EXPECT_TRUE(test::waitUntil([&] { return dashboard.connectButton()->playingAnimation().rfind("disconnected", 0) == 0; }))
        << dashboard.connectButton()->playingAnimation();
    EXPECT_EQ(cardTop(dashboard), down);
    EXPECT_FALSE(counter->isVisibleTo(view));
    EXPECT_FALSE(AppManager::shared().lastVPNStateConnected);
}

// Records which widgets are painted, and where in their window, and how often a widget was asked
// to lay out its children again.
class PaintRecorder : public QObject {
public:
    struct Paint {
        QPointer<QWidget> widget;
        QString name;
        QRegion area;  // in the window's coordinates
    };
    std::vector<Paint> paints;
    std::vector<QString> layoutRequests;
    int count(const QWidget* widget) const {
        return int(std::count_if(paints.begin(), paints.end(), [&](const Paint& p) { return p.widget == widget; }));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            const auto* paint = static_cast<QPaintEvent*>(event);
            paints.push_back({widget, QString::fromLatin1(widget->metaObject()->className()) + " " + widget->objectName(),
                              paint->region().translated(widget->mapTo(widget->window(), QPoint()))});
        }
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType())
            layoutRequests.push_back(QString::fromLatin1(watched->metaObject()->className()) + " " + watched->objectName());
        return QObject::eventFilter(watched, event);
    }
};

// The connect button's loop repaints its animation alone: nothing under it (the card, the stage,
// the button) is painted again for a frame. The animation draws the card's own pixels under its
// frame, and draws them again when the card takes new colours.
TEST_F(DashboardScreenTest, TheButtonsFramesRepaintTheAnimationAloneOverTheCardsPixels) {
    appkit::Application app;
    DashboardViewController dashboard;
    QWidget* view = show(dashboard);
    auto* animation = dashboard.connectButton()->animationView();
    ASSERT_TRUE(test::waitUntil([&] {
        return dashboard.connectButton()->playingAnimation() == "disconnected_loop" && animation->isTimerRunning();
    }));
    test::drain();

    PaintRecorder recorder;
    qApp->installEventFilter(&recorder);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.count(animation) >= 3; }));
    qApp->removeEventFilter(&recorder);
    const QRect area(animation->mapTo(view->window(), QPoint()), animation->size());
    for (const auto& paint : recorder.paints) {
        if (paint.widget == animation) continue;
        EXPECT_FALSE(paint.area.intersects(area)) << paint.name.toStdString() << " was painted under the animation";
    }

    // Where the frame leaves the ground clear (its corners), the card shows as it does without
    // the animation over it.
    auto* card = dashboard.topView();
    const QRect inCard(animation->mapTo(card, QPoint()), animation->size());
    const auto corners = [&](const QImage& image) {
        std::vector<QRgb> out;
        for (const QPoint corner : {inCard.topLeft(), inCard.topRight() - QPoint(7, 0), inCard.bottomLeft() - QPoint(0, 7),
                                    inCard.bottomRight() - QPoint(7, 7)})
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) out.push_back(image.pixel(corner + QPoint(x, y)));
        return out;
    };
    const auto withAnimation = corners(card->grab().toImage());
    animation->hide();
    const auto cardAlone = corners(card->grab().toImage());
    animation->show();
    EXPECT_EQ(withAnimation, cardAlone);

    // The loop's frames carry the card under them: new colours, or a taller card (its gradient
    // spans its height), put the new pixels under the frames still playing.
    const auto followsTheCard = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(animation->isTimerRunning());
        const auto shown = corners(card->grab().toImage());
        animation->hide();
        const auto alone = corners(card->grab().toImage());
        animation->show();
        EXPECT_EQ(shown, alone);
    };
    const auto framesOnTheCard = [&] { return test::waitUntil([&] { return animation->player().hasGround(); }); };
    ASSERT_TRUE(framesOnTheCard());
    card->setColors(Qt::red, Qt::green);
    followsTheCard("new colours");
    ASSERT_TRUE(framesOnTheCard());
    view->resize(688, 640);
    ASSERT_TRUE(test::waitUntil([&] { return card->height() > 500; }));
    followsTheCard("a taller card");

    // Still, the animation is painted again only when the card under it changes.
    animation->stop();
    test::drain();
    recorder.paints.clear();
    qApp->installEventFilter(&recorder);
    dashboard.topView()->setColors(Qt::blue, Qt::yellow);
    const bool repainted = test::waitUntil([&] { return recorder.count(animation) > 0; });
    qApp->removeEventFilter(&recorder);
    EXPECT_TRUE(repainted) << "the card's new colours reach the animation's ground";
}

// Connected, a new second and new traffic totals repaint the time's and the figures' labels alone
// and lay nothing out again: every repainted pixel lies inside one of those labels (the button's
// loop aside). A text of another shape (a hundredth hour, a larger figure) gives its label room
// for the whole of it.
TEST_F(DashboardScreenTest, ANewSecondAndNewTrafficRepaintTheirLabelsAloneAndLayNothingOut) {
    ASSERT_TRUE(cacheCatalogue());
    appkit::Application app;
    DashboardViewController dashboard;
    QWidget* view = show(dashboard);
    auto* button = dashboard.connectButton()->buttonConnect();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([] { return AppPreferences().recommendedServer() != nullptr; }));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return panelTitle(dashboard) == S::Connected; }));
    auto& panel = dashboard.connectionPanel()->model();
    auto& card = dashboard.locationCard()->model();
    panel.toggleInfoCard();
    ConnectionDetailController* details = dashboard.connectionDetail();
    ASSERT_NE(details, nullptr);
    details->model().applyTraffic({1'234'567, 482'113});
    QLabel* const labels[] = {dashboard.connectionPanel()->connectionTimer(), dashboard.locationCard()->durationLabel(),
                              details->dataInLabel(), details->dataOutLabel()};
    ASSERT_TRUE(test::waitUntil([&] {
        return !test::animating(view) && std::ranges::all_of(labels, [](QLabel* l) { return !l->text().isEmpty(); });
    }));
    test::drain();

    // One second: what the tickers and the traffic report do, told straight to the models.
    const auto tick = [&](const std::string& time, std::uint64_t received, std::uint64_t sent) {
        auto next = panel.state.value();
        next.counterText = time;
        panel.state = next;
        card.connectedTime = time;
        details->model().applyTraffic({received, sent});
    };
    PaintRecorder recorder;
    qApp->installEventFilter(&recorder);
    tick("00:00:42", 1'334'567, 492'113);
    const bool painted = test::waitUntil([&] { return std::ranges::all_of(labels, [&](QLabel* l) { return recorder.count(l) > 0; }); });
    test::drain();
    qApp->removeEventFilter(&recorder);
    ASSERT_TRUE(painted) << "every label shows its new text";
    EXPECT_TRUE(recorder.layoutRequests.empty()) << "a new number laid out " << recorder.layoutRequests.front().toStdString();
    QRegion allowed;
    for (QLabel* l : labels) allowed += QRect(l->mapTo(view->window(), QPoint()), l->size());
    const QWidget* animation = dashboard.connectButton()->animationView();
    for (const auto& paint : recorder.paints) {
        if (paint.widget == animation) continue;
        EXPECT_TRUE((paint.area - allowed).isEmpty())
            << paint.name.toStdString() << " was repainted outside the labels: " << (paint.area - allowed).boundingRect().width()
            << "x" << (paint.area - allowed).boundingRect().height();
    }

    // A text of another shape: the label grows to it.
    tick("100:00:00", 123'456'789'012, 98'765'432'109);
    test::drain();
    for (QLabel* l : labels) {
        SCOPED_TRACE(l->objectName().toStdString());
        EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
    }
}

// A location name from the server list with markup in it: every place on the dashboard that shows
// it (the location card, a recents cell, the quick-connect card and its tool tip) shows its
// characters, and a name of ten thousand characters is cut before any of them lays it out.
TEST_F(DashboardScreenTest, MarkupInALocationNameIsShownAsItsCharacters) {
    const std::string markup = "<img src=\"file:///etc/hostname\"><a href=\"https://attacker.example\">Berlin</a>";
    ASSERT_TRUE(Qt::mightBeRichText(QString::fromStdString(markup))) << "the control: a label left to guess takes it for markup";
    appkit::Application app;
    for (const std::string& name : {markup, markup + std::string(10'000, 'x')}) {
        SCOPED_TRACE(name.size());
        const auto server = test::location("de-berlin", name, ZevuDataFetcherTypes::ServerType::City, "DE");
        ConnectionLocationController card;
        card.view()->resize(400, 80);
        card.model().location = server;
        RecentsCellView recent;
        recent.configure(server);
        test::storeRecommended(server);
        ConnectionComponentsController panel;
        panel.view()->resize(688, 300);
        panel.viewWillAppear();
        ASSERT_TRUE(test::waitUntil([&] { return !panel.recommendedName()->toolTip().isEmpty(); }));

        struct Place {
            const char* where;
            QLabel* label;
        };
        for (const Place& place : {Place{"the location card", card.locationName()}, Place{"a recents cell", recent.lblTitle()},
                                   Place{"the quick-connect card", panel.recommendedName()}}) {
            SCOPED_TRACE(place.where);
            EXPECT_EQ(place.label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(place.label->text().startsWith(QStringLiteral("<img"))) << place.label->text().toStdString();
            EXPECT_LE(place.label->text().size(), appkit::kMaxServiceTextLength);
        }
        if (name == markup) {
            EXPECT_EQ(card.locationName()->text().toStdString(), name);
        }
        // The card shortens a long name with "…"; its tool tip holds the name, escaped.
        const QString tip = panel.recommendedName()->toolTip();
        EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img"))) << tip.left(200).toStdString();
        EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.left(200).toStdString();
        EXPECT_LE(tip.size(), appkit::kMaxServiceTextLength + 200) << "cut before it is escaped and wrapped";
    }
}

// A click with an account that may not connect says why, through the account gate every connect
// control passes, and dials nothing.
TEST_F(DashboardScreenTest, AClickWithAnAccountThatMayNotConnectSaysWhyAndDialsNothing) {
    struct Case {
        User::Status status;
        const char* titleKey;
    };
    const Case cases[] = {{User::Status::Disabled, "user.disable.popup.title"},
                          {User::Status::Unpaid, "user.subscription.required"},
                          {User::Status::Inactive, "account.not.active.title"},
                          {User::Status::Paid, "account.not.active.title"},
                          {User::Status::Unknown, "account.not.active.title"}};
    appkit::Application app;
    DashboardViewController dashboard;
    show(dashboard);
    auto* button = dashboard.connectButton()->buttonConnect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titleKey);
        User().setStatus(c.status);
        presenter->shown.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(presenter->shown.size(), 1u) << "the click did nothing the user could see";
        EXPECT_EQ(presenter->last().title, localized(c.titleKey));
        test::settleWithSdk();
        EXPECT_EQ(sdkStatus(), zevu::rawValue(zevu::ZevuVPNState::Disconnected));
        EXPECT_FALSE(AppPreferences().onGoingConnectionId());
    }
}

TEST_F(DashboardScreenTest, AStateReportFromTheSdksThreadReachesTheButtonOnTheMainThread) {
    appkit::Application app;
    ConnectButtonController controller;
    controller.view();
    std::thread sdk([] {
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, test::report(S::Connected, "9"));
    });
    sdk.join();
    ASSERT_TRUE(test::waitUntil([&] { return controller.playingAnimation().rfind("connected", 0) == 0; }));
    // Other objects than a connection record are ignored (a post on the main thread is handled
    // before it returns).
    const std::string before = controller.playingAnimation();
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, std::string("Disconnected"));
    EXPECT_EQ(controller.playingAnimation(), before);
}

TEST_F(DashboardScreenTest, TheAnimationAreasShowThePointingHandAndTheWavesIgnoreTheState) {
    appkit::Application app;
    ConnectButtonController button;
    button.view();
    ASSERT_TRUE(button.animationView());
    EXPECT_EQ(button.animationView()->size(), QSize(200, 200));
    EXPECT_EQ(button.animationView()->cursor().shape(), Qt::PointingHandCursor);

    DashboardWavesViewController waves;
    QWidget* view = waves.view();
    ASSERT_TRUE(waves.animationView());
    EXPECT_EQ(view->size(), QSize(160, 160));
    EXPECT_EQ(waves.animationView()->geometry(), QRect(0, 0, 160, 160));
    EXPECT_EQ(waves.animationView()->cursor().shape(), Qt::PointingHandCursor);
    const bool visible = waves.animationView()->isVisibleTo(view);
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, test::report(S::Connected, "1"));
    NotificationCenter::defaultCenter().post(ZevuTypes::sdkInitializedNotification);
    EXPECT_EQ(waves.animationView()->isVisibleTo(view), visible);
    EXPECT_EQ(waves.animationView()->animation(), nullptr);
}

TEST_F(DashboardScreenTest, TheCardsLabelsEndInTheLastLayoutEvenWhileAnEarlierFadeRuns) {
    appkit::Application app;
    ConnectionLocationController card;
    card.view();
    card.model().applyConnectionState(S::Disconnected);  // fades the "recommended" label in
    card.model().applyConnectionState(S::Connecting);    // hides both at once
    ASSERT_TRUE(test::waitForAnimations(card.view()));
    EXPECT_EQ(card.recommendedAlpha(), ConnectionLocationController::ALPHA_HIDDEN);
    EXPECT_EQ(card.ipDurationAlpha(), ConnectionLocationController::ALPHA_HIDDEN);
}

}  // namespace
}  // namespace morvex
