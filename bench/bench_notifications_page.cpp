// The notifications page with 10,000 notices: the time from making the page to its first cards
// painted in the window, and the resident memory the page added once every card is laid out.
// Targets: under 100 ms and under 20 MB. Three cases, each on a store of its own:
// - the service sent 10,000 notices and the feed stored what it keeps of them (its cap);
// - the store holds 10,000 listed notices (as an older version, which kept everything, left it),
//   which shows the page itself, without the cap;
// - the floor: the same page with no notice.
// What any first page pays once (fonts, images, styles) is paid before the first case, so no case
// depends on the order the cases run in.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "ReportOutput.h"
#include "appkit/Window.h"
#include "state/CoreDataService.h"
#include "state/User.h"
#include "ui/notifications/NotificationListView.h"
#include "ui/notifications/NotificationsController.h"
#include "viewmodels/AppNotification.h"
#include "viewmodels/NotificationsFeed.h"
#include "viewmodels/NotificationsListModel.h"

namespace {

using namespace morvex;
using bench::residentMegabytes;
using bench::runFor;

constexpr int kNotices = 10000;

std::unique_ptr<NotificationsListModel> quietModel() {
    NotificationsListModel::Collaborators c;
    c.openURL = [](const std::string&) { return true; };
    c.launchApplication = [](const std::string&) { return false; };
    c.connect = [](const ConnectRequest&, ConnectErrorHandler) {};
    c.updateRecommendedLocation = [] {};
    return std::make_unique<NotificationsListModel>(std::move(c));
}

// The service's notices, newest last, with texts of the lengths it sends: a title, a two-line
// message, a call to action on every other one, a persistent one now and then.
std::vector<NotificationsFeed::Record> serviceList(int count) {
    static const char* categories[] = {"accounts", "billing", "marketing", "feedback", "app", "on_boarding"};
    std::vector<NotificationsFeed::Record> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        NotificationsFeed::Record r;
        r.id = "n" + std::to_string(i);
        r.title = "Notice " + std::to_string(i) + ": your subscription renews soon";
        r.message = "Your plan renews on the 14th. Keep your connection protected without a gap, or change your plan "
                    "in the member area before then.";
        r.category = categories[i % 6];
        r.type = i % 17 == 0 ? "persistant" : "regular";
        r.createdAt = 1796893200.0 + i * 60.0;
        if (i % 2 == 0) {
            r.ctaPrimaryTitle = "Renew";
            r.ctaPrimaryAction = "url";
            r.ctaPrimaryValue = "https://morvexvpn.example/renew";
            r.ctaSecondaryTitle = "Later";
            r.ctaSecondaryAction = "screen";
            r.ctaSecondaryValue = "dashboard";
        }
        out.push_back(std::move(r));
    }
    return out;
}

// A store in a folder of its own, filled by `fill` and opened again, so the page reads it from
// the file as the application does after a start.
struct Store {
    std::string path;
    std::unique_ptr<CoreDataService> service;

    explicit Store(const std::string& name) : path(QDir::temp().filePath(QString::fromStdString(name)).toStdString()) {
        std::filesystem::remove(path);
        service = std::make_unique<CoreDataService>(path);
    }
    ~Store() {
        service.reset();
        std::filesystem::remove(path);
    }
    void reopen() {
        service.reset();
        service = std::make_unique<CoreDataService>(path);
    }
    ManagedObjectContext& context() { return service->managedObjectContext(); }
};

// Opens the page over `store` and reports the time to its first painted cards and the memory
// added once all are laid out.
void openPage(benchmark::State& state, Store& store, int expectedRows) {
    double firstOpenMs = 0, mostAddedMB = 0;
    for (auto _ : state) {
        runFor(100);
        const double before = residentMegabytes();
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<appkit::Window>(QSize(760, 500));
        auto* page = new NotificationsController(quietModel(), &store.context());
        window->setContentViewController(page);
        window->show();
        QCoreApplication::processEvents();
        window->repaint();
        const double openMs = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(openMs / 1000.0);
        if (page->model().rowCount() != expectedRows) {
            state.SkipWithError(("the page lists " + std::to_string(page->model().rowCount()) + " notices, not " +
                                 std::to_string(expectedRows)).c_str());
            return;
        }
        // The rest of the cards are laid out while the page is idle.
        runFor(expectedRows > 1000 ? 1500 : 300);
        const double addedMB = residentMegabytes() - before;
        // The first opening reads the store and marks every notice seen; later ones find them read.
        if (firstOpenMs == 0) firstOpenMs = openMs;
        mostAddedMB = std::max(mostAddedMB, addedMB);
        state.counters["first_open_ms"] = firstOpenMs;
        state.counters["added_MB"] = mostAddedMB;
        state.counters["rows"] = expectedRows;
        if (NotificationListView* list = page->listView())
            state.counters["scroll_height_px"] = list->verticalScrollBar()->maximum() + list->viewport()->height();
        window.reset();
        runFor(100);
    }
}

void BM_NotificationsPageServiceSentTenThousand(benchmark::State& state) {
    Store store("morvex-bench-notices-capped.sqlite");
    QElapsedTimer timer;
    timer.start();
    if (!NotificationsFeed::merge(store.context(), "alice", serviceList(kNotices), NotificationsListModel::runningVersion())) {
        state.SkipWithError("the store did not take the list");
        return;
    }
    const double mergeMs = double(timer.nsecsElapsed()) / 1e6;
    store.reopen();
    openPage(state, store, int(NotificationsFeed::kKeptNotices));
    state.counters["store_list_ms"] = mergeMs;
}

void BM_NotificationsPageStoreHoldsTenThousand(benchmark::State& state) {
    Store store("morvex-bench-notices-all.sqlite");
    for (const auto& r : serviceList(kNotices)) {
        auto n = AppNotification::insert(store.context());
        n->setText("id", r.id);
        n->setText("username", "alice");
        n->setText("title", r.title);
        n->setText("message", r.message);
        n->setText("category", r.category);
        n->setText("type", r.type);
        n->setText("ctaPrimaryTitle", r.ctaPrimaryTitle);
        n->setText("ctaSecondaryTitle", r.ctaSecondaryTitle);
        n->setCreatedAt(Date{*r.createdAt});
    }
    if (!store.context().save()) {
        state.SkipWithError("the store did not take the notices");
        return;
    }
    store.reopen();
    openPage(state, store, kNotices);
}

void BM_NotificationsPageFloorNoNotice(benchmark::State& state) {
    Store store("morvex-bench-notices-none.sqlite");
    openPage(state, store, 0);
}

BENCHMARK(BM_NotificationsPageFloorNoNotice)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotificationsPageServiceSentTenThousand)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotificationsPageStoreHoldsTenThousand)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    morvex::bench::reportAloneOnStandardOutput();
    morvex::fake::FakeService service;
    if (!service.start()) return 1;
    morvex::bench::PageProcess process(argc, argv, service, "notifications");
    User().setVpnUsername(std::string("alice"));
    // What the first page of any kind pays once, paid before the cases: one card, drawn.
    {
        Store warm("morvex-bench-notices-warm.sqlite");
        NotificationsFeed::merge(warm.context(), "alice", serviceList(2), NotificationsListModel::runningVersion());
        auto window = std::make_unique<appkit::Window>(QSize(760, 500));
        auto* page = new NotificationsController(quietModel(), &warm.context());
        window->setContentViewController(page);
        window->show();
        runFor(200);
        window->repaint();
        window.reset();
        runFor(100);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
