/*
 * Shows the reconnect countdown as one wrapped plain-text line, driven by a repeating one-second
 * Timer that the constructor makes. On each tick the model is asked what happened and is given
 * endAttachedAlertSheet so it can close the alert. A Counting tick refreshes the line, while
 * Reconnected or Stopped invalidates the timer. The destructor invalidates the timer so it never
 * fires for a dead view.
 */
#include "ui/kit/AutoDialView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "appkit/AlertSheet.h"
#include "appkit/Application.h"
#include "appkit/Window.h"

namespace morvex {

AutoDialView::AutoDialView(std::unique_ptr<AutoDialModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), message_(new QLabel(this)) {
    setObjectName(QStringLiteral("AutoDialView"));
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    QFont font = message_->font();
    font.setPixelSize(13);
    message_->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(message_);
    // Shown from the start, so the line is never empty before the first tick.
    message_->setText(QString::fromStdString(model_->countdownText()));
    QPointer<AutoDialView> self(this);
    // The closure holds only a QPointer, so a tick that arrives after the widget is deleted does
    // nothing.
    timer_ = Timer::scheduledTimer(1.0, true, [self](Timer&) {
        if (self) self->updateTime();
    });
}

AutoDialView::~AutoDialView() { timer_->invalidate(); }

// Counting needs both a valid timer and a model that has not stopped; if either fails, this
// returns false.
bool AutoDialView::isCounting() const { return timer_->isValid() && !model_->isStopped(); }

void AutoDialView::updateTime() {
    switch (model_->tick(&AutoDialView::endAttachedAlertSheet)) {
    case AutoDialModel::Tick::Counting:
        message_->setText(QString::fromStdString(model_->countdownText()));
        break;
    case AutoDialModel::Tick::Reconnected:
    case AutoDialModel::Tick::Stopped:
        timer_->invalidate();
        break;
    }
}

// Stops the model as well as the timer, so the model reports stopped even between ticks.
void AutoDialView::invalidateTimer() {
    timer_->invalidate();
    model_->invalidate();
}

bool AutoDialView::endAttachedAlertSheet() {
    appkit::Window* window = appkit::Application::shared().firstWindow();
    if (!window) return false;
    // qobject_cast gives null for a sheet that is not an AlertSheet, so any other attached sheet
    // is left open.
    auto* sheet = qobject_cast<appkit::AlertSheet*>(window->attachedSheet());
    if (!sheet) return false;
    window->endSheet(sheet);
    return true;
}

std::shared_ptr<AutoDialCountdown> AutoDialCountdown::make(std::unique_ptr<AutoDialModel> model) {
    return std::make_shared<AutoDialCountdown>(new AutoDialView(std::move(model)));
}

}  // namespace morvex
