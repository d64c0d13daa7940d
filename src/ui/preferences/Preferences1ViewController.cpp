/*
 * Builds and drives the preferences page. loadView makes a sidebar of links, a stack holding the
 * two overlapping settings containers and the detail area, and three panels plus a dimming blocker
 * placed over the root outside any layout. viewDidLoad needs those places: it subscribes to the
 * panel and switch notifications and embeds the long-lived pages, which pageIn finds again by
 * their view's parent widget. Each panel's position is one integer offset that animateOffset
 * tweens and layoutPanels turns into geometry, also on every resize. Appearance steps are passed
 * on to the embedded and detail pages, and shown_ gates every reappear call.
 */
#include "ui/preferences/Preferences1ViewController.h"
#include "ui/preferences/VPNSettingsViewController.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "appkit/Application.h"
#include "appkit/Colors.h"
#include "appkit/Images.h"
#include "appkit/Storyboard.h"
#include "foundation/Bundle.h"
#include "foundation/Value.h"
#include "ui/kit/CustomButtons.h"
#include "ui/kit/CustomSegmentedControl.h"
#include "ui/kit/Fonts.h"
#include "ui/preferences/AboutViewController.h"
#include "ui/preferences/LanguagesViewController.h"
#include "ui/preferences/ProtocolsViewController.h"
#include "state/PreservedPreferences.h"

