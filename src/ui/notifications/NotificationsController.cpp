#include "ui/notifications/NotificationsController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "appkit/Application.h"
#include "appkit/Colors.h"
#include "foundation/Bundle.h"
#include "viewmodels/NotificationsFeed.h"
#include "ui/kit/Transformers.h"
#include "ui/notifications/NotificationListView.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {

namespace {
namespace t = transformers;

QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

NotificationsController::NotificationsController(std::unique_ptr<NotificationsListModel> model,
                                                 ManagedObjectContext* context, QObject* parent)
    : ViewController(parent),
      model_(model ? std::move(model) : std::make_unique<NotificationsListModel>(defaults<NotificationsListModel>())),
      context_(context) {
    QPointer<NotificationsController> self(this);
    model_->collaborators().performSegue = [self](std::string_view identifier) {
        if (self) self->performSegue(identifier);
    };
}

ManagedObjectContext& NotificationsController::store() const {
    return context_ ? *context_ : CoreDataService::shared().managedObjectContext();
}

void NotificationsController::setAppearance(appkit::Appearance appearance) {
    appearance_ = appearance;
    if (isViewLoaded()) {
        QPalette palette = view()->palette();
        palette.setColor(QPalette::Window, appkit::colorNamed("WindowBackground", appearance_));
        view()->setPalette(palette);
        if (auto* title = view()->findChild<QLabel*>(QStringLiteral("title"))) colourTitle(title);
        if (list_) {
            list_->cards()->setAppearance(appearance_);
            list_->viewport()->update();
        }
        showListOrEmptyText();
    }
}

void NotificationsController::followApplicationAppearance() {
    setAppearance(appkit::Application::shared().effectiveAppearance());
    connect(&appkit::Application::shared(), &appkit::Application::effectiveAppearanceChanged, this,
            [this] { setAppearance(appkit::Application::shared().effectiveAppearance()); });
}

// The title takes the page's appearance like its rows, not the application's palette, which may
// be the other one (a light page under a dark desktop would get a near-white title).
void NotificationsController::colourTitle(QLabel* title) const {
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, appkit::colorNamed("HeadingText", appearance_));
    title->setPalette(palette);
}

void NotificationsController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("NotificationsView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, appkit::colorNamed("WindowBackground", appearance_));
    view->setPalette(palette);

    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(12);
    auto* title = new QLabel(qs(localized("notifications.title")), view);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    colourTitle(title);
    column->addWidget(title);

    list_ = new NotificationListView(view);
    list_->setObjectName(QStringLiteral("ncView"));
    list_->cards()->setAppearance(appearance_);
    list_->setModel(model_.get());
    QPointer<NotificationsController> self(this);
    connect(list_, &NotificationListView::callToActionClicked, this, [self](int row, int button) {
        if (self) self->model_->performCallToAction(row, button, self->store());
    });
    connect(list_, &NotificationListView::closeClicked, this, [self](int row) {
        if (self) self->model_->close(row, self->store());
    });
    column->addWidget(list_, 1);

    empty_ = new QLabel(view);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setText(qs(localized("notifications.empty")));
    QFont emptyFont = empty_->font();
    emptyFont.setPixelSize(14);
    empty_->setFont(emptyFont);
    column->addWidget(empty_, 1);
    setView(view);
    showListOrEmptyText();
}

void NotificationsController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The five push entry points are the application's (NotificationsInbox), not this page's: they
    // work whether or not the page was ever opened, and act once when it is.
    connect(model_.get(), &QAbstractItemModel::modelReset, this, &NotificationsController::showListOrEmptyText);
    connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, &NotificationsController::showListOrEmptyText);
    QPointer<NotificationsController> self(this);
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        NotificationsDidUpdateNotification, [self](const Notification&) {
            if (!self) return;
            self->reload();
            // New notices that arrive while the list is on screen are read as they show.
            if (self->view()->isVisible()) self->model_->markAllSeen(self->store());
        }));
    // The list is read when the page appears (viewWillAppear), once: not here as well.
}

void NotificationsController::viewWillAppear() {
    ViewController::viewWillAppear();
    // Reported with the count the user had before opening the list.
    model_->trackViewed();
    reload();
    model_->markAllSeen(store());
}

void NotificationsController::reload() {
    model_->reload(store(), User().vpnUsername().value_or(""), NotificationsListModel::runningVersion());
}

void NotificationsController::showListOrEmptyText() {
    if (!list_ || !empty_) return;
    // The two transformers the list binds: one shows the list, the other the empty text.
    const std::any list = model_->notifications();
    list_->setVisible(t::notificationEmpty(list));
    empty_->setVisible(t::notificationNonEmpty(list));
    // The page's one message is body text: the secondary grey is too faint on the window ground.
    QPalette palette = empty_->palette();
    palette.setColor(QPalette::WindowText, appkit::colorNamed("HeadingText", appearance_));
    empty_->setPalette(palette);
}

}  // namespace morvex
