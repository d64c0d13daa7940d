#pragma once
// The sheet that offers to end the other session holding the user's dedicated IP, so this device
// can use it: "End Other Session" sends the request and says how it went (the sheet stays open),
// "Close" ends the sheet attached to the application's first window. The sectioned country list
// presents it when the dedicated IP chosen there is in use elsewhere.
//
// Threads: main thread. The service's answer is brought to the main thread before it is shown.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <string_view>

#include "appkit/ViewController.h"
#include "foundation/Lifetime.h"
#include "vpn/KillDedicatedSessionModel.h"

namespace morvex {

class KillDedicatedSession : public appkit::ViewController {
    Q_OBJECT
public:
    static constexpr std::string_view kStoryboard = "KillDedicatedSession";
    static constexpr std::string_view kStoryboardID = "KillDedicatedSession";
    // The response the closing button ends the sheet with.
    static constexpr int kClosedResponse = 1;

    // Over a new user record and the shared API client, or the model given.
    explicit KillDedicatedSession(QObject* parent = nullptr);
    explicit KillDedicatedSession(KillDedicatedSessionModel model, QObject* parent = nullptr);

    KillDedicatedSessionModel model;

    void loadView() override;
    void viewWillAppear() override;

    // "End Other Session": the request, then its outcome under the message.
    void killSession();
    // "Close": ends the sheet attached to the application's first window, if there is one.
    void dismissSheet();

    QPushButton* killButton() const { return kill_; }
    QPushButton* closeButton() const { return close_; }
    // The outcome line; empty until the request has answered.
    QString outcome() const { return outcome_ ? outcome_->text() : QString(); }

private:
    void showOutcome(const Result<bool>& result);
    void fitTexts();

    QPointer<QLabel> title_, message_, outcome_;
    QPointer<QPushButton> kill_, close_;
    int width_ = 0;  // the sheet's, set when its view is made
    Lifetime lifetime_;
};

}  // namespace morvex