namespace morvex {

namespace {

// The page draws in the application's appearance (it lives in the main window, which follows it).
appkit::Appearance look() { return appkit::Application::shared().effectiveAppearance(); }

// Looks up the named colour for the current appearance and passes the fallback on to colorNamed;
// the fallback is black unless the caller gives another.
QColor color(std::string_view name, QColor fallback = Qt::black) { return appkit::colorNamed(name, look(), fallback); }

// The page's root: it places the panels, which lie over the layout, whenever it changes size.
class PanelHostView : public QWidget {
public:
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The panels and the blocker are children of the root but outside its row layout, so
        // without this call they would keep their old geometry when the window is resized.
        if (onResize) onResize();
    }
};

// A new controller of the scene, or null when the storyboard or the scene is not there.
appkit::ViewController* instantiatePage(std::string_view storyboard, std::string_view identifier) {
    const appkit::Storyboard* board = appkit::Storyboard::named(storyboard);
    QObject* made = board ? board->instantiateController(identifier) : nullptr;
    // The storyboard may make an object of another type; it is then deleted here and the caller
    // gets null, the same as for a missing storyboard or scene.
    if (auto* page = qobject_cast<appkit::ViewController*>(made)) return page;
    delete made;
    return nullptr;
}

// A plain view filled by one page (or left empty).
QWidget* makePlace(QWidget* parent, const char* name) {
    auto* place = new QWidget(parent);
    place->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(place);
    // No margins or spacing, so the one page's view fills the place edge to edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return place;
}

void fill(QWidget* place, appkit::ViewController* page) {
    if (!place || !page) return;
    // Adding to the layout reparents the page's view into the place; a null place or page leaves
    // the place empty, which is how an unregistered scene shows.
    place->layout()->addWidget(page->view());
}

void setOpacity(QWidget* view, qreal opacity) {
    // An existing opacity effect is reused; a missing one, or an effect of another type, is
    // replaced by a new opacity effect owned by the view, so fade always has an effect to animate.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace

// ---- SettingsLocationBlocker

SettingsLocationBlocker::SettingsLocationBlocker(QWidget* parent) : QWidget(parent) {}

void SettingsLocationBlocker::setAlpha(qreal alpha) {
    // The alpha property is what the blocker's fade animations drive, so each step repaints.
    alpha_ = alpha;
    update();
}

void SettingsLocationBlocker::paintEvent(QPaintEvent*) {
    // An invalid colour paints nothing; that is the default, and also what restyle sets when the
    // named colour is missing. The blocker then stays transparent while still taking clicks.
    if (!color.isValid()) return;
    QColor shown = color;
    // The colour's own alpha is scaled, not replaced: a colour at 0.5 alpha with alpha_ 0.4 paints
    // at 0.2.
    shown.setAlphaF(color.alphaF() * alpha_);
    QPainter(this).fillRect(rect(), shown);
}

void SettingsLocationBlocker::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from being passed on to the root underneath.
    event->accept();
    if (onClick) onClick();
}

// ---- Preferences1ViewController

const std::array<Preferences1ViewController::PreferencesPage, 5>& Preferences1ViewController::pages() {
    // The order matches tabButtons and the indexes given to tabTapped; each entry is the link's
    // localization key, then the storyboard and scene its page is made from.
    static const std::array<PreferencesPage, 5> table{{
        {"preferences.window.tab.general", "General", "GeneralStoryboardID"},
        {"preferences.window.tab.protocol", "Protocols", "ProtocolStoryboardID"},
        {"preferences.window.tab.advanced", "AdvancedPreferences", "AdvancedStoryboardID"},
        {"preferences.window.tab.language", "Languages", "LanguagesStoryboardID"},
        {"preferences.window.tab.about", "About", "AboutVCStoryboardID"},
    }};
    return table;
}

Preferences1ViewController::Preferences1ViewController(QObject* parent) : ViewController(parent) {}

Preferences1ViewController::~Preferences1ViewController() {
    // The observer tokens, whose blocks all capture this, are dropped before anything else is torn
    // down.
    observers_.clear();
    // Running slides are stopped; their handlers write through a pointer into this object's offset
    // members and call layoutPanels.
    for (QPointer<QVariantAnimation>* running : {&languageAnimation_, &protocolsAnimation_, &locationAnimation_})
        if (*running) (*running)->stop();
}

bool Preferences1ViewController::isShowingDetail() const {
    // False before loadView has made the stack, and while the settings area is in front.
    return content_ && detailArea_ && content_->currentWidget() == detailArea_;
}

void Preferences1ViewController::loadView() {
    auto* root = new PanelHostView;
    root->setObjectName(QStringLiteral("Preferences1View"));
    root->setAutoFillBackground(true);

    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The links to the pages.
    auto* sidebar = new QWidget(root);
    sidebar->setObjectName(QStringLiteral("PreferencesSidebar"));
    // The fixed 160 is also the width the title fitting below measures against.
    sidebar->setFixedWidth(160);
    sidebar->setAttribute(Qt::WA_StyledBackground, true);
    sidebar_ = sidebar;
    auto* links = new QVBoxLayout(sidebar);
    links->setContentsMargins(12, 20, 12, 20);
    links->setSpacing(4);
    auto* title = new QLabel(QString::fromStdString(localized("preferences.window.title")), sidebar);
    title->setObjectName(QStringLiteral("PreferencesTitle"));
    // A title longer than the sidebar ("Einstellungen") steps down in size rather than being cut.
    const int titleWidth = 160 - 2 * 12;
    // The title shrinks one point at a time from 20 while wider than 136 (160 minus the 12-pixel
    // margins on each side). It stops at 15 even if still wider, so a title needing more than 136
    // at every size ends at 15.
    int titleSize = 20;
    while (titleSize > 15 &&
           QFontMetrics(systemFont(titleSize, QFont::Bold)).horizontalAdvance(title->text()) > titleWidth)
        --titleSize;
    title->setFont(systemFont(titleSize, QFont::Bold));
    title_ = title;
    links->addWidget(title);
    links->addSpacing(12);
    // Runs over the five buttons, matching pages(); each link captures its own index i for
    // tabTapped.
    for (int i = 0; i < int(tabButtons.size()); ++i) {
        auto* button = new SupportButton(sidebar);
        button->setObjectName(QStringLiteral("PreferencesLink%1").arg(i));
        button->setText(QString::fromStdString(localized(pages()[std::size_t(i)].titleKey)));
        button->setFont(systemFont(13));
        button->setFixedHeight(32);
        button->setCursor(Qt::PointingHandCursor);
        button->setSelectedColor(ThemedColor::colorNamed("ThemeFill"));
        button->setRound(8);
        button->setRoundCorners(true);
        connect(button, &QAbstractButton::clicked, this, [this, i] { tabTapped(i); });
        links->addWidget(button);
        // Kept so selectTab and resetTabButtons can recolour the links.
        tabButtons[std::size_t(i)] = button;
    }
    links->addStretch(1);
    row->addWidget(sidebar);
    // Gives every link the unselected colours from the start, since no page is chosen yet.
    resetTabButtons();

    // The settings area is added first, so it is the stack's current widget until a link is
    // chosen; isShowingDetail compares against the detail area.
    content_ = new QStackedWidget(root);
    content_->setObjectName(QStringLiteral("PreferencesContent"));

    // The VPN and app settings, one over the other under their switch.
    settingsArea_ = new QWidget(content_);
    settingsArea_->setObjectName(QStringLiteral("PreferencesSettingsArea"));
    auto* settingsColumn = new QVBoxLayout(settingsArea_);
    settingsColumn->setContentsMargins(0, 16, 0, 0);
    settingsColumn->setSpacing(8);
    segmentedControl = new CustomSegmentedControl(settingsArea_);
    segmentedControl->setObjectName(QStringLiteral("PreferencesSegmentedControl"));
    segmentedControl->setFixedSize(240, 40);
    settingsColumn->addWidget(segmentedControl, 0, Qt::AlignHCenter);
    auto* stack = new QWidget(settingsArea_);
    auto* cell = new QGridLayout(stack);
    cell->setContentsMargins(0, 0, 0, 0);
    containerViewVPNSettings = makePlace(stack, "containerViewVPNSettings");
    containerViewAppSettings = makePlace(stack, "containerViewAppSettings");
    // Both containers share grid cell 0,0 and so lie on top of each other; which one is seen
    // follows the opacity, visibility and raise order set by toggleSettingsContainers.
    cell->addWidget(containerViewVPNSettings, 0, 0);
    cell->addWidget(containerViewAppSettings, 0, 0);
    settingsColumn->addWidget(stack, 1);
    content_->addWidget(settingsArea_);

    // A page chosen from the links, with the way back to the settings.
    detailArea_ = new QWidget(content_);
    detailArea_->setObjectName(QStringLiteral("PreferencesDetailArea"));
    auto* detailColumn = new QVBoxLayout(detailArea_);
    detailColumn->setContentsMargins(0, 8, 0, 0);
    detailColumn->setSpacing(0);
    auto* back = new QPushButton(appkit::imageNamed("PreferencesBackArrow"),
                                 QString::fromStdString(localized("preferences.page.back")), detailArea_);
    back->setObjectName(QStringLiteral("PreferencesBack"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFocusPolicy(Qt::NoFocus);
    // Back only switches the stack; the detail page stays in containerView until the next link
    // replaces it.
    connect(back, &QPushButton::clicked, this, [this] { showSettings(); });
    backButton = back;
    detailColumn->addWidget(back, 0, Qt::AlignLeft);
    containerView = makePlace(detailArea_, "containerView");
    detailColumn->addWidget(containerView, 1);
    content_->addWidget(detailArea_);
    row->addWidget(content_, 1);

    // The panels, over everything.
    viewSettingsLocationBlocker = new SettingsLocationBlocker(root);
    viewSettingsLocationBlocker->setObjectName(QStringLiteral("viewSettingsLocationBlocker"));
    viewSettingsLocationBlocker->onClick = [this] { onSettingsLocationBlocker(); };
    viewSettingsLocationBlocker->hide();
    settingsLocationPanel = makePlace(root, "settingsLocationPanel");
    languagesPanel = makePlace(root, "languagesPanel");
    protocolsPanel = makePlace(root, "protocolsPanel");
    // Filled backgrounds keep the page underneath from showing through a panel that slides over
    // it.
    for (QWidget* panel : {settingsLocationPanel.data(), languagesPanel.data(), protocolsPanel.data()})
        panel->setAutoFillBackground(true);
    // Each resize of the root places the panels again for the new width and height.
    root->onResize = [this] { layoutPanels(); };
    setView(root);
    restyle();
    // A new choice of appearance is made on this very page: it follows at once.
    connect(&appkit::Application::shared(), &appkit::Application::effectiveAppearanceChanged, this, [this] { restyle(); });
}

void Preferences1ViewController::restyle() {
    // Every step below works on the view or the widgets loadView made.
    if (!isViewLoaded()) return;
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, color("WindowBackground", QColor(246, 246, 246)));
    palette.setColor(QPalette::WindowText, color("HeadingText"));
    view()->setPalette(palette);
    // The panels get the same palette, so their filled background uses the page's window colour.
    for (QWidget* panel : {settingsLocationPanel.data(), languagesPanel.data(), protocolsPanel.data()})
        if (panel) panel->setPalette(palette);
    if (sidebar_)
        sidebar_->setStyleSheet(QStringLiteral("#PreferencesSidebar { background: %1; border-right: 1px solid %2; }")
                                    .arg(color("BottomColor", Qt::white).name(), color("Separator", Qt::lightGray).name()));
    if (title_) title_->setStyleSheet(QStringLiteral("color: %1;").arg(color("HeadingText").name()));
    if (backButton)
        backButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 12px; font-size: 13px; text-align: left; }")
                                      .arg(color("ThemeColor").name()));
    // While a detail page is shown the selected link is marked again in the new colours; otherwise
    // all links are reset.
    if (isShowingDetail()) selectTab(selectedTab_);
    else resetTabButtons();
    if (viewSettingsLocationBlocker) {
        // An invalid colour as fallback makes the blocker paint nothing when the appearance has no
        // such colour.
        const QColor blocker = appkit::colorNamed("AppSettingsLocationBGBlockerColor", look(), QColor());
        viewSettingsLocationBlocker->color = blocker;
        viewSettingsLocationBlocker->update();
    }
}

