// The page for setting up other devices: which page each platform button opens (by language for
// the desktop), the subtitle's key phrases, and the rows of platforms the service describes:
// their links, icons by look, and hover; the rows come from the service each time the page shows,
// and a failed answer leaves the page usable with a message and a retry; however many rows there
// are, the main window stays 760 x 500 and the rows scroll.
#include <QBuffer>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocumentFragment>

#include "AccountScreenFixture.h"
#include "foundation/UserDefaults.h"
#include "state/AppPreferences.h"
#include "ui/account/SetupDevicesController.h"

namespace morvex {
namespace {

using Device = SetupDevicesModel::Devices::Device;

// A one-pixel PNG of that colour, as Base64 text.
std::string pixel(QColor colour) {
    // Draws a 1 x 1 image of the colour and saves it as PNG into an in-memory buffer, then returns
    // the bytes as Base64. Rows decode such strings, and the tests read the pixel back to tell the
    // dark icon from the light one.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

class SetupDevicesScreenTest : public AccountScreenTest {
protected:
    // Reaches the page by clicking its tab, as a user would.
    SetupDevicesController* openDevices() {
        auto* page = clickTab<SetupDevicesController>(MainTab::SetupOtherDevices);
        EXPECT_NE(page, nullptr) << "the devices tab shows the devices page";
        return page;
    }
};

TEST_F(SetupDevicesScreenTest, EachPlatformButtonOpensItsDownloadPage) {
    // The tag indexes platformButtons. A language of nullopt means the preference is removed. The
    // page is the expected address prefix, and decorated says whether a platform parameter must
    // appear in the query.
    struct Case {
        int tag;
        std::optional<std::string> language;
        std::string page;
        bool decorated;
    };
    // For the desktop button, no language or "DE" opens the plain downloads page, while "en" and
    // "fr" both open the page with the en path segment. The other tags ignore the language and add
    // the platform parameter.
    const Case cases[] = {
        {0, std::nullopt, "https://morvexvpn.com/downloads/", false},
        {0, "DE", "https://morvexvpn.com/downloads/", false},
        {0, "en", "https://morvexvpn.com/en/downloads/", false},
        {0, "fr", "https://morvexvpn.com/en/downloads/", false},
        {1, "en", "https://morvexvpn.com/android/", true},
        {2, "en", "https://morvexvpn.com/ios/", true},
        {3, "en", "https://morvexvpn.com/android-tv/", true},
        {4, "en", "https://morvexvpn.com/chrome/", true},
        {5, "en", "https://morvexvpn.com/firefox/", true},
    };
    SetupDevicesController* page = openDevices();
    ASSERT_TRUE(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        SCOPED_TRACE(c.language.value_or("<none>"));
        // The preference is set or removed on every pass, because all cases share one page and a
        // value left by the previous case would otherwise carry over.
        if (c.language) UserDefaults::standard().set(Value(*c.language), AppPreferences::Key::preferredLanguageCode);
        else UserDefaults::standard().removeObject(AppPreferences::Key::preferredLanguageCode);
        // Cleared on each pass so that the count of one refers to this click alone.
        opened.clear();
        // at() throws on a bad tag instead of reading past the end.
        QTest::mouseClick(page->platformButtons.at(static_cast<std::size_t>(c.tag)), Qt::LeftButton);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened[0].starts_with(c.page)) << opened[0];
        EXPECT_EQ(opened[0].find("platform=") != std::string::npos, c.decorated) << opened[0];
    }
    opened.clear();
    // Indexes outside the buttons, both above and below, open nothing.
    page->openUrl(7);
    page->openUrl(-1);
    EXPECT_TRUE(opened.empty());
}

TEST_F(SetupDevicesScreenTest, TheSubtitleSetsOffItsKeyPhrases) {
    SetupDevicesController* page = openDevices();
    ASSERT_TRUE(page);
    const QString text = page->lblDesp->text();
    // The two key phrases sit in their own styled spans: the second phrase in bold, the first in
    // the colour #1c1c1c.
    EXPECT_TRUE(text.contains(QStringLiteral("font-weight:bold\">%1<").arg(QString::fromStdString(localized("setup_devices_subtitle_2")))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("#1c1c1c\">%1<").arg(QString::fromStdString(localized("setup_devices_subtitle_1")))))
        << text.toStdString();
    // With the markup stripped, the text equals the whole localized subtitle, so the styled
    // phrases stay in place inside it.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(text).toPlainText().toStdString(), localized("setup_devices_subtitle"));
}

TEST_F(SetupDevicesScreenTest, ARowOpensOnlyAWholeLinkAndItsIconFollowsTheLook) {
    struct Case {
        std::string url;
        bool opens;
    };
    // Only a string that is a link from end to end opens. A link with text before or after it,
    // plain text, or an empty string opens nothing.
    const Case cases[] = {
        {"https://morvexvpn.com/linux/", true},
        {"see https://morvexvpn.com/linux/", false},
        {"https://morvexvpn.com/linux/ now", false},
        {"not a link", false},
        {"", false},
    };
    SetupDevicesController* page = openDevices();
    ASSERT_TRUE(page);
    // Waits for the page's own fetch to finish, so its answer cannot replace the rows that
    // setContent puts in below.
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading; })) << "the service's own answer is in first";
    std::vector<Device> devices;
    // The fields are url, title, dark icon and light icon, in that order. Black is the dark icon
    // and white is the light one.
    for (const Case& c : cases) devices.push_back({c.url, "Linux", pixel(Qt::black), pixel(Qt::white)});
    page->setContent(devices);
    // The indexing below assumes the rows are found in the same order as the cases.
    auto rows = page->view()->findChildren<SetupDevicesRow*>();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        opened.clear();
        QTest::mouseClick(rows[static_cast<qsizetype>(i)], Qt::LeftButton);
        ASSERT_EQ(opened.size(), cases[i].opens ? 1u : 0u);
        if (cases[i].opens) {
            // An opened link is the row's URL followed by a query that carries the platform
            // parameter.
            EXPECT_TRUE(opened[0].starts_with(cases[i].url + "?")) << opened[0];
            EXPECT_NE(opened[0].find("platform="), std::string::npos) << opened[0];
        }
    }

    SetupDevicesRow* row = rows[0];
    // The light look shows the fourth field's icon (white) and the dark look shows the third
    // field's icon (black). Switching back to light restores white.
    EXPECT_EQ(row->iconImage().pixelColor(0, 0), QColor(Qt::white)) << "the light icon in the light look";
    window->setAppearance(appkit::Appearance::Dark);
    EXPECT_EQ(row->iconImage().pixelColor(0, 0), QColor(Qt::black));
    window->setAppearance(appkit::Appearance::Light);
    EXPECT_EQ(row->iconImage().pixelColor(0, 0), QColor(Qt::white));

    // Text that is no image shows no icon rather than failing.
    row->setObjectValue({"https://morvexvpn.com/", "Broken", "%%%", "bm90IGFuIGltYWdl"});
    EXPECT_TRUE(row->iconImage().isNull());

    // Hover marks the row and paints its box; leaving clears the mark and keeps the colour.
    const QColor hoverColour(0x1C, 0x2E, 0x3D);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers the event synchronously, so the row's state can be checked on the very
    // next line.
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->hovered);
    EXPECT_EQ(row->backgroundBox->palette().color(QPalette::Window), hoverColour);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->hovered);
    EXPECT_EQ(row->backgroundBox->palette().color(QPalette::Window), hoverColour);
}

