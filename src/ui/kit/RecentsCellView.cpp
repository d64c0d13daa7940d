/*
 * Builds one row of the recent locations: a 24-pixel round flag, the location's name taking the
 * spare width, and a P2P tag. The constructor lays the row out once, and configure fills it from a
 * server pointer; a null server leaves the row with no flag and an empty name.
 */
#include "ui/kit/RecentsCellView.h"

#include <QHBoxLayout>
#include <any>

#include "ui/kit/DashboardStyle.h"
#include "viewmodels/DashboardText.h"
#include "ui/kit/Transformers.h"
#include "appkit/ServiceText.h"

namespace morvex {

namespace {

constexpr int kFlagSide = 24;

QLabel* text(const char* name, QWidget* parent, int size, QFont::Weight weight, std::string_view colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(dashboard::font(size, weight));
    // The colour goes in a style sheet: inside a tile (a button with a style sheet of its own) Qt
    // takes a label's palette from the application's.
    dashboard::styleWithLook(label, [label, colour] {
        // HexArgb keeps the look colour's alpha in the style sheet, which the plain #rrggbb name
        // would drop.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(dashboard::color(colour).name(QColor::HexArgb)));
    });
    return label;
}

}  // namespace

RecentsCellView::RecentsCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RecentsCellView"));
    // Mouse events pass through the row to whatever lies beneath it, so the row itself never takes
    // a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    imgView_ = new QLabel(this);
    imgView_->setObjectName(QStringLiteral("imgView"));
    imgView_->setFixedSize(kFlagSide, kFlagSide);
    lblTitle_ = text("lblTitle", this, 14, QFont::Medium, "HeadingText");
    // With an Ignored horizontal policy, a long name does not widen the row; the title gets
    // whatever width the stretch of 1 at the addWidget call gives it.
    lblTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    p2pTag_ = text("p2pTag", this, 11, QFont::DemiBold, "ThemeColor");
    p2pTag_->setText(QStringLiteral("P2P"));
    row->addWidget(imgView_);
    row->addWidget(lblTitle_, 1);
    row->addWidget(p2pTag_);
}

void RecentsCellView::configure(const ZevuDataFetcherTypes::ServerPtr& server) {
    // The tag is hidden on every configure, and nothing in this file shows it again.
    p2pTag_->hide();
    // Clearing first means a reused row with a null server does not keep the previous location's
    // flag.
    imgView_->clear();
    if (server) imgView_->setPixmap(dashboard::roundFlag(dashboard::flagImageName(server->code), kFlagSide, dashboard::flagBorderColor()));
    const auto name = server ? transformers::serverName(std::any(server)) : std::nullopt;
    appkit::setServiceText(lblTitle_, name.value_or(""));
}

}  // namespace morvex
