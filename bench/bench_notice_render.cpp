// What a notice from the service costs on screen, in one frame: set on the in-window bar or on a
// notifications-list label, laid out and drawn. The floor is a notice of ordinary length; beside it
// a notice of a megabyte, which the labels cut before layout, and (for the record) the same
// megabyte on a label that lays it all out, as a label given the text unbounded would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <cstdlib>
#include <string>

#include "ReportOutput.h"
#include "appkit/ServiceText.h"
#include "foundation/NotificationCenter.h"
#include "ui/kit/NotificationBarController.h"
#include "viewmodels/NotificationBar.h"

namespace {

using namespace morvex;

constexpr int kWidth = 688;
constexpr int kHeight = 500;
constexpr std::size_t kOrdinary = 160;
constexpr std::size_t kBound = appkit::kMaxServiceTextLength;  // the most a label lays out
constexpr std::size_t kMegabyte = 1 << 20;

// Words and blanks, as a long notice has them (a label wraps at the blanks).
std::string noticeText(std::size_t size) {
    const std::string sentence = "Your plan renews soon and nothing needs doing if you want to keep it. ";
    std::string text;
    text.reserve(size + sentence.size());
    while (text.size() < size) text += sentence;
    text.resize(size);
    return text;
}

void BM_NoticeOnTheBar(benchmark::State& state) {
    NotificationCenter centre;
    QWidget host;
    host.resize(kWidth, kHeight);
    host.show();
    auto* bar = new NotificationBarController(centre);
    bar->installOn(&host);
    NotificationBarTypes::Notification notice;
    notice.id = "UtcNotification";
    notice.title = "Couldn't connect.";
    notice.message = noticeText(static_cast<std::size_t>(state.range(0)));
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        centre.post(ShowNotificationBarNotification, notice);
        QPainter painter(&frame);
        host.render(&painter);
        painter.end();
        state.PauseTiming();
        centre.post(HideNotificationBarNotification);  // the next post sets the text afresh
        state.ResumeTiming();
    }
    centre.post(ShowNotificationBarNotification, notice);
    QTextDocument shown;
    shown.setHtml(bar->view()->findChild<QLabel*>("message")->text());
    state.counters["characters_shown"] = static_cast<double>(shown.characterCount());
}
BENCHMARK(BM_NoticeOnTheBar)->Arg(kOrdinary)->Arg(kBound)->Arg(kMegabyte)->ArgName("bytes")->Unit(benchmark::kMillisecond);

// A list row's message label (word-wrapped, as the notifications page makes it). Range 1 is 1 for
// the service text's bound, 0 for the whole text.
void BM_NoticeInTheList(benchmark::State& state) {
    const std::string text = noticeText(static_cast<std::size_t>(state.range(0)));
    const bool bounded = state.range(1) != 0;
    std::size_t shown = 0;
    const QString whole = QString::fromStdString(text);
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QLabel label;
        label.setWordWrap(true);
        if (bounded) {
            appkit::setServiceText(&label, text);
        } else {
            label.setTextFormat(Qt::PlainText);
            label.setText(whole);
        }
        label.resize(kWidth - 80, label.heightForWidth(kWidth - 80));
        QPainter painter(&frame);
        label.render(&painter);
        shown = static_cast<std::size_t>(label.text().size());
    }
    state.counters["characters_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_NoticeInTheList)
    ->Args({kOrdinary, 1})
    ->Args({kBound, 1})
    ->Args({kMegabyte, 1})
    ->ArgNames({"bytes", "bounded"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeInTheList)->Args({kMegabyte, 0})->ArgNames({"bytes", "bounded"})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    morvex::bench::reportAloneOnStandardOutput();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
