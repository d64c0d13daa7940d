// Texts of the service and the server list as labels and tool tips get them: the characters they
// are, cut to the bound between whole characters, with an ellipsis that says so.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include "appkit/ServiceText.h"

namespace morvex::appkit {
namespace {

TEST(ServiceTextTest, ATextIsCutToTheBoundBetweenWholeCharacters) {
    const QString ellipsis(QChar(0x2026));
    const QString pile = QString::fromUtf8("\xF0\x9F\x92\xA9");  // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        qsizetype length;
        bool cut;
    };
    const Case cases[] = {
        {"empty", QString(), 0, false},
        {"within the bound", QString(kMaxServiceTextLength, 'a'), kMaxServiceTextLength, false},
        {"one past it", QString(kMaxServiceTextLength + 1, 'a'), kMaxServiceTextLength, true},
        {"a megabyte", QString(1 << 20, 'a'), kMaxServiceTextLength, true},
        // The last character kept would be a pair's first half: the whole pair goes.
        {"a pair across the cut", QString(kMaxServiceTextLength - 2, 'a') + pile + pile, kMaxServiceTextLength - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = serviceText(c.text);
        EXPECT_EQ(shown.size(), c.length);
        EXPECT_EQ(shown.endsWith(ellipsis), c.cut);
        EXPECT_TRUE(c.text.startsWith(c.cut ? shown.chopped(1) : shown));
        EXPECT_FALSE(shown.isEmpty() ? false : shown.at(shown.size() - (c.cut ? 2 : 1)).isHighSurrogate());
        // The same from the service's UTF-8.
        EXPECT_EQ(serviceText(std::string_view(c.text.toStdString())), shown);
    }
}

TEST(ServiceTextTest, MarkupIsShownAsItsCharactersInLabelsAndToolTips) {
    const QString markup = QStringLiteral("<img src=\"file:///etc/hostname\"><a href=\"https://attacker.example\">Berlin</a>");
    ASSERT_TRUE(Qt::mightBeRichText(markup)) << "the control: a label left to guess takes it for markup";
    QLabel label;
    label.setTextFormat(Qt::AutoText);
    setServiceText(&label, markup);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), markup);

    const QString tip = serviceToolTip(markup);
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), markup) << "a tool tip shows the same characters";
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_TRUE(serviceToolTip(QString()).isEmpty());
}

}  // namespace
}  // namespace morvex::appkit
