/*
 * Builds and runs the sign-in screen's view. loadView makes only a loading layer in a stacked
 * layout; viewDidLoad schedules revealLoginView after kRevealSeconds, which builds the sign-in
 * controls through makeLoginView on its first call, fills the carousel once and then calls
 * resumeSession. A QTimer started in viewWillAppear and stopped in viewDidDisappear advances the
 * promotional pages, and colourDots keeps the two visible dots in step with currentIndex_. setBusy
 * keeps both observables and both buttons in step; anything asked for before the controls exist
 * (enabled flags, activityShown_, texts) is applied when makeLoginView builds them.
 */
#include "ui/login/LoginViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "appkit/Application.h"
#include "ui/kit/ActivityIndicator.h"
#include "appkit/Colors.h"
#include "appkit/Images.h"
#include "appkit/WebAuthenticationSession.h"
#include "appkit/Window.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "ui/login/PromotionalCarousel.h"
#include "flows/MorvexVPNService.h"

namespace morvex {

namespace {

// Turns the localized string for a key into a QString; applyTexts sets every label's text through
// it.
QString text(std::string_view key) { return QString::fromStdString(localized(key)); }

// One page dot: a flat 10x10 button named btnDot1 to btnDot4 for tags 0 to 3. Its "tag" property
// tells showPage which page the dot stands for, and it never takes keyboard focus.
QPushButton* makeDot(int tag, QWidget* parent) {
    auto* dot = new QPushButton(parent);
    dot->setObjectName(QStringLiteral("btnDot%1").arg(tag + 1));
    dot->setProperty("tag", tag);
    dot->setFixedSize(10, 10);
    dot->setFlat(true);
    dot->setCursor(Qt::PointingHandCursor);
    dot->setFocusPolicy(Qt::NoFocus);
    return dot;
}

}  // namespace

// Hands an empty Collaborators to the other constructor, so every member there is replaced with
// the real one.
LoginViewController::LoginViewController(QObject* parent) : LoginViewController(Collaborators(), parent) {}

LoginViewController::LoginViewController(Collaborators collaborators, QObject* parent)
    : ViewController(parent), collaborators_(std::move(collaborators)) {
    // Each empty collaborator is filled here, so later code calls them without checking; calling
    // an empty std::function would throw std::bad_function_call.
    if (!collaborators_.makeUserAuthentication) collaborators_.makeUserAuthentication = [] { return UserAuthentication(); };
    if (!collaborators_.makeEventTracker) collaborators_.makeEventTracker = [] { return MorvexVPNService::makeEventTracker(); };
    if (!collaborators_.openURL)
        collaborators_.openURL = [](const std::string& url) { return appkit::Workspace::shared().openURL(url); };
    if (!collaborators_.presentSignIn)
        collaborators_.presentSignIn = [this](const OAuth2CodeGrant::EmbeddedRequest& request, OAuth2CodeGrant::EmbeddedCompletion completion) {
            presentWebSession(request, std::move(completion));
        };
    // Must come after the defaults above, because tracker() and makeAuth() call collaborators_ and
    // each call builds a fresh tracker and authentication object.
    model_ = std::make_shared<LoginModel>(PreservedPreferences(), User(), tracker(), makeAuth());
    // Twice the page width by the page height: 2 x 380 by 500 leaves 380 px beside the promotional
    // pages for the controls panel.
    setPreferredContentSize(QSize(760, 500));
}

LoginViewController::~LoginViewController() {
    // model() hands out the shared model, so it can outlive this screen; clearing the delegate
    // stops it from calling back into a destroyed object.
    if (model_) model_->delegate = nullptr;
    // The QPointer reads null once the session has been destroyed elsewhere, and deleting null
    // does nothing.
    delete webSession_.data();
}

EventTracker LoginViewController::tracker() const { return collaborators_.makeEventTracker(); }
UserAuthentication LoginViewController::makeAuth() const { return collaborators_.makeUserAuthentication(); }

// ---- the view ----

void LoginViewController::loadView() {
    // Read once: colours chosen here stay fixed for this view, and only the dots are recoloured
    // later, through handleThemeChange.
    const auto look = appkit::Application::shared().effectiveAppearance();  // the main window's
    auto colour = [look](const char* name) { return appkit::colorNamed(name, look); };
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("LoginView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour("WindowBackground"));
    palette.setColor(QPalette::WindowText, colour("HeadingText"));
    view->setPalette(palette);
    auto* stack = new QStackedLayout(view);
    // StackAll keeps every layer shown and overlapping, so the loading and sign-in layers are
    // switched by their own visibility and raise(), not by a current index.
    stack->setStackingMode(QStackedLayout::StackAll);

    // The loading state: the map behind the logo and "Loading...".
    auto* loading = new QWidget(view);
    loading->setObjectName(QStringLiteral("loadingView"));
    auto* loadingLayout = new QVBoxLayout(loading);
    mapImgView_ = new QLabel(loading);
    mapImgView_->setObjectName(QStringLiteral("mapImgView"));
    mapImgView_->setAlignment(Qt::AlignCenter);
    QPixmap map = appkit::imageNamed("DashboardMap", QSize(420, 420));
    if (look == appkit::Appearance::Dark) {
        // The map is a pale picture made for a light ground: in the dark look "Loading..." stands
        // on it in light text, so the map stays a faint hint there, as on the dashboard.
        QPixmap faint(map.size());
        // Keeps the copy at the map's logical size on high-DPI screens.
        faint.setDevicePixelRatio(map.devicePixelRatio());
        // A new QPixmap holds undefined pixels; clearing it keeps the area outside the map
        // transparent.
        faint.fill(Qt::transparent);
        QPainter painter(&faint);
        painter.setOpacity(0.12);
        painter.drawPixmap(0, 0, map);
        // Ends painting on faint before it is copied into map.
        painter.end();
        map = faint;
    }
    mapImgView_->setPixmap(map);
    // The column is a child of the map label and is laid out over it by overMap, so the logo and
    // loading text sit on top of the picture.
    auto* loadingColumn = new QWidget(mapImgView_);
    auto* column = new QVBoxLayout(loadingColumn);
    logo_ = new QLabel(loadingColumn);
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setAlignment(Qt::AlignCenter);
    logo_->setPixmap(appkit::imageNamed("Logo_doc", QSize(120, 120)));
    lblLoading_ = new QLabel(loadingColumn);
    lblLoading_->setObjectName(QStringLiteral("lblLoading"));
    lblLoading_->setAlignment(Qt::AlignCenter);
    QFont body = lblLoading_->font();
    body.setPixelSize(14);
    lblLoading_->setFont(body);
    column->addStretch();
    column->addWidget(logo_);
    column->addSpacing(12);
    column->addWidget(lblLoading_);
    column->addStretch();
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(mapImgView_);
    auto* overMap = new QVBoxLayout(mapImgView_);
    overMap->addWidget(loadingColumn);

    stack->addWidget(loading);
    setView(view);
}

// The sign-in controls are made the first time they are revealed: the window opens on the loading
// state, and their fonts, style sheets and layout would otherwise hold back its first paint.
void LoginViewController::makeLoginView() {
    // Returns if the layer already exists, so a second reveal never stacks a second copy; without
    // a loaded view there is nothing to build into.
    if (loginView_ || !isViewLoaded()) return;
    QWidget* view = this->view();
    auto* stack = qobject_cast<QStackedLayout*>(view->layout());
    // If the view's layout is not the stacked layout from loadView, nothing is built, and
    // revealLoginView then stops at its own null check.
    if (!stack) return;
    const auto look = appkit::Application::shared().effectiveAppearance();
    auto colour = [look](const char* name) { return appkit::colorNamed(name, look); };

    // The promotional pages on the left, the sign-in controls on the right.
    loginView_ = new QWidget(view);
    loginView_->setVisible(false);
    loginView_->setObjectName(QStringLiteral("loginView"));
    auto* row = new QHBoxLayout(loginView_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* pages = new QWidget(loginView_);
    pages->setObjectName(QStringLiteral("promotionalPages"));
    // Fixed at kItemSize (380x500), so each carousel item fills exactly one page.
    pages->setFixedSize(kItemSize);
    pages->setAutoFillBackground(true);
    QPalette pagePalette = pages->palette();
    pagePalette.setColor(QPalette::Window, colour("BottomColor"));
    pages->setPalette(pagePalette);
    collectionView_ = new CustomCollectionView(kItemSize, pages);
    auto* dotRow = new QWidget(pages);
    auto* dotLayout = new QHBoxLayout(dotRow);
    dotLayout->setContentsMargins(0, 0, 0, 0);
    dotLayout->setSpacing(8);
    for (int i = 0; i < 4; ++i) {
        dots_[static_cast<std::size_t>(i)] = makeDot(i, dotRow);
        dotLayout->addWidget(dots_[static_cast<std::size_t>(i)]);
        // Two pages: the third and fourth dots exist and stay out of sight.
        dots_[static_cast<std::size_t>(i)]->setVisible(i < 2);
        QPushButton* dot = dots_[static_cast<std::size_t>(i)];
        // Reads the tag when clicked: the second dot (tag 1) calls showPage(1).
        connect(dot, &QPushButton::clicked, this, [this, dot] { showPage(dot->property("tag").toInt()); });
    }
    // adjustSize first so the width covers only the shown dots: two 10 px dots with 8 px spacing
    // give 28 px. The move then places the row at x = (380 - 28) / 2 = 176 and y = 500 - 36 = 464.
    dotRow->adjustSize();
    dotRow->move((kItemSize.width() - dotRow->width()) / 2, kItemSize.height() - 36);
    // The row is created after collectionView_ as its sibling; raise keeps it painted above the
    // pages.
    dotRow->raise();
    row->addWidget(pages);

    auto* panel = new QWidget(loginView_);
    auto* controls = new QVBoxLayout(panel);
    controls->setContentsMargins(40, 40, 40, 40);
    controls->setSpacing(0);
    mainTitle_ = new QLabel(panel);
    mainTitle_->setObjectName(QStringLiteral("mainTitle"));
    QFont title = mainTitle_->font();
    title.setPixelSize(20);
    title.setBold(true);
    mainTitle_->setFont(title);
    mainTitle_->setWordWrap(true);
    lblTitle_ = new QLabel(panel);
    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    QFont heading = lblTitle_->font();
    heading.setPixelSize(16);
    heading.setWeight(QFont::Medium);
    lblTitle_->setFont(heading);
    lblTitle_->setWordWrap(true);
    lblSubTitle_ = new QLabel(panel);
    lblSubTitle_->setObjectName(QStringLiteral("lblSubTitle"));
    QFont body = lblSubTitle_->font();
    body.setPixelSize(14);
    lblSubTitle_->setFont(body);
    lblSubTitle_->setWordWrap(true);
    QPalette secondary = lblSubTitle_->palette();
    secondary.setColor(QPalette::WindowText, colour("TabText"));
    lblSubTitle_->setPalette(secondary);

    // Colour names as #rrggbb strings for the style sheets below.
    const QString themeColour = colour("ThemeColor").name();
    const QString fillColour = colour("ThemeFill").name();
    btnLogin_ = new QPushButton(panel);
    btnLogin_->setObjectName(QStringLiteral("btnLogin"));
    btnLogin_->setAccessibleName(QStringLiteral("btn_sign_in"));
    // The click handler reads this property at click time, so it decides which path loginClicked
    // takes.
    btnLogin_->setProperty("tag", kLoginTag);
    btnLogin_->setFixedHeight(40);
    btnLogin_->setCursor(Qt::PointingHandCursor);
    btnLogin_->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:8px;}"
                                            "QPushButton:disabled{background:%2;}")
                                 .arg(fillColour, colour("Separator").name()));
    auto* captionLayout = new QHBoxLayout(btnLogin_);
    lblLogin_ = new QLabel(btnLogin_);
    lblLogin_->setObjectName(QStringLiteral("lblLogin"));
    lblLogin_->setAlignment(Qt::AlignCenter);
    // The caption is a label inside the button; letting mouse events pass through means clicks on
    // the text still reach the button.
    lblLogin_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblLogin_->setStyleSheet(QStringLiteral("color:white;font-size:14px;font-weight:600;"));
    captionLayout->addWidget(lblLogin_);
    connect(btnLogin_, &QPushButton::clicked, this, [this] { loginClicked(btnLogin_->property("tag").toInt()); });