void Preferences1ViewController::viewDidLoad() {
    // Runs after loadView; the places it embeds into and the blocker it resets must already exist.
    ViewController::viewDidLoad();
    auto& center = NotificationCenter::defaultCenter();
    const auto on = [&](std::string_view name, std::function<void(const Notification&)> block) {
        // The tokens are kept in observers_ for this page's lifetime; the destructor clears them.
        observers_.push_back(center.addObserver(name, std::move(block)));
    };
    on(kOpenLanguagesViewControllerNotification, [this](const Notification&) { openLanguages(); });
    on(kDismissLanguagesViewControllerNotification, [this](const Notification&) { closeLanguages(); });
    on(kOpenProtocolsViewControllerNotification, [this](const Notification&) { openProtocols(); });
    on(kDismissProtocolsViewControllerNotification, [this](const Notification&) { closeProtocols(); });
    on(kOpenSettingsLocationNotification, [this](const Notification&) { openSettingsLocation(); });
    on(kDismissSettingsLocationNotification, [this](const Notification&) { closeSettingsLocation(); });
    // Only this notification reads its payload; the others just run their open or close step.
    on(kSettingsSegmentedControlSwitchNotification, [this](const Notification& n) { switchSegmentedControl(n); });
    on(kSwitchedToDashboardNotification, [this](const Notification&) { switchedToDashboard(); });

    // The pages that live here for good: the two settings pages and the panels'.
    const struct {
        // With a null place the page is still made and recorded, but fill leaves its view
        // unplaced.
        QWidget* place;
        const char* storyboard;
        const char* scene;
    } embeds[] = {
        {containerViewVPNSettings, "Preferences", "VPNSettingsViewController"},
        {containerViewAppSettings, "Preferences", "AppSettingsViewController"},
        {languagesPanel, "Languages", "LanguagesStoryboardID"},
        {protocolsPanel, "Protocols", "ProtocolStoryboardID"},
    };
    // The location panel's picker is made when the panel is first asked for: it loads the
    // countries whenever it appears, which is wasted while nothing opens the panel.
    for (const auto& e : embeds) embed(e.place, e.storyboard, e.scene);
    // In their panels the language and protocol pages have a way back: the panel slides out.
    if (auto* languages = qobject_cast<LanguagesViewController*>(pageIn(languagesPanel))) languages->showsBackButton = true;
    // pageIn finds the page through the parent of its view, which fill set during embedding; an
    // unregistered scene makes the cast null and the line does nothing.
    if (auto* protocols = qobject_cast<ProtocolsViewController*>(pageIn(protocolsPanel))) protocols->showsBackButton = true;
    // The VPN settings choose their auto-connect location in this page's own panel.
    if (auto* vpn = qobject_cast<VPNSettingsViewController*>(pageIn(containerViewVPNSettings))) vpn->opensLocationPanel = true;

    // The embedded pages show what is stored whatever changed it meanwhile.
    observers_.push_back(center.addObserver(PreservedPreferences::preferencesRefreshedNotification, [this](const Notification&) {
        // After the pages' own handlers (they write the cleared defaults first).
        QTimer::singleShot(0, this, [this] { refreshVisiblePages(); });
    }));

    // The app settings start in front; the switch's first segment (VPN) brings the VPN settings.
    setOpacity(containerViewAppSettings, 1);
    // Starting state: app settings visible at opacity 1, VPN settings hidden at opacity 0,
    // isShowingFirstView_ true.
    setOpacity(containerViewVPNSettings, 0);
    containerViewVPNSettings->hide();
    // With the flag true, this toggle shows and raises the VPN settings and fades them to 1. It
    // fades the app settings to 0, then hides them, and leaves the flag false.
    toggleSettingsContainers();

    // The blocker's alpha starts at 1, so it is set to 0 here; the first fade-in then starts from
    // transparent.
    viewSettingsLocationBlocker->setAlpha(0);
    // Parks the language and protocol panels one page width to the right and the location panel
    // its own width to the left, from the initial offsets.
    layoutPanels();
}

