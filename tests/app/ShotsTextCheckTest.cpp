// The shots' text check on widgets of its own: a text whose widget is wide enough but whose
// container cuts it (a row of buttons pushed past the edge of a sheet) is clipped; one scrolled
// past a scroll area's edge is not, nor one that stands whole.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "TextCheck.h"

namespace morvex::shots {
namespace {

std::vector<Offender> clippedIn(QWidget& root) {
    root.show();
    const QImage picture = root.grab().toImage();
    takeOffenders();
    inspectTexts(root, picture, QPoint(0, 0));
    std::vector<Offender> clipped;
    for (auto& o : takeOffenders())
        if (o.kind == "clipped") clipped.push_back(o);
    return clipped;
}

TEST(ShotsTextCheckTest, ATextItsContainerCutsIsClippedAndOneScrolledAwayIsNot) {
    QWidget root;
    root.resize(400, 300);
    // A sheet 200 wide whose second button stands half past its right edge: each button is as
    // wide as its words, so only the container cuts them.
    auto* sheet = new QWidget(&root);
    sheet->setObjectName("sheet");
    sheet->setGeometry(0, 0, 200, 60);
    auto* whole = new QPushButton("Later", sheet);
    whole->setObjectName("whole");
    whole->setGeometry(10, 10, 90, 30);
    auto* cut = new QPushButton("Rate with five stars", sheet);
    cut->setObjectName("cut");
    const int wide = cut->sizeHint().width() + 10;
    cut->setGeometry(200 - wide / 2, 10, wide, 30);

    // A long list in a scroll area: its last rows lie past the viewport, scrolled away.
    auto* scroll = new QScrollArea(&root);
    scroll->setGeometry(0, 100, 300, 120);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    for (int i = 0; i < 20; ++i) rows->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    scroll->setWidget(list);

    const auto found = clippedIn(root);
    ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : found.front().detail);
    EXPECT_EQ(found.front().widget, "sheet/cut");
    EXPECT_NE(found.front().detail.find("cut by its container"), std::string::npos) << found.front().detail;

    // Moved wholly inside the sheet, nothing is cut.
    cut->setGeometry(0, 10, 200, 30);
    EXPECT_TRUE(clippedIn(root).empty());
}

}  // namespace
}  // namespace morvex::shots
