/*
 * Builds the connection details card in code and keeps it in step with a ConnectionDetailModel
 * that the controller creates and parents to itself. loadView lays out a header with the close
 * arrow, a grid of captions over the received, sent and port-forwarding values, and a row of link
 * buttons, and connects each click to the model or to a handler here. viewDidLoad subscribes the
 * labels to the model's observables, passes traffic notifications into the model and starts the
 * port-forwarding load. Both add-on buttons go through openAddonDialog, which runs a sheet on the
 * card's window and calls back only on Get.
 */
#include "ui/dashboard/ConnectionDetailController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "alerts/Alert.h"
#include "viewmodels/MainTab.h"
#include "appkit/Images.h"
#include "appkit/OnScreenWatch.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "ui/kit/AddonDialog.h"
#include "ui/kit/DashboardStyle.h"
#include "ui/shell/Router.h"
#include "viewmodels/MainThreadObserver.h"
#include "appkit/ServiceText.h"

namespace morvex {

namespace {

// Makes a label with the given object name and font. Its text colour is set through the palette
// inside styleWithLook, so the named colour is looked up again whenever the look changes rather
// than fixed once.
QLabel* label(const char* name, QWidget* parent, int size, QFont::Weight weight, std::string_view colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(dashboard::font(size, weight));
    dashboard::styleWithLook(l, [l, colour] {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, dashboard::color(colour));
        l->setPalette(p);
    });
    return l;
}

// Makes a flat, left-aligned text button captioned with the localized string for key. Its
// ThemeColor stylesheet is redone on each look change.
QPushButton* linkButton(const char* name, const std::string& key, QWidget* parent) {
    auto* b = new QPushButton(QString::fromStdString(localized(key)), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(dashboard::font(13, QFont::Medium));
    dashboard::styleWithLook(b, [b] {
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 0; text-align: left; }")
                             .arg(dashboard::color("ThemeColor").name()));
    });
    return b;
}

}  // namespace

ConnectionDetailController::ConnectionDetailController(ConnectionDetailModel::Collaborators c, QObject* parent)
    : ViewController(parent), model_(new ConnectionDetailModel(std::move(c), this)) {}

// Clears the notification tokens and then the model subscriptions explicitly, before the members
// and the owned model are torn down.
ConnectionDetailController::~ConnectionDetailController() {
    observers_.clear();
    bindings_.clear();
}

