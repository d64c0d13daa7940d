#include "appkit/AlertSheet.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "appkit/Colors.h"
#include "appkit/Window.h"
#include "appkit/ServiceText.h"

namespace morvex::appkit {

namespace {
constexpr int kWidth = 420;
constexpr int kMaxWidth = 640;
constexpr int kIconSize = 64;
// Margins, icon and gap beside the text column.
constexpr int kBesideText = 20 + 20 + kIconSize + 16;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The widest run of the text that a line cannot break (a long file name or address).
int widestWord(const QLabel& label) {
    const QFontMetrics metrics(label.font());
    int widest = 0;
    for (const QString& word : label.text().split(QRegularExpression(QStringLiteral("[\\s/]+")), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word + QLatin1Char('/')));
    return widest;
}

QIcon iconFor(AlertStyle style) {
    QStyle* s = QApplication::style();
    if (style == AlertStyle::Critical) return s->standardIcon(QStyle::SP_MessageBoxWarning);
    QIcon app = QGuiApplication::windowIcon();
    return app.isNull() ? s->standardIcon(QStyle::SP_MessageBoxInformation) : app;
}
}  // namespace

AlertSheet::AlertSheet() { setObjectName(QStringLiteral("AlertSheet")); }

void AlertSheet::setMessageText(std::string_view text) { message_ = std::string(text); }

void AlertSheet::setInformativeText(std::string_view text) { informative_ = std::string(text); }

QPushButton* AlertSheet::addButton(std::string_view title) {
    auto* button = new QPushButton(qs(title), this);
    const ModalResponse response = modal::firstButton + ModalResponse(buttons_.size());
    button->setProperty("modalResponse", QVariant::fromValue<qlonglong>(response));
    connect(button, &QPushButton::clicked, this, [this, response] { end(response); });
    buttons_.push_back(button);
    return button;
}

void AlertSheet::setAccessoryView(QWidget* view) {
    if (accessory_ && accessory_ != view) delete accessory_.data();
    accessory_ = view;
    if (view) view->setParent(this);
}

void AlertSheet::build() {
    if (built_) return;
    built_ = true;
    if (buttons_.empty()) addButton("OK");

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("alertIcon"));
    icon->setPixmap(iconFor(style_).pixmap(kIconSize, kIconSize));
    icon->setFixedSize(kIconSize, kIconSize);
    outer->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    outer->addLayout(column, 1);

    // The texts may be the service's (a refusal it gave): plain, and cut before they are laid out.
    auto* message = new QLabel(serviceText(message_), this);
    message->setObjectName(QStringLiteral("alertMessage"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    QFont title = message->font();
    title.setBold(true);
    title.setPixelSize(20);
    message->setFont(title);
    column->addWidget(message);

    if (!informative_.empty()) {
        auto* informative = new QLabel(serviceText(informative_), this);
        informative->setObjectName(QStringLiteral("alertInformative"));
        informative->setWordWrap(true);
        informative->setTextFormat(Qt::PlainText);
        QFont body = informative->font();
        body.setPixelSize(14);
        informative->setFont(body);
        column->addWidget(informative);
    }
    if (accessory_) column->addWidget(accessory_);

    // A word no line can break (a long file name) widens the alert, up to a limit, rather than
    // being cut.
    int columnWidth = kWidth - kBesideText;
    for (auto* label : findChildren<QLabel*>()) {
        if (label != icon) columnWidth = std::max(columnWidth, std::min(kMaxWidth - kBesideText, widestWord(*label)));
    }
    width_ = columnWidth + kBesideText;

    // The first button stands rightmost and answers Return, as people expect of the main choice.
    // Buttons whose titles do not fit side by side beside the icon (long words, German above all)
    // stand one under another across the text column instead, the first on top, so none is cut.
    constexpr int kButtonSpacing = 8;
    int rowWidth = kButtonSpacing * int(buttons_.size() - 1);
    for (auto* button : buttons_) rowWidth += std::max(80, button->sizeHint().width());
    QBoxLayout* row = nullptr;
    if (rowWidth <= columnWidth) {
        row = new QHBoxLayout;
        row->addStretch(1);
        for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
            (*it)->setMinimumWidth(80);
            row->addWidget(*it);
        }
    } else {
        row = new QVBoxLayout;
        for (auto* button : buttons_) row->addWidget(button);
    }
    row->setSpacing(kButtonSpacing);
    buttons_.front()->setDefault(true);
    buttons_.front()->setFocus();
    column->addSpacing(10);
    column->addLayout(row);

    // Titles and body in the heading colour of the alert's appearance.
    const Appearance appearance = Application::shared().effectiveAppearance();
    QPalette text = palette();
    text.setColor(QPalette::WindowText, colorNamed("HeadingText", appearance, text.color(QPalette::WindowText)));
    message->setPalette(text);
    for (auto* label : findChildren<QLabel*>(QStringLiteral("alertInformative"))) label->setPalette(text);
    // The card itself, as every card of the interface.
    QPalette card = palette();
    card.setColor(QPalette::Window, colorNamed("BottomColor", appearance, card.color(QPalette::Window)));
    setPalette(card);
    setAutoFillBackground(true);

    setFixedWidth(width_);
    adjustSize();
}

QSize AlertSheet::sizeHint() const {
    // The layout alone measures the texts at the width they would like (one line each) and leaves
    // a sheet too short for them once they wrap at the alert's width.
    if (!layout() || !built_) return Sheet::sizeHint();
    return {width_, layout()->totalHeightForWidth(width_)};
}

bool AlertSheet::beginSheetModalForWindow(Window* window, std::function<void(ModalResponse)> completion) {
    if (!window) {
        deleteLater();
        return false;
    }
    build();
    window->beginSheet(this, std::move(completion));
    return true;
}

ModalResponse AlertSheet::runModal() {
    build();
    return Sheet::runModal();
}

}  // namespace morvex::appkit
