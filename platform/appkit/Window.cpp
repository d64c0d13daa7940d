/*
 * Hosts one content view controller in a margin-free layout, keeps the window on a screen,
 * remembers its frame and queues sheets. Moves and resizes restart a 500 ms single-shot timer that
 * writes the frame under the autosave name to UserDefaults; hiding and destruction write it at
 * once. Showing and hiding drive the controller's appear and disappear once per visible period,
 * and minimising does not count as hiding. Only the front sheet of the queue is shown, and ending
 * it runs its completion and then presents the next one.
 */
#include "appkit/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <sstream>

#include "appkit/Sheet.h"
#include "appkit/ViewController.h"
#include "foundation/UserDefaults.h"

namespace morvex::appkit {

namespace {
// The frame is stored as the text "x y w h", which restoreFrame parses back.
std::string frameKey(const std::string& name) { return "NSWindow Frame " + name; }
}  // namespace

Window::Window(QSize contentSize) : application_(&Application::shared()) {
    // A close only hides the window; the window object lives on until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    resize(contentSize);
    // The timer batches a burst of move and resize events into a single write, made 500 ms after
    // the last one.
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(500);
    connect(saveTimer_, &QTimer::timeout, this, &Window::saveFrame);
    // Quitting is the application's decision (terminate), never a side effect of a closed window.
    QApplication::setQuitOnLastWindowClosed(false);
    application_->addWindow(this);
    connect(application_, &Application::effectiveAppearanceChanged, this, [this] { applyAppearance(); });
}

Window::~Window() {
    // A save still pending is flushed, so the last move before destruction is kept.
    if (saveTimer_->isActive()) saveFrame();
    // The application may already be gone when it owned the window's controller.
    if (application_) application_->removeWindow(this);
    // Sheets still waiting end with the window, answering stop.
    while (!sheets_.empty()) {
        // The entry is moved out and popped before its sheet and completion are told, so the loop
        // always advances to the next entry.
        PendingSheet pending = std::move(sheets_.front());
        sheets_.pop_front();
        if (pending.sheet) pending.sheet->markEnded(modal::stop);
        if (pending.completion) pending.completion(modal::stop);
    }
}

void Window::setTitle(std::string_view title) { setWindowTitle(QString::fromUtf8(title.data(), qsizetype(title.size()))); }

std::string Window::title() const { return windowTitle().toStdString(); }

void Window::setContentSize(QSize size) { resize(size); }

void Window::setFrameAutosaveName(std::string name) {
    autosaveName_ = std::move(name);
    // The frame is restored at once, so a name set before the first show places the window on that
    // show.
    restoreFrame();
}

void Window::saveFrame() {
    saveTimer_->stop();
    if (autosaveName_.empty()) return;
    const QRect g = geometry();
    std::ostringstream text;
    text << g.x() << ' ' << g.y() << ' ' << g.width() << ' ' << g.height();
    UserDefaults::standard().set(Value(text.str()), frameKey(autosaveName_));
}

void Window::restoreFrame() {
    if (autosaveName_.empty()) return;
    auto text = UserDefaults::standard().string(frameKey(autosaveName_));
    if (!text) return;
    std::istringstream in(*text);
    int x = 0, y = 0, w = 0, h = 0;
    // Unreadable text or a non-positive size is ignored; for example "10 20 0 300" leaves the
    // window as it is.
    if (!(in >> x >> y >> w >> h) || w <= 0 || h <= 0) return;
    const QRect frame(x, y, w, h);
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame)) onScreen = true;
    // When the saved frame touches no screen's available area, only its size is kept and the first
    // show centres the window instead.
    if (onScreen) {
        setGeometry(frame);
        placed_ = true;
        placeOnScreen();
    } else {
        resize(w, h);
    }
}

void Window::placeOnScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    QRect frame = geometry();
    // A window that was never restored or moved by its caller is centred on the primary screen
    // once.
    if (!placed_ && !testAttribute(Qt::WA_Moved)) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            frame.moveCenter(primary->availableGeometry().center());
            placed_ = true;
        }
    }
    // The screen the frame covers most (the primary one when it covers none).
    QScreen* best = QGuiApplication::primaryScreen();
    long long most = 0;
    for (QScreen* screen : screens) {
        const QRect common = screen->availableGeometry().intersected(frame);
        const long long area = static_cast<long long>(common.width()) * common.height();
        // Only a strictly larger overlap replaces the primary screen, so a frame covering no
        // screen is clamped to the primary one.
        if (area > most) most = area, best = screen;
    }
    if (!best) return;
    const QRect area = best->availableGeometry();
    // The top-left corner (and so the title bar) stays on screen even when the window is larger.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    // Geometry is set only on a real move, because each move restarts the save timer.
    if (frame.topLeft() != geometry().topLeft()) setGeometry(frame);
}