    createAccountButton_ = new QPushButton(panel);
    createAccountButton_->setObjectName(QStringLiteral("createAccountButton"));
    createAccountButton_->setFixedHeight(40);
    createAccountButton_->setCursor(Qt::PointingHandCursor);
    createAccountButton_->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                                                       "border-radius:8px;font-size:14px;}")
                                            .arg(themeColour, colour("Separator").name()));
    connect(createAccountButton_, &QPushButton::clicked, this, [this] { signUpButtonClicked(); });

    activityIndicator_ = new ActivityIndicator(panel);
    activityIndicator_->setObjectName(QStringLiteral("activityIndicator"));
    activityIndicator_->setVisible(false);

    controls->addStretch();
    controls->addWidget(mainTitle_);
    controls->addSpacing(24);
    controls->addWidget(lblTitle_);
    controls->addSpacing(10);
    controls->addWidget(lblSubTitle_);
    controls->addSpacing(32);
    controls->addWidget(btnLogin_);
    controls->addSpacing(12);
    controls->addWidget(createAccountButton_);
    controls->addSpacing(16);
    controls->addWidget(activityIndicator_, 0, Qt::AlignHCenter);
    controls->addStretch();
    row->addWidget(panel, 1);

    stack->addWidget(loginView_);
    // What was asked of the controls before they existed.
    btnLogin_->setEnabled(enableAuthentication.value());
    createAccountButton_->setEnabled(enableAuthentication.value());
    activityIndicator_->setVisible(activityShown_);
    // configureDots first: colourDots reads the "radius" property, and without it the dots would
    // have square corners.
    configureDots();
    colourDots(currentIndex_);
    applyTexts();
}

void LoginViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The loading state, revealed after three seconds (the block keeps the screen only weakly:
    // a page replaced meanwhile has nothing to reveal).
    logo_->setVisible(true);
    mapImgView_->setVisible(true);
    lblLoading_->setVisible(true);
    // From here on the model's callbacks reach setBusy, showActivity and showAccountPicker.
    model_->delegate = this;
    QPointer<LoginViewController> self(this);
    DispatchQueue::main().asyncAfter(kRevealSeconds, [self] {
        if (self) self->revealLoginView();
    });
    applyTexts();  // also on each appearance; set now so the first picture has them
}

void LoginViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    QPointer<LoginViewController> self(this);
    // Queued rather than called directly, so it runs after viewWillAppear returns; the QPointer
    // drops it if the screen is gone by then.
    DispatchQueue::main().async([self] {
        if (self) self->applyTexts();
    });
    // One timer for the screen's life; each appearance restarts it, so every appearance begins a
    // full interval of 5.0 x 1000 = 5000 ms.
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { autoScroll(); });
    }
    timer_->start(static_cast<int>(kAutoScrollInterval * 1000));
}

void LoginViewController::viewDidDisappear() {
    ViewController::viewDidDisappear();
    // The pages do not advance while the screen is off view.
    if (timer_) timer_->stop();
}

