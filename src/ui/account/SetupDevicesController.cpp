/*
 * Builds the set-up-devices page inside one vertical scroll area. It holds a rich-text subtitle, a
 * fixed grid of six platform boxes whose buttons open download pages, a status line with an error
 * and a retry, and a list of SetupDevicesRow rows for the platforms the service returns. Every
 * appearance calls fetchDevices, which the loading flag lets run only one request at a time. The
 * reply stores an error or calls setContent, which rebuilds the rows, and then refreshStatus shows
 * or hides the error and the retry. A row opens its own page on a left-button release and picks
 * its icon again when the palette or style changes.
 */
#include "ui/account/SetupDevicesController.h"

#include <QEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "appkit/Images.h"
#include "foundation/UserDefaults.h"
#include "state/AppPreferences.h"
#include "ui/account/AccountPage.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LayerViews.h"
#include "ui/kit/ThemedColor.h"
#include "appkit/ServiceText.h"

namespace morvex {

using account::qs;

namespace {

// The sentence with its two key phrases in the heading colour, the second in bold, as rich text. A
// phrase the sentence does not contain is left plain.
QString subtitleMarkup(const QString& sentence, const QString& part1, const QString& part2, const QColor& plain,
                       const QColor& headingColor) {
    // Holds one style per character. part2 is marked after part1, so where the two overlap part2
    // wins; only the first occurrence of each phrase is marked.
    std::vector<int> style(static_cast<std::size_t>(sentence.size()), 0);  // 0 plain, 1 part 1, 2 part 2
    auto mark = [&](const QString& part, int kind) {
        // An empty phrase gets -1 here, so it marks nothing rather than matching at position 0.
        const qsizetype at = part.isEmpty() ? -1 : sentence.indexOf(part);
        if (at < 0) return;
        for (qsizetype i = at; i < at + part.size(); ++i) style[static_cast<std::size_t>(i)] = kind;
    };
    mark(part1, 1);
    mark(part2, 2);
    const QString heading = headingColor.name();
    QString html;
    qsizetype i = 0;
    // Splits the sentence into runs of equal style, escapes each run and wraps it in one span. For
    // example, "Use one account on all devices" with part1 "one account" and part2 "all devices"
    // gives four spans: plain "Use ", heading "one account", plain " on ", and bold heading "all
    // devices".
    while (i < sentence.size()) {
        const int kind = style[static_cast<std::size_t>(i)];
        qsizetype end = i;
        while (end < sentence.size() && style[static_cast<std::size_t>(end)] == kind) ++end;
        const QString run = sentence.mid(i, end - i).toHtmlEscaped();
        if (kind == 0) html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(plain.name(), run);
        else if (kind == 1) html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(heading, run);
        else html += QStringLiteral("<span style=\"color:%1;font-weight:bold\">%2</span>").arg(heading, run);
        i = end;
    }
    return html;
}

// One box of the fixed grid: its tag, the text key of its name and its image name.
struct PlatformBox {
    int tag;
    const char* nameKey;
    const char* image;
};

// Table order sets grid position (row index/3, column index%3), so the six entries fill two rows
// of three.
constexpr PlatformBox kPlatforms[] = {
    {SetupDevicesModel::Desktop, "devices.platform.desktop", "DeviceDesktop"},
    {SetupDevicesModel::Android, "devices.platform.android", "DeviceAndroid"},
    {SetupDevicesModel::IOS, "devices.platform.ios", "DeviceIOS"},
    {SetupDevicesModel::AndroidTV, "devices.platform.androidtv", "DeviceAndroidTV"},
    {SetupDevicesModel::Chrome, "devices.platform.chrome", "DeviceChrome"},
    {SetupDevicesModel::Firefox, "devices.platform.firefox", "DeviceFirefox"},
};

}  // namespace

// ---- a row of the service's list ----

SetupDevicesRow::SetupDevicesRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SetupDevicesRow"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The box fills itself from its palette's Window colour, which paintBox sets. The outer layout
    // has no margins, so the box covers the whole row.
    backgroundBox = new QFrame(this);
    backgroundBox->setObjectName(QStringLiteral("backgroundBox"));
    backgroundBox->setAutoFillBackground(true);
    outer->addWidget(backgroundBox);
    auto* row = new QHBoxLayout(backgroundBox);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    icon = new QLabel(backgroundBox);
    icon->setFixedSize(24, 24);
    icon->setScaledContents(true);
    title = account::makeLabel(backgroundBox, {}, "HeadingText", 14);
    row->addWidget(icon);
    row->addWidget(title, 1);
    setFixedHeight(44);
}