TEST_F(SetupDevicesScreenTest, TheServicesPlatformsFillTheRowsAndAFailureOffersARetry) {
    // Collects the title of each row, in the order the rows are found.
    const auto titles = [](SetupDevicesController* page) {
        std::vector<std::string> names;
        for (auto* row : page->view()->findChildren<SetupDevicesRow*>()) names.push_back(row->title->text().toStdString());
        return names;
    };
    // The titles the fake service's platform answer is expected to carry.
    const std::vector<std::string> sample{"Linux router", "Smart TV", "Game console"};

    // A failed first answer: the buttons still work, the message says so, the retry fetches again.
    service.failNext(".*/device/setupotherdevices/v3", fake::Answer::plain(500));
    SetupDevicesController* page = openDevices();
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return page->errorMessage.has_value(); }));
    EXPECT_FALSE(page->loading);
    // After a failed first fetch there are no rows, but the page shows the message and the retry
    // button.
    EXPECT_TRUE(page->view()->findChildren<SetupDevicesRow*>().isEmpty());
    EXPECT_TRUE(page->errorLabel->isVisible());
    EXPECT_EQ(page->errorLabel->text().toStdString(), localized("devices.load.failed"));
    ASSERT_TRUE(page->retryButton->isVisible());
    opened.clear();
    // platformButtons is indexed by the model's platform enumerators.
    QTest::mouseClick(page->platformButtons[SetupDevicesModel::Android], Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u) << "the fixed buttons keep working";

    QTest::mouseClick(page->retryButton, Qt::LeftButton);
    // The retry starts a new fetch, and its answer sets content, which fills the rows and hides
    // both the message and the retry button.
    ASSERT_TRUE(test::waitUntil([&] { return page->content().has_value(); }));
    EXPECT_EQ(titles(page), sample);
    EXPECT_FALSE(page->errorMessage);
    EXPECT_FALSE(page->errorLabel->isVisible());
    EXPECT_FALSE(page->retryButton->isVisible());
    // Two requests in all: the failed one and the retry.
    EXPECT_EQ(requestsTo("/device/setupotherdevices/v3"), 2);

    // A later failure keeps the rows it had.
    service.failNext(".*/device/setupotherdevices/v3", fake::Answer::plain(500));
    // Refetches directly, without the page appearing again. The rows from the earlier answer must
    // survive this failure.
    page->fetchDevices();
    ASSERT_TRUE(test::waitUntil([&] { return page->errorMessage.has_value(); }));
    EXPECT_EQ(titles(page), sample);
}

