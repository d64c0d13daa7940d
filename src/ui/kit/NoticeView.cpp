/*
 * Shows a notice with white text (an optional title, a message and an OK button) over the lower
 * part of a content view. showNotice removes any notice already placed directly on that view, then
 * configures and raises a new one. configure fills the texts and calls place, which sizes the
 * notice to fit its longest word and centres it above the bottom margin. The notice re-places
 * itself each time its parent is resized. OK hides it and deletes it later.
 */
#include "ui/kit/NoticeView.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "appkit/ServiceText.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/ToastView.h"

namespace morvex {

namespace {

// The labels are plain text, word-wrapped and see-through, so the toast ground painted behind them
// shows. Both text palette roles are white.
QLabel* whiteLabel(QWidget* parent, const char* name, QFont font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    label->setPalette(palette);
    return label;
}

}  // namespace

// The constructor only builds the widgets; its size and position come from configure, which must
// be called before the notice is useful.
NoticeView::NoticeView(QWidget* parent)
    : QWidget(parent),
      titleLabel_(whiteLabel(this, "noticeTitle", systemFont(14, QFont::Bold))),
      messageLabel_(whiteLabel(this, "noticeMessage", systemFont(14))),
      okButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("NoticeView"));
    // The address in the message is there to be copied.
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    okButton_->setObjectName(QStringLiteral("noticeOK"));
    okButton_->setFont(systemFont(13));
    okButton_->setCursor(Qt::PointingHandCursor);
    okButton_->setMinimumSize(60, 30);
    okButton_->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: transparent; border: 1px solid white; border-radius: 6px;"
        " padding: 0 12px; }"));
    // The button hides the notice at once and deletes it on a later event-loop pass, so it is not
    // destroyed in the middle of its own click signal.
    connect(okButton_, &QPushButton::clicked, this, [this] {
        hide();
        deleteLater();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, 12, kPadding, 12);
    column->setSpacing(4);
    column->addWidget(titleLabel_);
    column->addWidget(messageLabel_);
    column->addSpacing(4);
    column->addWidget(okButton_, 0, Qt::AlignRight);
    // Only the parent at construction is watched for resizes. Without a parent, place does
    // nothing.
    if (parent) parent->installEventFilter(this);
}

void NoticeView::configure(std::string_view title, std::string_view message) {
    appkit::setServiceText(titleLabel_, title);
    appkit::setServiceText(messageLabel_, message);
    // An empty title hides its label, so no blank line appears above the message.
    titleLabel_->setVisible(!title.empty());
    okButton_->setText(QString::fromStdString(localized("ok")));
    // This must run after the texts are set, because the width depends on the message's words.
    place();
}

void NoticeView::place() {
    QWidget* content = parentWidget();
    if (!content) return;
    // A word no line can break (the address) widens the notice rather than being cut, as far as
    // the content allows.
    const QFontMetrics metrics(messageLabel_->font());
    int widestWord = 0;
    for (const QString& word : messageLabel_->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    // The width is at least kWidth, widened to fit the longest word plus padding and 2 points. It
    // is capped at the content width less a margin on each side, and never goes below 0.
    const int width = std::min(std::max(kWidth, widestWord + 2 * kPadding + 2), std::max(0, content->width() - 2 * kBottomMargin));
    // Wrapped labels report height-for-width, so the height is computed for the width just chosen.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
    // The notice is centred horizontally, with its bottom edge kBottomMargin above the content's
    // bottom.
    setGeometry((content->width() - width) / 2, content->height() - kBottomMargin - height, width, height);
}

bool NoticeView::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on unchanged; this filter only re-places the notice.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void NoticeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The rounded ground is shared with toasts, so notices and toasts look the same.
    paintToastGround(p, rect());
}

NoticeView* showNotice(QWidget* content, std::string_view title, std::string_view message) {
    if (!content) return nullptr;
    // Only direct children are removed, so at most one notice shows per content view. Each is
    // hidden at once because deletion is deferred.
    for (auto* shown : content->findChildren<NoticeView*>(Qt::FindDirectChildrenOnly)) {
        shown->hide();
        shown->deleteLater();
    }
    auto* notice = new NoticeView(content);
    notice->configure(title, message);
    // Raising puts the notice above sibling views added before it.
    notice->show();
    notice->raise();
    return notice;
}

NoticeView* showNotice(appkit::Window* window, std::string_view title, std::string_view message) {
    if (!window) return nullptr;
    appkit::ViewController* content = window->contentViewController();
    // A window without a content controller gives null, just as a null window does.
    return content ? showNotice(content->view(), title, message) : nullptr;
}

}  // namespace morvex