appkit::ViewController* Preferences1ViewController::embed(QWidget* place, std::string_view storyboard,
                                                          std::string_view scene) {
    appkit::ViewController* page = instantiatePage(storyboard, scene);
    // An unregistered scene embeds nothing and returns null, which reappear and the casts in
    // viewDidLoad accept.
    if (!page) return nullptr;
    // Parented to this controller, so the page lives as long as it; embedded_ holds a QPointer
    // that turns null if the page is deleted anyway.
    page->setParent(this);
    fill(place, page);
    embedded_.emplace_back(page);
    return page;
}

appkit::ViewController* Preferences1ViewController::pageIn(const QWidget* place) const {
    if (!place) return nullptr;
    for (const auto& page : embedded_)
        if (page && page->isViewLoaded() && page->view()->parentWidget() == place) return page;
    return nullptr;
}

void Preferences1ViewController::reappear(appkit::ViewController* page) {
    // Null is accepted so callers can pass pageIn or embed results directly. Nothing is sent while
    // this page is not shown, since its own appearance later reaches the pages through passOn.
    if (!page || !shown_) return;
    page->viewWillAppear();
    page->viewDidAppear();
}

void Preferences1ViewController::refreshVisiblePages() {
    if (!shown_) return;
    // The settings page in front counts only while the settings area, not a detail page, is
    // current; a true flag means the app settings are in front.
    if (!isShowingDetail()) reappear(pageIn(isShowingFirstView_ ? containerViewAppSettings : containerViewVPNSettings));
    // A panel counts only when fully slid in, at offset 0; one mid-slide or parked is left alone.
    if (languageOffset_ == 0) reappear(pageIn(languagesPanel));
    if (protocolsOffset_ == 0) reappear(pageIn(protocolsPanel));
}

