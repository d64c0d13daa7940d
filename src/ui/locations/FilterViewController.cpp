/*
 * Builds the P2P filter sheet in code: a label, a flat checkable button drawn as a switch, and
 * cancel and okay buttons. The switch edits isFilterOn. Okay passes that value to the delegate and
 * dismisses the sheet, while cancel dismisses without telling anyone. From viewDidLoad on, a
 * preferences-refreshed notification observed on the main thread tells the delegate the filter is
 * off.
 */
#include "ui/locations/FilterViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "state/PreservedPreferences.h"
#include "viewmodels/MainThreadObserver.h"
#include "ui/locations/CountriesStyle.h"

namespace morvex {

FilterViewController::FilterViewController(QObject* parent) : CountriesSheet(QSize(320, 190), parent) {}

void FilterViewController::loadView() {
    QVBoxLayout* column = makeCard("FilterViewController", QSize(320, 170), 10);
    QWidget* view = column->parentWidget();

    auto* row = new QHBoxLayout;
    p2pLabel_ = new QLabel(countries::qs(localized("filter.p2p")), view);
    p2pLabel_->setFont(systemFont(14));
    auto* p2pSwitch = new QPushButton(view);
    p2pSwitch->setObjectName(QStringLiteral("p2pSwitch"));
    p2pSwitch->setCheckable(true);
    p2pSwitch->setFlat(true);
    p2pSwitch->setFocusPolicy(Qt::NoFocus);
    p2pSwitch->setCursor(Qt::PointingHandCursor);
    p2pSwitch->setFixedSize(40, 24);
    p2pSwitch->setIconSize(QSize(40, 24));
    p2pSwitch->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    btnP2P = p2pSwitch;
    row->addWidget(p2pLabel_);
    row->addStretch(1);
    row->addWidget(p2pSwitch);
    column->addLayout(row);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    btnCancel = countries::sheetButton(view);
    btnProceed = countries::sheetButton(view);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnProceed);
    column->addLayout(buttons);

    // toggled fires for programmatic changes as well as clicks, which is why viewDidLoad blocks
    // signals while it sets the initial state.
    connect(btnP2P, &QAbstractButton::toggled, this, [this] { btnP2PAction(); });
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { cancelAction(); });
    connect(btnProceed, &QAbstractButton::clicked, this, [this] { proceedAction(); });
}

void FilterViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    lblTitle->setText(countries::qs(localized("filter.title")));
    {
        // Signals are blocked while the opener's state is copied into the switch, so btnP2PAction
        // does not run here; showSwitch below draws the matching icon instead.
        const QSignalBlocker quiet(btnP2P);
        btnP2P->setChecked(isFilterOn);
    }
    showSwitch();
    btnCancel->setText(countries::qs(localized("filter.cancel")));
    btnProceed->setText(countries::qs(localized("filter.okay")));
    // The observer token is kept in observers_ for as long as the controller holds it.
    observers_.push_back(dashboard::observeOnMainThread(PreservedPreferences::preferencesRefreshedNotification, this,
                                                        [this](const Notification&) { preferencesCleared(); }));
}

void FilterViewController::viewWillAppear() {
    CountriesSheet::viewWillAppear();
    countries::setTextColor(p2pLabel_, contentColor());
    countries::colorSheetButton(btnCancel, false);
    countries::colorSheetButton(btnProceed, true);
}

void FilterViewController::showSwitch() {
    const bool on = btnP2P->isChecked();
    // The button is flat, borderless and transparent, so this icon is the only visible sign of the
    // switch state.
    btnP2P->setIcon(on ? appkit::imageNamed("toggle_switch_on") : appkit::imageNamed("toggle_switch_off"));
}

void FilterViewController::btnP2PAction() {
    isFilterOn = btnP2P->isChecked();
    showSwitch();
}

void FilterViewController::proceedAction() {
    // The delegate is weak: if the list is gone, nothing is applied, but the sheet is still
    // dismissed.
    if (auto* d = delegate.get()) d->filterApplied(isFilterOn);
    dismiss(this);
}

void FilterViewController::cancelAction() { dismiss(this); }

void FilterViewController::preferencesCleared() {
    // Only the list is told; the switch and isFilterOn are left unchanged and the sheet stays
    // open.
    if (auto* d = delegate.get()) d->filterApplied(false);
}

}  // namespace morvex
