#pragma once
// What the country lists' filter and sort sheets share: a card in the pop-ups' colours with a bold
// title on top, the title coloured for the window the sheet shows in, and the pop-ups' content
// colour for the rows under it. Each sheet adds its own rows, outlets and delegate.
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QSize>

#include "appkit/ViewController.h"

class QVBoxLayout;

namespace morvex {

class CountriesSheet : public appkit::ViewController {
    Q_OBJECT
public:
    QPointer<QLabel> lblTitle;

    // Colours the title; a sheet's own override calls this first.
    void viewWillAppear() override;

protected:
    // `preferred` is the size the sheet asks of the sheet window.
    CountriesSheet(QSize preferred, QObject* parent);

    // Makes the view: a card named `name`, at least `minimum`, with the title on top; returns the
    // column under the title (20 from the card's edges, rows `spacing` apart).
    QVBoxLayout* makeCard(const char* name, QSize minimum, int spacing);
    // The colour of the rows' texts in the window the sheet shows in.
    QColor contentColor();
};

}  // namespace morvex