std::vector<appkit::ViewController*> Preferences1ViewController::shownChildren() const {
    std::vector<appkit::ViewController*> out;
    // Every embedded page is included whether or not its panel or container is in view, plus the
    // detail page when there is one.
    for (const auto& page : embedded_)
        if (page) out.push_back(page);
    if (detail_) out.push_back(detail_);
    return out;
}

void Preferences1ViewController::passOn(void (appkit::ViewController::*step)()) {
    // Calls the given member function, e.g. &ViewController::viewDidAppear, on each page in turn.
    for (auto* page : shownChildren()) (page->*step)();
}

// Each step is this page's own, then its shown pages' (appearing: after `shown_` is set; gone: after
// it is cleared).
void Preferences1ViewController::viewWillAppear() { ViewController::viewWillAppear(); passOn(&ViewController::viewWillAppear); }
void Preferences1ViewController::viewDidAppear() { ViewController::viewDidAppear(); shown_ = true; passOn(&ViewController::viewDidAppear); }
void Preferences1ViewController::viewWillDisappear() { ViewController::viewWillDisappear(); passOn(&ViewController::viewWillDisappear); }
void Preferences1ViewController::viewDidDisappear() { ViewController::viewDidDisappear(); shown_ = false; passOn(&ViewController::viewDidDisappear); }

