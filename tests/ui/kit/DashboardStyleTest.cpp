// The cards' round flags: a code without a flag gives the placeholder, one drawing per side and
// border shared by every such code, so a list of made-up codes draws it once.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include "appkit/Images.h"
#include "ui/kit/DashboardStyle.h"

namespace morvex {
namespace {

TEST(DashboardStyleTest, CodesWithoutAFlagShareOneRoundPlaceholderPerSideAndBorder) {
    const QColor border(34, 47, 56);
    const QPixmap placeholder = dashboard::roundFlag("q1", 24, border);
    EXPECT_EQ(dashboard::roundFlag("q2", 24, border).cacheKey(), placeholder.cacheKey());
    EXPECT_NE(dashboard::roundFlag("q1", 28, border).cacheKey(), placeholder.cacheKey());
    EXPECT_NE(dashboard::roundFlag("q1", 24, Qt::white).cacheKey(), placeholder.cacheKey());

    const QImage missing = appkit::missingImage(QSize(24, 24)).toImage();
    const QImage round = placeholder.toImage();
    EXPECT_EQ(round.pixelColor(12, 12), missing.pixelColor(12, 12)) << "the placeholder inside the ring";
    EXPECT_NE(dashboard::roundFlag("de", 24, border).toImage(), round) << "a code with a flag shows its flag";
}

}  // namespace
}  // namespace morvex