void LoginViewController::applyTexts() {
    if (!isViewLoaded()) return;
    // The loading label exists from loadView on, and the others only after makeLoginView, so this
    // may be called at either stage.
    lblLoading_->setText(text("loading") + QStringLiteral("..."));
    if (!loginView_) return;
    mainTitle_->setText(text("login.title"));
    lblTitle_->setText(text("onboarding.title.one"));
    lblSubTitle_->setText(text("onboarding.description.one"));
    lblLogin_->setText(text("login"));
    createAccountButton_->setText(text("signup"));
}

// Checks the widget's own hidden flag rather than isVisible, which also depends on the window
// being shown.
bool LoginViewController::isLoginViewShown() const { return loginView_ && !loginView_->isHidden(); }

void LoginViewController::revealLoginView() {
    if (!isViewLoaded()) return;
    makeLoginView();
    // If the controls could not be built, the loading state stays as it is.
    if (!loginView_) return;
    mapImgView_->setVisible(false);
    loginView_->setVisible(true);
    logo_->setVisible(false);
    lblLoading_->setVisible(false);
    // Carousel items are made only now, the first time the controls are shown.
    configureCarousel();
    loginView_->raise();
    // Runs last, once the controls exist and are shown.
    resumeSession();
}

// ---- busy and idle ----