void Preferences1ViewController::tabTapped(int index) {
    // Out-of-range indexes are ignored, leaving page and links as they are.
    if (index < 0 || index >= int(pages().size())) return;
    const PreferencesPage& page = pages()[std::size_t(index)];
    showPage(page.storyboard, page.scene);
    selectTab(index);
}

void Preferences1ViewController::showPage(std::string_view storyboard, std::string_view identifier) {
    if (detail_) {
        // The outgoing page hears it disappears only while this page is shown, matching when it
        // was told it appeared.
        if (shown_) {
            detail_->viewWillDisappear();
            detail_->viewDidDisappear();
        }
        // Detaching takes the old view out of the place at once, whereas deleteLater acts only
        // once control returns to the event loop.
        if (detail_->isViewLoaded()) detail_->view()->setParent(nullptr);
        detail_->deleteLater();
        detail_ = nullptr;
    }
    // Each click makes the page afresh, so it shows the stored values of that moment.
    appkit::ViewController* page = instantiatePage(storyboard, identifier);
    // If the scene cannot be made, the old page is already gone and the stack is not switched.
    if (!page) return;
    page->setParent(this);
    // Here the detail area's own Back returns to the settings; a page's way back out of its
    // panel would act on nothing.
    if (auto* protocols = qobject_cast<ProtocolsViewController*>(page)) protocols->showsBackButton = false;
    if (auto* languages = qobject_cast<LanguagesViewController*>(page)) languages->showsBackButton = false;
    if (auto* about = qobject_cast<AboutViewController*>(page)) about->showsBackButton = false;
    detail_ = page;
    // Must run before fill: any direct child still in the place is deleted later, and the new
    // page's view is not yet among them.
    for (QWidget* old : containerView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
    fill(containerView, page);
    content_->setCurrentWidget(detailArea_);
    // While this page is hidden, the new page is not told now; it is in shownChildren through
    // detail_ and hears the next appearance steps.
    if (shown_) {
        page->viewWillAppear();
        page->viewDidAppear();
    }
}

void Preferences1ViewController::resetTabButtons() {
    for (SupportButton* button : tabButtons) {
        if (!button) continue;
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, color("TabText"));
        button->setPalette(palette);
        // A link without a deselected colour gets a default ThemedColor.
        button->setCurrentColor(button->deselectedColor().value_or(ThemedColor()));
    }
}

void Preferences1ViewController::selectTab(int index) {
    // Stored even when out of range, so -1 marks no link; restyle can then mark the same link
    // again after an appearance change.
    selectedTab_ = index;
    resetTabButtons();
    if (index < 0 || index >= int(tabButtons.size()) || !tabButtons[std::size_t(index)]) return;
    SupportButton* button = tabButtons[std::size_t(index)];
    button->setCurrentColor(button->selectedColor().value_or(ThemedColor()));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
}

void Preferences1ViewController::showSettings() {
    // Read before switching, since isShowingDetail compares the stack's current widget.
    const bool wasDetail = isShowingDetail();
    content_->setCurrentWidget(settingsArea_);
    resetTabButtons();
    // Back from a page that may have changed what the settings show.
    if (wasDetail) reappear(pageIn(isShowingFirstView_ ? containerViewAppSettings : containerViewVPNSettings));
}

