/*
 * Shows the stored auto-connect server as a row of flag, name and a "change" link. display paints
 * a given server, or an empty flag and name when there is none. setLocation stores a server and
 * then shows it, and showStored shows what is stored. takeDefaultIfNone stores the default only
 * when nothing is stored. The link emits changeClicked, and chooseLocation loads the location
 * picker from its storyboard, makes this view its delegate and presents it as a sheet on the page
 * given at construction.
 */
#include "ui/preferences/AutoConnectLocationView.h"

#include <QHBoxLayout>

#include "appkit/Storyboard.h"
#include "foundation/Bundle.h"
#include "viewmodels/GeneralModel.h"
#include "ui/preferences/SettingsLocationViewController.h"
#include "ui/preferences/SettingsPageWidgets.h"
#include "appkit/ServiceText.h"

namespace morvex {

// The page is held by reference and presents the picker later, so it must outlive this view.
AutoConnectLocationView::AutoConnectLocationView(appkit::ViewController& page, PreservedPreferences preference,
                                                 Look look, QWidget* parent)
    : QWidget(parent), page_(page), preference_(std::move(preference)), look_(look) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // As tall as its row asks and no taller, so a page's column spends its spare height elsewhere.
    row->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto* flag = new QLabel(this);
    flag->setObjectName(QStringLiteral("autoConnectLocationFlag"));
    flag->setFixedSize(look_.flagSide, look_.flagSide);
    flag_ = flag;
    row->addWidget(flag);
    QLabel* name = nullptr;
    // nameAsTitle picks the larger title style; the caption style is kept to one line.
    if (look_.nameAsTitle) {
        name = settingsTitle(this, "autoConnectLocationName", "");
    } else {
        name = settingsCaption(this, "autoConnectLocationName", "");
        name->setWordWrap(false);
    }
    name_ = name;
    // Stretch 1 gives the name all spare width, which pushes the link to the trailing edge.
    row->addWidget(name, 1);
    change_ = settingsLink(this, "changeLocation", localized("preferences.change"));
    row->addWidget(change_);
    connect(change_, &QPushButton::clicked, this, &AutoConnectLocationView::changeClicked);
}

// A null server clears the flag and name instead of leaving the previous server showing.
void AutoConnectLocationView::display(const ServerPtr& server) {
    if (flag_) flag_->setPixmap(settingsFlag(server ? server->code : "", look_.flagSide, flag_));
    appkit::setServiceText(name_, server ? std::string_view(server->name) : std::string_view());
}

// Stored first, so the row always shows what was actually stored.
void AutoConnectLocationView::setLocation(const ServerPtr& server) {
    preference_.setAutoConnectServer(server);
    display(server);
}

void AutoConnectLocationView::showStored() { display(location()); }

void AutoConnectLocationView::takeDefaultIfNone() {
    // A stored server is never replaced here.
    if (!location()) setLocation(defaultAutoConnectLocation());
}

void AutoConnectLocationView::chooseLocation() {
    auto* board = appkit::Storyboard::named(SettingsLocationViewController::kStoryboardName);
    QObject* made = board ? board->instantiateController(SettingsLocationViewController::kStoryboardID) : nullptr;
    auto* picker = qobject_cast<SettingsLocationViewController*>(made);
    // A missing storyboard or a controller of another type shows nothing; the made object is
    // deleted.
    if (!picker) {
        delete made;
        return;
    }
    picker->delegate = this;
    // A picker the page does not present is deleted here.
    if (!page_.presentAsSheet(picker)) delete picker;
}

}  // namespace morvex
