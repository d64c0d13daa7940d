/*
 * Builds the card the filter and sort sheets share and colours it for the window the sheet lands
 * in. makeCard sets the view, so a subclass calls it when it makes its view and then fills the
 * returned column. viewWillAppear and contentColor resolve named colours against that view, so
 * they need the card made first.
 */
#include "ui/locations/CountriesSheet.h"

#include <QVBoxLayout>

#include "ui/kit/LayerViews.h"
#include "ui/locations/CountriesStyle.h"

namespace morvex {

CountriesSheet::CountriesSheet(QSize preferred, QObject* parent) : ViewController(parent) {
    setPreferredContentSize(preferred);
}

QVBoxLayout* CountriesSheet::makeCard(const char* name, QSize minimum, int spacing) {
    auto* card = new CustomView;
    card->setObjectName(QString::fromLatin1(name));
    card->setMinimumSize(minimum);
    card->setBackgroundColor(ThemedColor::colorNamed("PopupBGColorNew"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    lblTitle = new QLabel(card);
    lblTitle->setFont(systemFont(20, QFont::Bold));
    column->addWidget(lblTitle);
    // The card becomes the controller's view; view() then resolves colours against it.
    setView(card);
    return column;
}

void CountriesSheet::viewWillAppear() {
    ViewController::viewWillAppear();
    // Resolved in the window the sheet shows in, whose look it takes.
    countries::setTextColor(lblTitle, ThemedColor::colorNamed("PopupTitleColor").resolve(view()));
}

// Resolved on each call, so a sheet reading it after it is in its window gets that window's look.
QColor CountriesSheet::contentColor() { return ThemedColor::colorNamed("PopupContentColor").resolve(view()); }

}  // namespace morvex