void Preferences1ViewController::fade(QWidget* container, qreal to, std::function<void()> done) {
    // The animation targets the container's graphics effect, so one is created at opacity 1 when
    // missing.
    if (!container->graphicsEffect()) setOpacity(container, 1);
    auto* animation = new QPropertyAnimation(container->graphicsEffect(), "opacity", container);
    animation->setDuration(kAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // No start value is set, so the fade starts from the effect's current opacity, e.g. mid-way
    // through an earlier fade.
    animation->setEndValue(to);
    // Connected with this as context, so done does not run once this controller is gone.
    if (done) connect(animation, &QAbstractAnimation::finished, this, std::move(done));
    // The animation is a child of the container and deletes itself when it stops.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Preferences1ViewController::toggleSettingsContainers() {
    // A true flag means the app settings are in front, so they fade out and the VPN settings fade
    // in.
    QPointer<QWidget> current = isShowingFirstView_ ? containerViewAppSettings : containerViewVPNSettings;
    QPointer<QWidget> next = isShowingFirstView_ ? containerViewVPNSettings : containerViewAppSettings;
    next->show();
    next->raise();
    // Captured as a QPointer, so a container deleted before the fade ends is not touched; the hide
    // happens only when the fade-out finishes.
    fade(current, 0, [current] {
        if (current) current->hide();
    });
    fade(next, 1);
    // The flag flips at once, before either fade finishes, so later reads already name the
    // incoming container.
    isShowingFirstView_ = !isShowingFirstView_;
}

void Preferences1ViewController::switchSegmentedControl(const Notification& notification) {
    const auto* section = notification.info<std::string>("section");
    // A missing or other section is ignored; an accepted value only gates the toggle and does not
    // choose which container comes forward.
    if (!section || (*section != "app" && *section != "vpn")) return;
    // The switch posts only when its selection changes, so the container follows it by toggling.
    const bool wasDetail = isShowingDetail();
    // The toggle comes first, so the flag already names the incoming page when showSettings or the
    // line below calls reappear for it.
    toggleSettingsContainers();
    showSettings();
    // The page coming into view shows what is stored now (showSettings did it already when
    // coming back from a detail page).
    if (!wasDetail) reappear(pageIn(isShowingFirstView_ ? containerViewAppSettings : containerViewVPNSettings));
}

void Preferences1ViewController::layoutPanels() {
    if (!isViewLoaded()) return;
    const QRect all = view()->rect();
    // The offsets run from the hidden constant to 0; on a page wider than that constant a panel
    // parked at it would still cover the page's right edge, so the way is scaled to the width.
    const auto slide = [&all](int offset) { return all.translated(offset * all.width() / kPanelHiddenOffset, 0); };
    // On a page 1000 wide, an offset of 700 moves the panel 700*1000/700 = 1000 to the right, just
    // off screen; 350 moves it 500; 0 covers the page.
    if (languagesPanel) languagesPanel->setGeometry(slide(languageOffset_));
    if (protocolsPanel) protocolsPanel->setGeometry(slide(protocolsOffset_));
    // x is -345 minus the offset: offset 0 gives -345, wholly off the left edge, and offset -345
    // gives 0, the panel's full width in view.
    if (settingsLocationPanel)
        settingsLocationPanel->setGeometry(-kLocationPanelWidth - locationOffset_, 0, kLocationPanelWidth, all.height());
    // The blocker always spans the whole page; whether it shows depends on its visibility and
    // alpha.
    if (viewSettingsLocationBlocker) viewSettingsLocationBlocker->setGeometry(all);
    // Later panels lie over earlier ones; the blocker under the location panel.
    for (QWidget* w : {static_cast<QWidget*>(viewSettingsLocationBlocker.data()), settingsLocationPanel.data(),
                       languagesPanel.data(), protocolsPanel.data()})
        if (w) w->raise();
}

void Preferences1ViewController::animateOffset(int& offset, QPointer<QVariantAnimation>& running, int to,
                                               std::function<void()> done) {
    // A slide still running on the same offset is stopped, which deletes it, so two animations
    // never write one offset; the new one starts from wherever the old one left it.
    if (running) running->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(offset);
    animation->setEndValue(to);
    // The handlers write through a pointer to the member passed in, so one method drives all three
    // offsets.
    int* target = &offset;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& value) {
        *target = value.toInt();
        layoutPanels();
    });
    connect(animation, &QAbstractAnimation::finished, this, [this, target, to, done = std::move(done)] {
        *target = to;
        layoutPanels();
        if (done) done();
    });
    // Recorded so the next slide of this offset, the destructor or switchedToDashboard can stop
    // it; the QPointer goes null once the animation deletes itself.
    running = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Preferences1ViewController::openLanguages() {
    // Told before sliding in, so the page re-reads its stores as it enters view; closing tells it
    // nothing.
    reappear(pageIn(languagesPanel));
    animateOffset(languageOffset_, languageAnimation_, 0);
}
void Preferences1ViewController::closeLanguages() {
    animateOffset(languageOffset_, languageAnimation_, kPanelHiddenOffset);
}
void Preferences1ViewController::openProtocols() {
    reappear(pageIn(protocolsPanel));
    animateOffset(protocolsOffset_, protocolsAnimation_, 0);
}
void Preferences1ViewController::closeProtocols() {
    animateOffset(protocolsOffset_, protocolsAnimation_, kPanelHiddenOffset);
}

