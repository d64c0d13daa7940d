#include "ui/locations/KillDedicatedSession.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QVBoxLayout>

#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "ui/kit/LayerViews.h"
#include "ui/locations/CountriesStyle.h"

namespace morvex {

KillDedicatedSession::KillDedicatedSession(QObject* parent) : KillDedicatedSession(KillDedicatedSessionModel(), parent) {}

namespace {
// The sheet's least width; its height follows its texts.
constexpr int kWidth = 380;
constexpr int kMargin = 20;
}  // namespace

KillDedicatedSession::KillDedicatedSession(KillDedicatedSessionModel model_, QObject* parent)
    : ViewController(parent), model(std::move(model_)) {}

void KillDedicatedSession::loadView() {
    auto* view = new CustomView;
    view->setObjectName(QStringLiteral("KillDedicatedSession"));
    view->setBackgroundColor(ThemedColor::colorNamed("PopupBGColorNew"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(10);

    title_ = new QLabel(countries::qs(localized("ip.in.use")), view);
    title_->setFont(systemFont(20, QFont::Bold));
    column->addWidget(title_);
    message_ = new QLabel(countries::qs(localized("dedicated.ip.release.message")), view);
    message_->setFont(systemFont(14));
    message_->setWordWrap(true);
    column->addWidget(message_);
    outcome_ = new QLabel(view);
    outcome_->setObjectName(QStringLiteral("releaseOutcome"));
    outcome_->setFont(systemFont(13, QFont::DemiBold));
    outcome_->setWordWrap(true);
    outcome_->hide();
    column->addWidget(outcome_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    close_ = countries::sheetButton(view);
    close_->setObjectName(QStringLiteral("releaseClose"));
    close_->setText(countries::qs(localized("dedicated.ip.release.close")));
    kill_ = countries::sheetButton(view);
    kill_->setObjectName(QStringLiteral("releaseKillSession"));
    kill_->setText(countries::qs(localized("kill.session")));
    // "End Other Session" is wider than the other sheets' words, and longer still in German.
    kill_->setFixedWidth(std::max(kill_->width(), kill_->fontMetrics().horizontalAdvance(kill_->text()) + 32));
    buttons->addStretch(1);
    buttons->addWidget(close_);
    buttons->addWidget(kill_);
    column->addLayout(buttons);
    // As wide as the buttons need, with the margins kept (German words are longer).
    width_ = std::max(kWidth, close_->width() + buttons->spacing() + kill_->width() + 2 * kMargin);
    view->setFixedWidth(width_);

    connect(kill_, &QPushButton::clicked, this, [this] { killSession(); });
    connect(close_, &QPushButton::clicked, this, [this] { dismissSheet(); });
    setView(view);
    fitTexts();
}

void KillDedicatedSession::fitTexts() {
    // A wrapped text is as tall as its lines at the sheet's width; the sheet grows to hold them.
    for (QLabel* label : {message_.data(), outcome_.data()})
        if (label) label->setMinimumHeight(label->isHidden() ? 0 : label->heightForWidth(width_ - 2 * kMargin));
    if (!view()) return;
    view()->adjustSize();
    setPreferredContentSize(view()->size());
    if (QWidget* sheet = view()->parentWidget()) sheet->adjustSize();
}

void KillDedicatedSession::viewWillAppear() {
    ViewController::viewWillAppear();
    // Resolved in the window the sheet shows in, whose look it takes.
    countries::setTextColor(title_, ThemedColor::colorNamed("PopupTitleColor").resolve(view()));
    countries::setTextColor(message_, ThemedColor::colorNamed("PopupContentColor").resolve(view()));
    countries::setTextColor(outcome_, ThemedColor::colorNamed("PopupContentColor").resolve(view()));
    countries::colorSheetButton(close_, false);
    countries::colorSheetButton(kill_, true);
}

void KillDedicatedSession::killSession() {
    if (kill_) kill_->setEnabled(false);  // one request at a time
    auto answered = lifetime_.callback<Result<bool>>([this](Result<bool> result) { showOutcome(result); });
    model.killSession([answered](Result<bool> result) {
        DispatchQueue::main().async([answered, result] { answered(result); });
    });
}

void KillDedicatedSession::showOutcome(const Result<bool>& result) {
    if (result) log::print("Success");
    else log::print("Error: " + result.error().localizedDescription());
    if (!outcome_) return;
    outcome_->setText(result ? countries::qs(localized("dedicated.ip.release.done"))
                             : countries::qs(result.error().localizedDescription()));
    outcome_->show();
    fitTexts();
    // Once the other session has ended there is nothing more to end; after a failure, try again.
    if (kill_) kill_->setEnabled(!result);
}

void KillDedicatedSession::dismissSheet() {
    appkit::Window* main = appkit::Application::shared().firstWindow();
    if (!main || !main->attachedSheet()) return;
    main->endSheet(main->attachedSheet(), kClosedResponse);
}

}  // namespace morvex
