/*
 * Builds the add-on sheet's content, a web view over a footer holding a thin busy bar and the
 * Cancel and Get buttons, and drives its loading. loadView makes the widgets. viewDidLoad then
 * binds the busy bar to `loading`, hooks the web view's finish report and starts the prefetch.
 * Only the prefetch's callback loads the page in the web view. The buttons close the sheet through
 * the application's first window, and makeWindow wraps the dialog in the sheet that becomes its
 * parent.
 */
#include "ui/kit/AddonDialog.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "appkit/Colors.h"
#include "appkit/Sheet.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/HttpSession.h"

namespace morvex {

namespace {

// The default Prefetch sends one GET on the shared session with the dialog's timeout. `done` is
// moved into the completion, so it runs once the session answers, whether the request succeeded or
// failed.
void sharedSessionGet(const QUrl& url, std::function<void()> done) {
    http::Request request;
    request.url = url;
    request.timeoutInterval = AddonDialog::kTimeoutSeconds;
    // Whatever it answers, the page is shown next: the answer itself is not looked at.
    http::Session::shared().request(std::move(request), nullptr, false,
                                    [done = std::move(done)](const http::DataResponse&) { done(); });
}

// Builds one 126 by 30 footer button, labelled by its localization key. The blue is always taken
// from the Light appearance: the primary button fills with it, and the other stays transparent
// with white text and a half-transparent white border.
QPushButton* sheetButton(const char* name, const std::string& key, bool primary, QWidget* parent) {
    auto* button = new QPushButton(QString::fromStdString(localized(key)), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(126, 30);
    button->setCursor(Qt::PointingHandCursor);
    const QColor blue = appkit::colorNamed("PopupOKButtonBGColor", appkit::Appearance::Light);
    button->setStyleSheet(primary ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                                   " font-size: 13px; font-weight: 600; }")
                                        .arg(blue.name())
                                  : QStringLiteral("QPushButton { background: transparent; color: white; border: 1px solid"
                                                   " rgba(255, 255, 255, 0.45); border-radius: 8px; font-size: 13px; }"));
    return button;
}

// A sheet that shows a controller's view as its whole content and keeps the controller.
class AddonWindow : public appkit::Sheet {
public:
    // Making the sheet the dialog's parent gives it ownership, so destroying the window deletes
    // the controller too.
    explicit AddonWindow(AddonDialog* dialog) {
        setObjectName(QStringLiteral("AddonWindow"));
        dialog->setParent(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dialog->view());
        // Without auto-fill the palette's Window colour would not be painted behind the view.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, appkit::colorNamed("AddonSheetBackground", appkit::Appearance::Light));
        setPalette(p);
        setFixedSize(AddonDialog::kSize);
    }
};

}  // namespace

// An empty Prefetch falls back to sharedSessionGet, so prefetch_ is never empty when viewDidLoad
// calls it.
AddonDialog::AddonDialog(Prefetch prefetch, QObject* parent)
    : ViewController(parent), prefetch_(prefetch ? std::move(prefetch) : Prefetch(sharedSessionGet)) {}

void AddonDialog::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("AddonDialogView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    webview_ = new appkit::WebView(view);
    webview_->setObjectName(QStringLiteral("webview"));
    column->addWidget(webview_, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 14, 20, 14);
    bar->setSpacing(12);
    cancel_ = sheetButton("cancelButton", "button.cancel", false, view);
    get_ = sheetButton("getButton", "addon.dialog.get", true, view);
    // A range of 0 to 0 makes the bar draw as an indeterminate busy indicator, and 80 by 4 keeps
    // it a thin line.
    spinner_ = new QProgressBar(view);
    spinner_->setObjectName(QStringLiteral("loadingIndicator"));
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(80, 4);
    bar->addWidget(spinner_, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    bar->addWidget(cancel_);
    bar->addWidget(get_);
    column->addLayout(bar);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelClicked(); });
    connect(get_, &QPushButton::clicked, this, [this] { getClicked(); });
    setPreferredContentSize(kSize);
    setView(view);
}

void AddonDialog::viewDidLoad() {
    // The subscription is kept in showsLoading_ so the binding lives as long as the dialog. The
    // spinner_ check covers a bar already deleted with its view.
    showsLoading_ = loading.observe([this](bool on) {
        if (spinner_) spinner_->setVisible(on);
    }, true);
    loading = true;
    webview_->didFinishNavigation = [this](bool ok) { didFinishNavigation(ok); };
    // Without an address nothing is fetched, so `loading` stays true and the busy bar keeps
    // showing until the sheet is ended.
    if (!addonURL) return;
    // The prefetch may answer after the dialog is gone; the QPointer turns that late callback into
    // nothing.
    QPointer<AddonDialog> self(this);
    prefetch_(*addonURL, [self] {
        if (self) self->loadPage();
    });
}

void AddonDialog::loadPage() {
    if (webview_ && addonURL) webview_->load(*addonURL);
}

void AddonDialog::didFinishNavigation(bool ok) {
    // A page the engine could not show is no finished page: the spinner stays for Cancel.
    if (ok) loading = false;
}

void AddonDialog::cancelClicked() { endSheet(kCancel); }

void AddonDialog::getClicked() { endSheet(kGet); }

// This ends whatever sheet the first window has attached, not necessarily this dialog's window.
// With no window or no sheet attached, the click does nothing.
void AddonDialog::endSheet(appkit::ModalResponse code) {
    appkit::Window* main = appkit::Application::shared().firstWindow();
    if (!main) return;
    if (appkit::Sheet* sheet = main->attachedSheet()) main->endSheet(sheet, code);
}

appkit::Sheet* AddonDialog::makeWindow(AddonDialog* dialog) { return new AddonWindow(dialog); }

}  // namespace morvex