TEST_F(SetupDevicesScreenTest, ThePageKeepsTheMainWindowAt760By500AndItsRowsScroll) {
    openMain();
    // The autosave name is set before the page opens, so the frame saved under it reflects this
    // window.
    window->setFrameAutosaveName("MorvexVPNMainWindow");
    SetupDevicesController* page = openDevices();
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return page->content().has_value(); })) << "the service's platforms are in";
    ASSERT_EQ(page->view()->findChildren<SetupDevicesRow*>().size(), 3);
    // Drains pending events so that any resize caused by layout has happened before the size is
    // checked.
    test::drain();
    EXPECT_EQ(window->size(), QSize(760, 500));

    // Many more platforms than the page can show: the window keeps its size and the last row
    // scrolls into sight.
    std::vector<Device> many(12, Device{"https://morvexvpn.com/linux/", "Linux", pixel(Qt::black), pixel(Qt::white)});
    // Twelve identical rows, more than the 500-pixel-high window can show at once.
    page->setContent(many);
    test::drain();
    EXPECT_EQ(window->size(), QSize(760, 500));
    auto rows = page->view()->findChildren<SetupDevicesRow*>();
    ASSERT_EQ(rows.size(), 12);
    auto* scroll = page->view()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr) << "the page's content lies in a scroll area";
    // Scrolls the area until the last row is in view. Its rectangle, mapped into window
    // coordinates, must then lie wholly inside the window.
    scroll->ensureWidgetVisible(rows.back());
    const QRect shown(rows.back()->mapTo(window.get(), QPoint(0, 0)), rows.back()->size());
    EXPECT_TRUE(window->rect().contains(shown)) << "the last row is reachable";

    // The frame kept for the next start (saved as the window closes) is the standard one.
    window->hide();
    // Destroying the window saves its frame. A new 100 x 100 window under the same name then comes
    // up at 760 x 500, which can only come from the saved frame.
    window.reset();
    appkit::Window next(QSize(100, 100));
    next.setFrameAutosaveName("MorvexVPNMainWindow");
    EXPECT_EQ(next.size(), QSize(760, 500));
}

TEST(SetupDevicesRecords, DecodeAllFourKeysOrFail) {
    // A one-record sample using the four wire keys: url, title, dark_x2 and light_x2.
    const auto json = nlohmann::json::parse(
        R"({"setup_devices": [{"url": "https://morvexvpn.com/linux/", "title": "Linux", "dark_x2": "ZA==", "light_x2": "bA=="}]})");
    const auto devices = json.get<SetupDevicesModel::Devices>();
    ASSERT_EQ(devices.devices.size(), 1u);
    EXPECT_EQ(devices.devices[0], (Device{"https://morvexvpn.com/linux/", "Linux", "ZA==", "bA=="}));
    // Encoding the decoded value gives back JSON identical to the input, with no keys added or
    // renamed.
    EXPECT_EQ(nlohmann::json(devices), json) << "encoding writes the same keys";
    // Each key is removed in turn, and every removal must make decoding throw, so none of the four
    // keys is optional.
    for (const char* key : {"url", "title", "dark_x2", "light_x2"}) {
        nlohmann::json missing = json;
        missing["setup_devices"][0].erase(key);
        EXPECT_ANY_THROW(missing.get<SetupDevicesModel::Devices>()) << key;
    }
}

}  // namespace
}  // namespace morvex