void Window::frameChanged() {
    // Frames are saved only while visible, so sizing or placing the window before its first show
    // writes nothing.
    if (!autosaveName_.empty() && isVisible()) saveTimer_->start();
}

void Window::setContentViewController(ViewController* controller) {
    if (controller == content_) return;
    ViewController* old = content_;
    // Appearance callbacks run only while the window is shown and has appeared; otherwise the
    // views are just swapped.
    const bool shown = isVisible() && appeared_;
    if (old && shown && old->visible_) old->viewWillDisappear();
    QWidget* view = controller ? controller->view() : nullptr;
    if (controller) {
        controller->setParent(this);
        if (shown) controller->viewWillAppear();
    }
    if (old && old->isViewLoaded()) {
        layout_->removeWidget(old->view());
        old->view()->hide();
    }
    content_ = controller;
    if (view) {
        layout_->addWidget(view);
        view->show();
    }
    if (old) {
        if (shown && old->visible_) {
            old->visible_ = false;
            old->viewDidDisappear();
        }
        // The window owns its content controller, so the replaced one is deleted once control
        // returns to the event loop.
        old->deleteLater();
    }
    if (controller && shown) {
        controller->visible_ = true;
        controller->viewDidAppear();
    }
    emit contentViewControllerChanged();
}

void Window::setTitleBarIcon(const QIcon& icon) { setWindowIcon(icon); }

void Window::setAppearance(std::optional<Appearance> appearance) {
    appearance_ = appearance;
    applyAppearance();
}

Appearance Window::effectiveAppearance() const {
    if (appearance_) return *appearance_;
    return application_ ? application_->effectiveAppearance() : Appearance::Light;
}

void Window::applyAppearance() {
    // Without its own appearance the window follows the application's palette, which the
    // connection in the constructor reapplies on every change.
    if (appearance_) setPalette(paletteFor(*appearance_));
    else setPalette(QApplication::palette());
}

void Window::beginSheet(Sheet* sheet, std::function<void(ModalResponse)> completion) {
    if (!sheet) return;
    sheet->attach(this);
    sheets_.push_back({sheet, std::move(completion)});
    // A sheet begun while another is showing only waits in the queue.
    presentNextSheet();
}

Sheet* Window::attachedSheet() const {
    if (sheets_.empty() || !sheets_.front().sheet || !sheets_.front().sheet->isVisible()) return nullptr;
    return sheets_.front().sheet;
}

void Window::presentNextSheet() {
    while (!sheets_.empty() && !sheets_.front().sheet) sheets_.pop_front();
    if (sheets_.empty()) return;
    Sheet* sheet = sheets_.front().sheet;
    if (sheet->isVisible()) return;
    sheet->adjustSize();
    // Hung from the top edge of the window, in the middle.
    const QRect g = geometry();
    // Example: a window at x 100 and 800 wide with a sheet 400 wide puts the sheet at x 300.
    sheet->move(g.x() + (g.width() - sheet->width()) / 2, g.y());
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

void Window::endSheet(Sheet* sheet, ModalResponse response) {
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [sheet](const PendingSheet& p) { return p.sheet == sheet; });
    // A sheet that is not in the queue, such as one already ended, is ignored.
    if (it == sheets_.end()) return;
    PendingSheet pending = std::move(*it);
    sheets_.erase(it);
    sheet->markEnded(response);
    sheet->hide();
    sheet->deleteLater();
    // The completion runs before the next queued sheet is shown.
    if (pending.completion) pending.completion(response);
    emit sheetEnded(response);
    presentNextSheet();
}

void Window::deminiaturize() {
    if (isMinimized()) showNormal();
}

void Window::makeKeyAndOrderFront() {
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

void Window::performClose() { close(); }

void Window::closeEvent(QCloseEvent* event) {
    // The delegate may veto the close, and the window then stays open.
    if (delegate_ && !delegate_->windowShouldClose(*this)) {
        event->ignore();
        return;
    }
    event->accept();
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window shown minimised is not placed, but it counts as placed so a later show does not
    // centre it again.
    if (!isMinimized()) placeOnScreen();
    placed_ = true;
    if (appeared_) return;
    appeared_ = true;
    if (content_) content_->appear();
}

void Window::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising is no disappearance.
    if (!appeared_ || isMinimized()) return;
    appeared_ = false;
    saveFrame();
    if (content_) content_->disappear();
}

void Window::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    frameChanged();
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frameChanged();
}

}  // namespace morvex::appkit