// Keeps a copy of the device, so the row no longer depends on the caller's list.
void SetupDevicesRow::setObjectValue(const SetupDevicesModel::Devices::Device& device) {
    value_ = device;
    appkit::setServiceText(title, device.name);
    refreshIcon();
}

// With no device there is nothing to draw. Otherwise iconOf picks the dark or light icon from the
// row's current appearance, and a null image clears the pixmap.
void SetupDevicesRow::refreshIcon() {
    if (!value_) return;
    iconImage_ = SetupDevicesModel::iconOf(*value_, effectiveAppearance(this) == appkit::Appearance::Dark);
    icon->setPixmap(iconImage_.isNull() ? QPixmap() : QPixmap::fromImage(iconImage_));
}

void SetupDevicesRow::paintBox() {
    // Entering and leaving paint the same colour: the hover look is the row's, not a toggle.
    QPalette palette = backgroundBox->palette();
    palette.setColor(QPalette::Window, account::namedColor(this, "DeepNavy"));
    backgroundBox->setPalette(palette);
    title->setPalette([&] {
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        return p;
    }());
}

void SetupDevicesRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The flag is updated before painting, so paintBox runs with the new hover state.
    hovered = true;
    paintBox();
}

void SetupDevicesRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered = false;
    paintBox();
}

// Opens only on a left-button release inside the row, so a press dragged off the row and released
// elsewhere opens nothing.
void SetupDevicesRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openURLClicked();
}

void SetupDevicesRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette or style change may mean the light or dark look switched, so the icon is chosen
    // again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshIcon();
}

// Nothing opens when pageOf gives no page for the device.
void SetupDevicesRow::openURLClicked() {
    if (!value_) return;
    if (auto page = SetupDevicesModel::pageOf(*value_)) account::openWebPage(*page);
}

// ---- the page ----

SetupDevicesController::SetupDevicesController(QObject* parent) : ViewController(parent) {}

void SetupDevicesController::loadView() {
    QVBoxLayout* pageColumn = nullptr;
    QWidget* page = account::makePage("SetupDevicesView", account::text("devices.title"), &pageColumn);
    // Below the title everything scrolls: however many platforms the service lists, the page
    // asks the window for no more than its 760 x 500.
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("scrollView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // All content lies in this widget. Because it resizes with the viewport and the horizontal bar
    // is off, text wraps to the page width instead of scrolling sideways.
    auto* document = new QWidget;
    document->setObjectName(QStringLiteral("documentView"));
    auto* column = new QVBoxLayout(document);
    column->setContentsMargins(0, 0, 12, 0);  // room for the bar beside the boxes
    // Uses the page column's spacing, so the scrolled content is spaced like the title above it.
    column->setSpacing(pageColumn->spacing());
    scroll->setWidget(document);
    // The page's ground shows through; the bar is the settings pages' thin one.
    scroll->viewport()->setAutoFillBackground(false);
    document->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 0 4px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 30px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(account::namedColor(page, "Separator").name()));
    pageColumn->addWidget(scroll, 1);
    lblDesp = new QLabel(document);
    lblDesp->setObjectName(QStringLiteral("lblDesp"));
    lblDesp->setFont(systemFont(15));
    lblDesp->setWordWrap(true);
    lblDesp->setTextFormat(Qt::RichText);
    column->addWidget(lblDesp);
    column->addSpacing(8);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    // Six null slots, filled by tag below. Each tag is used as an index, so it must be less than
    // the table's size.
    platformButtons.assign(std::size(kPlatforms), nullptr);
    int index = 0;
    for (const PlatformBox& platform : kPlatforms) {
        auto* box = new CustomView(document);
        box->setObjectName(QStringLiteral("platform%1").arg(platform.tag));
        box->setBackgroundColor(ThemedColor::colorNamed("BottomColor"));
        box->setCornerRadius(12);
        box->setMinimumHeight(150);
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(20, 20, 20, 20);
        inside->setSpacing(10);
        auto* image = new QLabel(box);
        image->setPixmap(appkit::imageNamed(platform.image, QSize(32, 32)));
        image->setAlignment(Qt::AlignCenter);
        inside->addWidget(image);
        QLabel* name = account::makeLabel(box, account::text(platform.nameKey), "HeadingText", 14, true);
        name->setAlignment(Qt::AlignCenter);
        inside->addWidget(name);
        QPushButton* button = account::makeButton(box, account::text("devices.get.app"));
        button->setObjectName(QStringLiteral("platformButton%1").arg(platform.tag));
        button->setProperty("tag", platform.tag);
        const int tag = platform.tag;
        // The tag is captured by value, so each button opens its own platform however many buttons
        // there are.
        connect(button, &QPushButton::clicked, this, [this, tag] { openUrl(tag); });
        inside->addWidget(button, 0, Qt::AlignHCenter);
        platformButtons[static_cast<std::size_t>(platform.tag)] = button;
        grid->addWidget(box, index / 3, index % 3);
        ++index;
    }
    column->addLayout(grid);
    auto* status = new QHBoxLayout;
    errorLabel = account::makeLabel(document, {}, "Error", 13);
    errorLabel->setObjectName(QStringLiteral("errorMessage"));
    errorLabel->setWordWrap(true);
    status->addWidget(errorLabel, 1);
    retryButton = account::makeButton(document, account::text("retry"), false);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    connect(retryButton, &QPushButton::clicked, this, [this] { fetchDevices(); });
    status->addWidget(retryButton);
    column->addLayout(status);
    // Both are kept for rebuildRows, which puts the service's rows under the status line.
    rowsParent_ = document;
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    column->addLayout(rows_);
    column->addStretch(1);
    setView(page);
    // Rows and status are drawn here too, in case content or an error was set before the view
    // existed.
    rebuildRows();
    refreshStatus();
}

