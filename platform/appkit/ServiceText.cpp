#include "appkit/ServiceText.h"

#include <QLabel>
#include <algorithm>
#include <QTextDocument>

namespace morvex::appkit {

QString serviceText(QStringView text) {
    if (text.size() <= kMaxServiceTextLength) return text.toString();
    qsizetype cut = kMaxServiceTextLength - 1;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.first(cut).toString() + QChar(0x2026);
}

QString serviceText(std::string_view utf8) {
    // Only what can be shown is decoded: a character takes four bytes at most, so a text cut here
    // still decodes to more characters than are shown, and is cut again below with its ellipsis.
    const auto bytes = std::min<std::size_t>(utf8.size(), static_cast<std::size_t>(kMaxServiceTextLength) * 4 + 4);
    return serviceText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(bytes)));
}

void setServiceText(QLabel* label, QStringView text) {
    if (!label) return;
    label->setTextFormat(Qt::PlainText);
    label->setText(serviceText(text));
}

void setServiceText(QLabel* label, std::string_view utf8) {
    if (!label) return;
    label->setTextFormat(Qt::PlainText);
    label->setText(serviceText(utf8));
}

QString serviceToolTip(QStringView text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(serviceText(text), Qt::WhiteSpaceNoWrap);
}

}  // namespace morvex::appkit
