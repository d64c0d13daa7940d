/*
 * Shows the sort choices as three radio buttons on a card and closes the sheet after a choice or
 * after any left-button release in the application. loadView builds the buttons and wires each to
 * its action, viewDidLoad installs the release watch, and viewWillAppear styles the buttons and
 * marks them from AppManager's three sort flags. A choice goes to the delegate as a number, then
 * removes the watch and dismisses. A release closes the sheet only after it has been delivered, so
 * a click on a radio still counts as a choice first.
 */
#include "ui/locations/SortViewController.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "state/AppManager.h"
#include "ui/locations/CountriesStyle.h"

namespace morvex {

namespace {

// Watches every left-button release in the application and hands it on unchanged.
class ReleaseMonitor : public QObject {
public:
    explicit ReleaseMonitor(std::function<void()> handler) : handler_(std::move(handler)) {
        // The filter is on the application object, so it sees events for every object, not only
        // this sheet's widgets.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ReleaseMonitor() override {
        // The application may already be gone when the watch is destroyed late in teardown, so its
        // absence is checked before removing the filter.
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A release reaches the filter once per widget it propagates through; the window's own
        // delivery is the one that counts.
        if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && handler_) {
            handler_();
        }
        // Returning false lets every event, releases included, go on to its receiver as if no
        // filter were installed.
        return false;
    }

private:
    std::function<void()> handler_;
};

// Makes a flat, checkable button that takes no keyboard focus; the radio look comes entirely from
// the icon that mark sets.
QPushButton* radio(QWidget* parent, const std::string& title) {
    auto* button = new QPushButton(countries::qs(title), parent);
    button->setCheckable(true);
    // Not auto-exclusive: which button is checked is set only by mark, from the process-wide
    // flags, rather than by Qt unchecking siblings.
    button->setAutoExclusive(false);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(systemFont(14));
    button->setIconSize(QSize(16, 16));
    button->setFixedHeight(32);
    return button;
}

// Checks or unchecks a button and gives it the matching radio image. The "imageName" property
// records which of the two images it shows; a null button is skipped.
void mark(QAbstractButton* button, bool on) {
    if (!button) return;
    button->setChecked(on);
    const char* name = on ? "sortRadioSelected" : "sortRadioUnselected";
    button->setIcon(on ? appkit::imageNamed("sortRadioSelected") : appkit::imageNamed("sortRadioUnselected"));
    button->setProperty("imageName", QString::fromLatin1(name));
}

}  // namespace

SortViewController::SortViewController(QObject* parent) : CountriesSheet(QSize(300, 220), parent) {}

void SortViewController::loadView() {
    // The card's column lives in the view that makeCard creates, which becomes the buttons'
    // parent.
    QVBoxLayout* column = makeCard("SortViewController", QSize(300, 200), 8);
    QWidget* view = column->parentWidget();
    lblTitle->setText(countries::qs(localized("sort.title")));
    column->addSpacing(4);
    btnPopularity = radio(view, localized("sort.popularity"));
    btnAlphabetically = radio(view, localized("sort.alphabetically"));
    btnPing = radio(view, localized("sort.ping"));
    for (QAbstractButton* b : {btnPopularity.data(), btnAlphabetically.data(), btnPing.data()}) column->addWidget(b);
    column->addStretch(1);
    connect(btnPopularity, &QAbstractButton::clicked, this, [this] { btnPopularityAction(); });
    connect(btnAlphabetically, &QAbstractButton::clicked, this, [this] { btnAlphabeticallyAction(); });
    connect(btnPing, &QAbstractButton::clicked, this, [this] { btnPingAction(); });
}

void SortViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    QPointer<SortViewController> self(this);
    // The handler holds only a guarded pointer, so a release after the sheet is destroyed does
    // nothing.
    monitor = std::make_unique<ReleaseMonitor>([self] {
        // The release goes on to its target first (a radio's click still chooses), then the sheet
        // closes.
        QTimer::singleShot(0, [self] {
            if (!self) return;
            // If choose already closed the sheet, this only resets an empty pointer, and
            // dismissSheet finds nothing presenting.
            self->removeMonitor();
            self->dismissSheet();
        });
    });
}

void SortViewController::viewWillAppear() {
    CountriesSheet::viewWillAppear();
    const QColor text = contentColor();
    // The text colour is applied on each appearance, so the buttons follow whatever contentColor
    // returns at that moment.
    for (QAbstractButton* b : {btnPopularity.data(), btnAlphabetically.data(), btnPing.data()})
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; color: %1; }")
                             .arg(text.name()));
    const AppManager& app = AppManager::shared();
    // Each flag is read separately; the buttons show exactly what the three flags say.
    mark(btnPopularity, app.isPopularitySortingEnabled());
    mark(btnAlphabetically, app.isAlphabaticalSortingEnabled());
    mark(btnPing, app.isPingSortingEnabled());
}

void SortViewController::btnPopularityAction() { choose(1); }
void SortViewController::btnAlphabeticallyAction() { choose(0); }
void SortViewController::btnPingAction() { choose(2); }

// The numbers match SortViewControllerDelegate: 0 alphabetically, 1 popularity, 2 ping. The watch
// goes before the dismissal so a later release cannot try to close the sheet a second time.
void SortViewController::choose(int kind) {
    if (auto* d = delegate.get()) d->sortSelected(kind);
    removeMonitor();
    dismissSheet();
}

void SortViewController::removeMonitor() { monitor.reset(); }

void SortViewController::dismissSheet() {
    // Dismissing only while presented makes a second call, from a choice and from a release,
    // harmless.
    if (presentingViewController()) dismiss(this);
}

}  // namespace morvex
