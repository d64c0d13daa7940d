// The location lists' rows as the lists fill them and the user meets them: what a row shows (name,
// flag, star, city arrow, P2P tag), how its star looks under the pointer, and what a flag costs. The rows' model and
// the star's edit of the favourites are tested without a view (tests/viewmodels).
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <vector>

#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "support/TestSupport.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "ui/locations/LocationListView.h"
#include "ui/locations/LocationsCellStyle.h"

namespace morvex {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using RowType = ListItem::RowType;
using Row = LocationRowsModel::Row;
using Part = LocationListView::Part;

class LocationRowsTest : public test::AlertTest {
protected:
    // A shown list of these rows, each as a list would fill it.
    void show(std::vector<Row> rows) {
        list.resize(360, 300);
        list.rows()->setRows(std::move(rows));
        list.show();
        test::drain();
    }
    QModelIndex at(int row) const { return list.model()->index(row, 0); }
    QImage shot() { return list.viewport()->grab().toImage(); }
    void pointAt(const QPoint& point) {
        QMouseEvent move(QEvent::MouseMove, point, list.viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
        test::drain();
    }

    LocationListView list;
};

TEST_F(LocationRowsTest, ARowShowsItsLocationAndOnlyThePartsItsListAsksFor) {
    auto berlin = test::location("de-ber", "Berlin", Type::City, "DE");
    berlin->p2p = true;
    auto dedicated = test::location("dip", "Frankfurt", Type::DedicatedIp, "DE");
    dedicated->ip = "10.1.2.3";
    auto germany = test::location("de", "Germany", Type::Country, "DE");
    show({{berlin, RowType::City}, {dedicated, RowType::DedicatedIp}, {germany, RowType::Country, true},
          {germany, RowType::Country, false}});

    EXPECT_EQ(at(0).data().toString(), QStringLiteral("Berlin, DE"));
    EXPECT_FALSE(at(0).data(Qt::DecorationRole).toString().isEmpty()) << "the flag of the location's code";
    EXPECT_EQ(at(1).data().toString(), QStringLiteral("10.1.2.3")) << "a dedicated IP is named by its address";

    const struct {
        int row;
        bool star, arrow;
    } cases[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(!list.partRect(at(c.row), Part::Star).isEmpty(), c.star) << "row " << c.row;
        EXPECT_EQ(!list.partRect(at(c.row), Part::Arrow).isEmpty(), c.arrow) << "row " << c.row;
        EXPECT_TRUE(LocationRowDelegate::layout(list.visualRect(at(c.row)), *list.rows()->rowAt(c.row)).p2p.isEmpty())
            << "a P2P location's tag shows only where the list asks for it, row " << c.row;
    }
}

TEST_F(LocationRowsTest, AStarFollowsThePointerOnlyWhileItsLocationIsNoFavourite) {
    auto france = test::location("fr", "France", Type::Country, "FR");
    auto germany = test::location("de", "Germany", Type::Country, "DE");
    germany->favorite = true;
    show({{france, RowType::Country}, {germany, RowType::Country}});
    ASSERT_TRUE(at(1).data(LocationRowsModel::FavoriteRole).toBool());

    const struct {
        int row;
        bool changes;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        pointAt({2, 2});
        const QImage before = shot();
        const QRect star = list.partRect(at(c.row), Part::Star);
        pointAt(star.center());
        EXPECT_EQ(list.hoveredStar(), QPersistentModelIndex(at(c.row)));
        EXPECT_EQ(shot().copy(star) != before.copy(star), c.changes) << "row " << c.row;
    }
}

// A row newly shown (a key in the search field, a scroll) draws its flag from the drawing the build
// made at the list's side, never from the SVG: here a bundle whose German flag is red as an SVG and
// blue as the build's drawing.
TEST_F(LocationRowsTest, AFlagIsTheDrawingTheBuildMadeAtTheListsSide) {
    const std::string side = std::to_string(cellstyle::kFlagSide);
    const std::string drawing = "de@" + side + "x" + side + ".argb";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(MORVEX_TEST_BUNDLE_DIR) / "Resources/Rasters" / drawing))
        << "the build draws the flags at the list's side";

    test::TempDir dir;
    const auto resources = Bundle(dir.path()).resourcePath();
    std::filesystem::create_directories(resources / "Images");
    std::filesystem::create_directories(resources / "Rasters");
    std::ofstream(resources / "Images/de.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>\n";
    {
        std::ofstream out(resources / "Rasters" / drawing, std::ios::binary);
        const std::uint32_t header[2] = {std::uint32_t(cellstyle::kFlagSide), std::uint32_t(cellstyle::kFlagSide)};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        const std::vector<std::uint32_t> blue(std::size_t(cellstyle::kFlagSide) * cellstyle::kFlagSide, 0xff0000ffu);
        out.write(reinterpret_cast<const char*>(blue.data()), std::streamsize(blue.size() * 4));
    }
    Bundle::setMainBundlePath(dir.path());
    struct Restore {
        ~Restore() { Bundle::setMainBundlePath(MORVEX_TEST_BUNDLE_DIR); }
    } restore;

    show({{test::location("de", "Germany", Type::Country, "DE"), RowType::Country}});
    const QRect flag = LocationRowDelegate::layout(list.visualRect(at(0)), *list.rows()->rowAt(0)).flag;
    EXPECT_EQ(shot().pixelColor(flag.center()), QColor(0, 0, 255));
}

std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A catalogue may hold codes that have no flag (made-up ones, in any number): each such row shows
// the placeholder, and paging through thousands of them keeps no drawing per row.
TEST_F(LocationRowsTest, CodesWithoutAFlagShowThePlaceholderAndKeepNoDrawingPerRow) {
    constexpr int kRows = 3000;
    std::vector<Row> rows;
    for (int i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({test::location("q" + n, "Made up " + n, Type::Country, "Q" + n), RowType::Country});
    }
    show(std::move(rows));
    list.resize(360, 1500);
    list.setFocus();
    test::drain();
    const QRect first = LocationRowDelegate::layout(list.visualRect(at(0)), *list.rows()->rowAt(0)).flag;
    const QRect second = LocationRowDelegate::layout(list.visualRect(at(1)), *list.rows()->rowAt(1)).flag;
    QImage page = shot();
    EXPECT_EQ(page.copy(first), page.copy(second));
    const QImage placeholder = appkit::missingImage(QSize(cellstyle::kFlagSide, cellstyle::kFlagSide)).toImage();
    EXPECT_EQ(page.pixelColor(first.center()), placeholder.pixelColor(placeholder.rect().center()));

    const std::size_t before = heapInUse();
    const auto lastShown = [&] { return list.viewport()->rect().contains(list.visualRect(at(kRows - 1))); };
    for (int presses = 0; presses < kRows && !lastShown(); ++presses) {
        QTest::keyClick(&list, Qt::Key_PageDown);
        test::drain();
        page = shot();
    }
    ASSERT_TRUE(lastShown()) << "the page key went through the list";
    const auto grown = static_cast<std::ptrdiff_t>(heapInUse()) - static_cast<std::ptrdiff_t>(before);
    EXPECT_LT(grown, 1024 * 1024) << "after showing " << kRows << " rows of codes without a flag";
}

}  // namespace
}  // namespace morvex