void ConnectionDetailController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ConnectionDetailView"));
    view->setAttribute(Qt::WA_StyledBackground);
    dashboard::styleWithLook(view, [view] {
        view->setStyleSheet(QStringLiteral("#ConnectionDetailView { background: %1; border: 1px solid %2; border-top-left-radius: 12px;"
                                           " border-top-right-radius: 12px; }")
                                .arg(dashboard::color("BottomColor").name(), dashboard::color("Separator").name()));
    });
    // The card's width is fixed at kWidth, 330 pixels, and the layouts below only share out that
    // width.
    view->setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* title = label("lblConnectionDetails", view, 14, QFont::DemiBold, "HeadingText");
    title->setText(QString::fromStdString(localized("connection.details.title")));
    buttonArrow_ = new QPushButton(view);
    buttonArrow_->setObjectName(QStringLiteral("buttonArrow"));
    buttonArrow_->setAccessibleName(QStringLiteral("btn_close_connection_details"));
    buttonArrow_->setFlat(true);
    buttonArrow_->setCursor(Qt::PointingHandCursor);
    buttonArrow_->setIcon(appkit::imageNamed("pull_details_arrow_down"));
    buttonArrow_->setIconSize(QSize(16, 16));
    buttonArrow_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    header->addWidget(title, 1);
    header->addWidget(buttonArrow_);
    column->addLayout(header);

    // Received, sent and the port-forwarding policy side by side.
    auto* figures = new QGridLayout;
    figures->setHorizontalSpacing(14);
    figures->setVerticalSpacing(0);
    auto* inCaption = label("lblReceived", view, 11, QFont::Normal, "TabText");
    inCaption->setText(QString::fromStdString(localized("connection.details.received")));
    auto* outCaption = label("lblSent", view, 11, QFont::Normal, "TabText");
    outCaption->setText(QString::fromStdString(localized("connection.details.sent")));
    auto* pfCaption = label("lblPortForwarding", view, 11, QFont::Normal, "TabText");
    pfCaption->setText(QString::fromStdString(localized("connection.details.port.forwarding")));
    dataIn_ = label("dataIn", view, 15, QFont::DemiBold, "HeadingText");
    dataOut_ = label("dataOut", view, 15, QFont::DemiBold, "HeadingText");
    portForwarding_ = label("portForwardingStatus", view, 13, QFont::Medium, "HeadingText");
    // The Ignored horizontal policy lets the status label shrink below its text's width, so a long
    // status cannot make the row demand more than the fixed card width. Its stretch of 1 gives it
    // whatever room the retry link leaves.
    portForwarding_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    retry_ = linkButton("retryButton", "connection.details.retry", view);
    auto* pfValue = new QHBoxLayout;
    pfValue->setSpacing(6);
    pfValue->addWidget(portForwarding_, 1);
    pfValue->addWidget(retry_);
    // Row 0 holds the three captions and row 1 their values, so each caption sits over its figure.
    // Only column 2 stretches, so the port-forwarding status gets the spare width.
    figures->addWidget(inCaption, 0, 0);
    figures->addWidget(outCaption, 0, 1);
    figures->addWidget(pfCaption, 0, 2);
    figures->addWidget(dataIn_, 1, 0);
    figures->addWidget(dataOut_, 1, 1);
    figures->addLayout(pfValue, 1, 2);
    figures->setColumnStretch(2, 1);
    column->addLayout(figures);

    auto* actions = new QHBoxLayout;
    dedicatedIp_ = linkButton("buyDedicatedIpButton", "connection.details.dedicated.ip", view);
    preferences_ = linkButton("showPreferencesButton", "connection.details.preferences", view);
    buyPortForwarding_ = linkButton("buyPortForwardingButton", "connection.details.port.forwarding", view);
    actions->addWidget(dedicatedIp_);
    actions->addSpacing(12);
    actions->addWidget(buyPortForwarding_);
    actions->addStretch(1);
    actions->addWidget(preferences_);
    column->addLayout(actions);

    // onClose is optional; with none set, the arrow does nothing.
    connect(buttonArrow_, &QPushButton::clicked, this, [this] {
        if (onClose) onClose();
    });
    connect(retry_, &QPushButton::clicked, this, [this] { model_->retry(); });
    connect(dedicatedIp_, &QPushButton::clicked, this, [this] { buyDedicatedIpButtonClicked(); });
    connect(preferences_, &QPushButton::clicked, this, [this] { showPreferencesScreen(); });
    connect(buyPortForwarding_, &QPushButton::clicked, this, [this] { buyPortForwardingButtonClicked(); });
    view->adjustSize();
    setView(view);
}

void ConnectionDetailController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Each figure is told only to its own label, which repaints alone (setTickingText).
    auto figure = [](QPointer<QLabel> label, const appkit::Observable<std::string>& value,
                     const appkit::Observable<std::string>& unit) {
        // The handler ignores the value it is passed and reads both observables again, so a change
        // to either the number or the unit redraws the pair; for example "12.4" and "MB" give
        // "12.4 MB". value and unit are held by reference; they belong to model_, a child of this
        // controller.
        return [label, &value, &unit](const std::string&) {
            dashboard::setTickingText(label, QStringLiteral("%1 %2").arg(QString::fromStdString(value.value()),
                                                                         QString::fromStdString(unit.value())));
        };
    };
    // Amount and unit each get the same kind of handler, so the label is right whichever of the
    // two changes.
    for (auto* o : {&model_->dataIn, &model_->dataInUnit})
        bindings_.push_back(o->observe(figure(dataIn_, model_->dataIn, model_->dataInUnit), true));
    for (auto* o : {&model_->dataOut, &model_->dataOutUnit})
        bindings_.push_back(o->observe(figure(dataOut_, model_->dataOut, model_->dataOutUnit), true));
    // One handler serves the status, its updated flag and the loading flag. renderPortForwarding
    // reads all three afresh, so the order in which they change does not matter.
    auto pf = [this](const auto&) { renderPortForwarding(); };
    bindings_.push_back(model_->portForwardingStatus.observe(pf));
    bindings_.push_back(model_->portForwardingStatusUpdated.observe(pf));
    bindings_.push_back(model_->loadingPortForwardingStatus.observe(pf));
    // Notifications whose object is not a DataTransmission are ignored; the rest update the
    // model's traffic.
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::transmittedPacketsNotification, this, [this](const Notification& n) {
        if (const auto* totals = n.objectAs<ZevuTypes::DataTransmission>()) model_->applyTraffic(*totals);
    }));
    // The SDK reports the traffic only while the card can be seen.
    new appkit::OnScreenWatch(view(), [this](bool onScreen) { model_->setTrafficShown(onScreen); });
    // Draws once straight after starting the load, so the label and the retry link match the model
    // before any change is reported.
    model_->loadPortForwardingStatus();
    renderPortForwarding();
}

