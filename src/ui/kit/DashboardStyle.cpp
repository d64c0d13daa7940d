#include "ui/kit/DashboardStyle.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "appkit/Application.h"
#include "appkit/Colors.h"
#include "appkit/Images.h"

namespace morvex::dashboard {

namespace {
QPixmap blank(int side, qreal ratio) {
    QPixmap out(QSize(side, side) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    return out;
}

QPixmap drawRound(const QPixmap& flag, int side, QColor border, qreal ratio) {
    QPixmap out = blank(side, ratio);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0.75, 0.75, side - 1.5, side - 1.5);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    painter.drawPixmap(QRectF(0, 0, side, side), flag, flag.rect());
    painter.setClipping(false);
    painter.setPen(QPen(border, 1.5));
    painter.drawEllipse(circle);
    return out;
}
}  // namespace

QPixmap roundFlag(std::string_view imageName, int side, QColor border) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (imageName.empty()) return blank(side, ratio);
    // Square flags, drawn larger than the circle so the circle is filled edge to edge. At one
    // device pixel per pixel each flag is the build's drawing at this side.
    const QPixmap flag = appkit::imageNamed(imageName, QSize(side, side));
    if (appkit::hasImage(imageName)) return drawRound(flag, side, border, ratio);
    // Every code without a flag (a list may hold any number of made-up ones) shows the same
    // placeholder: made round once per side, border and pixel ratio, and shared.
    static QHash<QString, QPixmap> missing;
    const QString key = QStringLiteral("%1/%2/%3").arg(side).arg(border.rgba()).arg(ratio);
    if (auto found = missing.constFind(key); found != missing.cend()) return *found;
    if (missing.size() >= 64) missing.clear();  // a handful of sides in two looks
    return missing.insert(key, drawRound(flag, side, border, ratio)).value();
}

QColor flagBorderColor() {
    // The main window, where the dashboard lives, draws in the application's appearance; in dark
    // the flags take a white ring.
    if (appkit::Application::shared().effectiveAppearance() == appkit::Appearance::Dark) return Qt::white;
    return appkit::colorNamed("FlagBorderLight", appkit::Appearance::Light, QColor(34, 47, 56));
}

QFont font(int pointSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pointSize);
    f.setWeight(weight);
    return f;
}

QColor color(std::string_view name) { return appkit::colorNamed(name, appkit::Application::shared().effectiveAppearance()); }

void styleWithLook(QObject* owner, std::function<void()> apply) {
    apply();
    QObject::connect(&appkit::Application::shared(), &appkit::Application::effectiveAppearanceChanged, owner,
                     [apply = std::move(apply)] { apply(); });
}

void setTickingText(QLabel* label, const QString& text) {
    if (!label || label->text() == text) return;
    // The text's shape: every digit as a zero. The size follows the shape alone.
    QString shape = text;
    for (QChar& c : shape)
        if (c.isDigit()) c = u'0';
    static const char* const kShape = "morvexTickingShape";
    if (const QVariant shown = label->property(kShape); !shown.isValid() || shown.toString() != shape) {
        label->setProperty(kShape, shape);
        const QFontMetrics metrics = label->fontMetrics();
        QChar widest = u'0';
        for (char16_t d = u'1'; d <= u'9'; ++d)
            if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) widest = QChar(d);
        QString widestText = shape;
        for (QChar& c : widestText)
            if (c == u'0') c = widest;
        // The size the label asks for with that text (QLabel's own sum for one plain line), fixed:
        // a label of fixed size lays nothing out again when its text changes.
        const int flags = int(label->alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter));
        const QRect bounds = metrics.boundingRect(0, 0, 2000, 2000, flags, widestText);
        const QMargins margins = label->contentsMargins();
        const int extra = 2 * label->margin();
        const QSize size(bounds.width() + extra + margins.left() + margins.right(),
                         bounds.height() + extra + margins.top() + margins.bottom());
        if (label->minimumSize() != size || label->maximumSize() != size) label->setFixedSize(size);
    }
    label->setText(text);
}

}  // namespace morvex::dashboard