void LoginViewController::setBusy(bool busy) {
    // Repeated calls are no-ops with no notifications: setBusy(true) twice notifies once. Both
    // values are stored before either is notified, so each observer sees the pair already changed,
    // e.g. setAuthenticationEnabled(false) gives busy true and enabled false.
    if (requestInProcess.value() == busy && enableAuthentication.value() == !busy) return;
    requestInProcess.store(busy);
    enableAuthentication.store(!busy);
    requestInProcess.notify();
    enableAuthentication.notify();
    if (btnLogin_) btnLogin_->setEnabled(!busy);
    if (createAccountButton_) createAccountButton_->setEnabled(!busy);
}

void LoginViewController::showActivity(bool shown) {
    QPointer<LoginViewController> self(this);
    // Queued on the main queue; activityShown_ is kept so that makeLoginView applies it to an
    // indicator made later.
    DispatchQueue::main().async([self, shown] {
        if (!self) return;
        self->activityShown_ = shown;
        if (self->activityIndicator_) self->activityIndicator_->setVisible(shown);
    });
}

// ---- the promotional pages ----

QColor LoginViewController::shownDotColour() {
    // Looked up on each call with the current appearance, so recolouring after a theme change
    // picks up the new colour.
    return appkit::colorNamed("PageDotActive", appkit::Application::shared().effectiveAppearance());
}
QColor LoginViewController::otherDotColour() {
    return appkit::colorNamed("PageDotInactive", appkit::Application::shared().effectiveAppearance());
}

QColor LoginViewController::dotColour(int page) const {
    // An invalid QColor for a page out of range or a dot not yet made, e.g. dotColour(0) before
    // makeLoginView.
    if (page < 0 || page >= static_cast<int>(dots_.size()) || !dots_[static_cast<std::size_t>(page)]) return {};
    return dots_[static_cast<std::size_t>(page)]->property("dotColour").value<QColor>();
}

void LoginViewController::configureDots() {
    for (const auto& dot : dots_) {
        if (!dot) continue;
        // Half the height: 10 / 2 gives a 5 px radius, which colourDots puts into the style sheet.
        dot->setProperty("radius", dot->height() / 2);  // round dots
    }
}

void LoginViewController::configureCarousel() {
    // revealLoginView can run more than once; the pages are filled only on the first call.
    if (carouselMade_) return;
    carouselMade_ = true;
    collectionView_->reloadData(static_cast<int>(kPromotionalImageNames.size()), [](int index) -> QWidget* {
        auto* item = new PromotionalScreenCollectionViewItem(kItemSize);
        // Each page shows its own picture, with no texts (the screen shows them once beside it).
        item->configure(kPromotionalImageNames[static_cast<std::size_t>(index)], "", "");
        return item;
    });
    // Jumps without animation to currentIndex_, so the first page shown matches the coloured dot.
    collectionView_->scrollToItem(currentIndex_);
}

void LoginViewController::advancePage() {
    int next = currentIndex_ + 1;
    // Wraps around: with two images, page 1 gives next = 2, which exceeds 1, so it becomes 0.
    if (next > static_cast<int>(kPromotionalImageNames.size()) - 1) next = 0;
    // Before the carousel exists, only the index and dots move; configureCarousel later scrolls to
    // that index.
    if (collectionView_) collectionView_->scrollToItem(next, kPageAnimationSeconds);
    currentIndex_ = next;
    colourDots(next);
}

void LoginViewController::showPage(int page) {
    // Ignores the page already shown and pages outside the images, e.g. showPage(2) with two
    // images.
    if (page == currentIndex_ || page < 0 || page >= static_cast<int>(kPromotionalImageNames.size())) return;
    currentIndex_ = page;
    if (collectionView_) collectionView_->scrollToItem(currentIndex_, kPageAnimationSeconds);
    colourDots(currentIndex_);
}

void LoginViewController::colourDots(int page) {
    // Only the two shown dots are coloured; the hidden third and fourth never get a "dotColour",
    // so dotColour reports invalid for them.
    for (int i = 0; i < 2; ++i) {
        QPushButton* dot = dots_[static_cast<std::size_t>(i)];
        if (!dot) continue;
        // A page outside 0 to 1 leaves both dots in the inactive colour.
        const QColor colour = i == page ? shownDotColour() : otherDotColour();
        dot->setProperty("dotColour", colour);
        dot->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:%2px;}")
                               .arg(colour.name())
                               .arg(dot->property("radius").toInt()));
    }
}

}  // namespace morvex