void ConnectionDetailController::renderPortForwarding() {
    // Returns when the label is gone, since the QPointer is then null.
    if (!portForwarding_) return;
    const bool loading = model_->loadingPortForwardingStatus.value();
    const bool updated = model_->portForwardingStatusUpdated.value();
    // Three cases. While loading, an ellipsis is shown and retry is hidden. Once loaded and
    // updated, the status text is shown without retry. Once loaded but not updated, the status
    // text is shown with retry.
    if (loading) portForwarding_->setText(QStringLiteral("…"));
    else appkit::setServiceText(portForwarding_, model_->portForwardingStatus.value());
    // A retry is offered only when the last attempt could not reach the service.
    retry_->setVisible(!loading && !updated);
}

void ConnectionDetailController::buyDedicatedIpButtonClicked() {
    // With a dedicated server already stored, only the information alert is shown. No event is
    // tracked and no dialog opens.
    if (PreservedPreferences().dedicatedServer()) return Alert().showDedicatedIPInfo();
    model_->eventTracker().track(AnalyticsEvent::app_click_addon_details,
                                 Dictionary{{"selected_interface_screen", "Dashboard"},
                                            {"selected_interface", "connection_details"},
                                            {"addon", "Dedicated IP"}});
    // The sheet's callback may run after the model is gone, so it holds a QPointer and skips
    // getAddon when that pointer is null.
    QPointer<ConnectionDetailModel> model(model_);
    openAddonDialog(ConnectionDetailModel::addonDetailsLink("dedicated-ip"), [model] {
        if (model) model->getAddon("Dedicated IP", "/applinks/addons");
    });
}

void ConnectionDetailController::buyPortForwardingButtonClicked() {
    // Whether the add-on is already held is read before buyPortForwarding runs. Holders stop after
    // that call; everyone else also gets the add-on dialog.
    const bool holder = model_->hasPortForwardingAddon();
    model_->buyPortForwarding();
    if (holder) return;
    QPointer<ConnectionDetailModel> model(model_);
    openAddonDialog(ConnectionDetailModel::addonDetailsLink("port-forwarding"), [model] {
        if (model) model->getAddon("Port Forwarding", "/applinks/get-port-forwarding-addon");
    });
}

void ConnectionDetailController::openAddonDialog(const std::string& page, std::function<void()> onGet) {
    appkit::Window* host = window();
    // Without a window to host the sheet, nothing opens and onGet is never called.
    if (!host) return;
    const QUrl url(QString::fromStdString(page));
    // When the makeAddonDialog hook is set, it supplies the dialog. An addonURL the dialog already
    // has is kept; only an empty one gets the page's address.
    AddonDialog* dialog = makeAddonDialog ? makeAddonDialog(url) : new AddonDialog;
    if (!dialog->addonURL) dialog->addonURL = url;
    // Cancel, or a sheet ended by anything else, does nothing.
    host->beginSheet(AddonDialog::makeWindow(dialog), [onGet = std::move(onGet)](appkit::ModalResponse code) {
        if (code == AddonDialog::kGet) onGet();
    });
}

void ConnectionDetailController::showPreferencesScreen() {
    router::showTab(MainTab::Prefences);
}

}  // namespace morvex