void SetupDevicesController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The colours are read from the label itself, so they follow the label's current look.
    lblDesp->setText(subtitleMarkup(account::text("setup_devices_subtitle"), account::text("setup_devices_subtitle_1"), account::text("setup_devices_subtitle_2"),
                                    account::namedColor(lblDesp, "TabText"), account::namedColor(lblDesp, "HeadingText")));
}

void SetupDevicesController::viewWillAppear() {
    ViewController::viewWillAppear();
    // Every appearance asks again, so rows that have changed since the last answer get updated.
    fetchDevices();
}

void SetupDevicesController::fetchDevices() {
    // A call while a request is running is dropped, such as a second retry click. Setting loading
    // and refreshing first disables the retry until the answer.
    if (loading) return;
    loading = true;
    refreshStatus();
    QPointer<SetupDevicesController> self(this);
    model.fetchDevices(lifetime_.guard([self](Result<SetupDevicesModel::Devices> result) {
        if (!self) return;
        self->loading = false;
        // Success clears the error and replaces the rows. A failure sets only the message, so the
        // last rows stay shown.
        if (result) {
            self->errorMessage.reset();
            self->setContent(std::move(result->devices));
        } else {
            self->errorMessage = account::text("devices.load.failed").toStdString();
        }
        self->refreshStatus();
    }));
}

// The retry button is shown only beside an error and is enabled only while no request is running.
void SetupDevicesController::refreshStatus() {
    if (!isViewLoaded()) return;
    if (errorLabel) {
        appkit::setServiceText(errorLabel, errorMessage.value_or(""));
        errorLabel->setVisible(errorMessage.has_value());
    }
    if (retryButton) {
        retryButton->setVisible(errorMessage.has_value());
        retryButton->setEnabled(!loading);
    }
}

// The preferred language from user defaults goes into the page address; nothing opens when
// pageForTag gives none.
void SetupDevicesController::openUrl(int tag) {
    const auto language = UserDefaults::standard().string(AppPreferences::Key::preferredLanguageCode);
    if (auto page = SetupDevicesModel::pageForTag(tag, language)) account::openWebPage(*page);
}

void SetupDevicesController::setContent(std::optional<std::vector<SetupDevicesModel::Devices::Device>> devices) {
    content_ = std::move(devices);
    rebuildRows();
}

// Does nothing before loadView creates rows_. Each pass removes every old row widget and its
// layout item until the layout is empty. No content means no rows.
void SetupDevicesController::rebuildRows() {
    if (!rows_) return;
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!content_) return;
    for (const auto& device : *content_) {
        auto* row = new SetupDevicesRow(rowsParent_);
        row->setObjectValue(device);
        rows_->addWidget(row);
    }
}

}  // namespace morvex
