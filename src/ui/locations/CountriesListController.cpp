/*
 * Builds the controls the country lists share and runs their P2P filter. The model is made once,
 * from the factory, when the controller is built. makeSearchBox must run before colorSearchField,
 * which reads the searchField it sets. The filter sheet opens with this controller as its
 * delegate, and applyP2PFilter writes the filter kept under key 0 in the model's filterValue. It
 * then searches again and reports every filter now on. exploreTab finds the enclosing explore tab
 * by walking the QObject parents, so it only answers once the list has been parented.
 */
#include "ui/locations/CountriesListController.h"

#include <QHBoxLayout>
#include <QLabel>

#include "appkit/Images.h"
#include "ui/kit/LayerViews.h"
#include "ui/locations/CountriesStyle.h"
#include "ui/locations/ExploreTabViewController.h"

namespace morvex {

// The factory is called exactly once here, and model_ owns what it returns for the controller's
// whole life; model() dereferences it without a check.
CountriesListController::CountriesListController(const ModelFactory& factory, QObject* parent)
    : ViewController(parent), model_(factory()) {}

QPushButton* CountriesListController::iconButton(QWidget* parent, const char* objectName, const char* imageName,
                                                 const std::string& tip) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(20, 20));
    button->setIcon(appkit::imageNamed(imageName));
    // An empty tip sets no tool tip at all, so the button keeps whatever the style shows by
    // default.
    if (!tip.empty()) button->setToolTip(countries::qs(tip));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

CustomView* CountriesListController::makeSearchBox(QWidget* parent) {
    auto* box = new CustomView(parent);
    box->setBackgroundColor(ThemedColor::colorNamed("BottomColor"));
    box->setCornerRadius(10);
    box->setBorderWidth(1);
    box->setBorderColor(ThemedColor::colorNamed("Separator"));
    box->setFixedHeight(40);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(8);
    auto* glass = new QLabel(box);
    glass->setPixmap(appkit::imageNamed("SearchFieldIcon", QSize(16, 16)));
    // The field and the box are stored in the members, so colorSearchField and the subclasses
    // reach them later; calling this twice would replace both.
    searchField = new QLineEdit(box);
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setFrame(false);
    searchField->setFont(systemFont(14));
    line->addWidget(glass);
    line->addWidget(searchField, 1);
    searchBox = box;
    return box;
}

void CountriesListController::colorSearchField() {
    // Resolved in the window the list shows in, not against the appearance the view had before
    // it was placed.
    QPalette p = searchField->palette();
    p.setColor(QPalette::PlaceholderText, ThemedColor::colorNamed("TabText").resolve(searchField));
    p.setColor(QPalette::Text, ThemedColor::colorNamed("HeadingText").resolve(searchField));
    p.setColor(QPalette::Base, Qt::transparent);
    searchField->setPalette(p);
}

void CountriesListController::showFilterSheet() {
    presentSheet<FilterViewController>([this](FilterViewController& sheet) {
        sheet.delegate = this;
        // Key 0 is the P2P filter; when the model has no such entry the sheet opens with the
        // filter off.
        const auto p2p = model_->filterValue.find(0);
        sheet.isFilterOn = p2p != model_->filterValue.end() && p2p->second.status;
    });
}

void CountriesListController::applyP2PFilter(bool isFilterOn) {
    // When key 0 is absent nothing is changed, but the search is still applied again and the
    // report is still sent.
    if (auto p2p = model_->filterValue.find(0); p2p != model_->filterValue.end()) p2p->second.status = isFilterOn;
    model_->applySearch();
    sendFilterList();
}

void CountriesListController::sendFilterList() {
    std::string names;
    // The names of the filters whose status is on are joined with ", " in the map's order; for
    // example P2P and Streaming on give "P2P, Streaming".
    for (const auto& [tag, filter] : model_->filterValue) {
        if (!filter.status) continue;
        if (!names.empty()) names += ", ";
        names += filter.name;
    }
    // A joined text shorter than two characters is sent as the empty text.
    if (names.size() < 2) names.clear();
    model_->eventTracker.track(AnalyticsEvent::app_filter_list, Dictionary{{"selected_filters_list", Value(names)}});
}

ExploreTabViewController* CountriesListController::exploreTab() const {
    // Walks up from the direct parent and returns the nearest ancestor that is an
    // ExploreTabViewController.
    for (QObject* up = parent(); up; up = up->parent())
        if (auto* explore = qobject_cast<ExploreTabViewController*>(up)) return explore;
    return nullptr;
}

}  // namespace morvex