void Preferences1ViewController::openSettingsLocation() {
    // The picker is made only on the first opening; later openings find it with pageIn.
    if (!pageIn(settingsLocationPanel)) {
        reappear(embed(settingsLocationPanel, "Preferences", "SettingsLocationViewController"));
        // Gives the new panel its parked place at once, before the slide moves it.
        layoutPanels();
    }
    viewSettingsLocationBlocker->show();
    // Set as the opening starts, so the VPN settings page ignores its actions for the whole slide.
    isSettingsLocationOpen = true;
    // The blocker fades from its current alpha to 1 alongside the slide; the animation belongs to
    // the blocker and deletes itself when done.
    auto* fadeIn = new QPropertyAnimation(viewSettingsLocationBlocker, "alpha", viewSettingsLocationBlocker);
    fadeIn->setDuration(kAnimationMilliseconds);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    // -345 brings the location panel fully in from the left, as layoutPanels computes it.
    animateOffset(locationOffset_, locationAnimation_, -kLocationPanelWidth);
    layoutPanels();
}

void Preferences1ViewController::closeSettingsLocation() {
    slideSettingsLocationOut([] {
        // Posted only after the panel has fully slid out, since it runs as the slide's finishing
        // step.
        NotificationCenter::defaultCenter().post(kCountriesOpenedFromNotification, Dictionary{{"from", Value("Dashboard")}});
    });
}

// A click on the blocker closes the panel the same way but posts nothing.
void Preferences1ViewController::onSettingsLocationBlocker() { slideSettingsLocationOut(); }

void Preferences1ViewController::slideSettingsLocationOut(std::function<void()> then) {
    auto* fadeOut = new QPropertyAnimation(viewSettingsLocationBlocker, "alpha", viewSettingsLocationBlocker);
    fadeOut->setDuration(kAnimationMilliseconds);
    fadeOut->setEndValue(0.0);
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
    animateOffset(locationOffset_, locationAnimation_, 0, [this, then = std::move(then)] {
        // Runs only when the slide reaches its end; until then the blocker stays visible and still
        // takes clicks while it fades.
        viewSettingsLocationBlocker->hide();
        // The panel is closed however it closed: the VPN settings page must not keep ignoring its
        // actions.
        isSettingsLocationOpen = false;
        if (then) then();
    });
}

void Preferences1ViewController::switchedToDashboard() {
    // Deferred to a later turn of the event loop with this as context, so it is dropped if this
    // controller is gone by then.
    QTimer::singleShot(0, this, [this] {
        // Stopping deletes the running slide, so no later step moves the panel; the panel is then
        // snapped to its parked place with no animation and nothing posted.
        if (locationAnimation_) locationAnimation_->stop();
        viewSettingsLocationBlocker->setAlpha(0);
        locationOffset_ = 0;
        layoutPanels();
        viewSettingsLocationBlocker->hide();
        isSettingsLocationOpen = false;
    });
}

}  // namespace morvex
