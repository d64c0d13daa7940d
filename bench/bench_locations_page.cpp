// The locations page with 10,000 countries: the time from making the page to its rows being in
// place (the list filled and the window painted), and the resident memory the page added.
// Targets: under 100 ms and under 20 MB. Each size is measured in a process of its own.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "ReportOutput.h"
#include "appkit/Window.h"
#include "ui/locations/CountriesViewController.h"

namespace {

using namespace morvex;
using Server = ZevuDataFetcherTypes::Server;

using bench::residentMegabytes;
using bench::runFor;

ZevuDataFetcherTypes::ServerList countriesOf(int count) {
    static const char* names[] = {"Germany", "France", "Zürich", "São Paulo", "United States", "Japan", "Kenya"};
    static const char* codes[] = {"DE", "FR", "CH", "BR", "US", "JP", "KE"};
    ZevuDataFetcherTypes::ServerList out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<Server>(std::to_string(i), std::string(names[i % 7]) + " " + std::to_string(i),
                                          ZevuDataFetcherTypes::ServerType::Country, codes[i % 7]);
        s->priority = i % 100;
        out.push_back(std::move(s));
    }
    return out;
}

// One page opened in this process, which runs only this case: its figures on standard output.
int openPageCase(int argc, char** argv, int rows) {
    fake::FakeService service;
    if (!service.start()) return 1;
    bench::PageProcess process(argc, argv, service, "locations");
    const auto countries = countriesOf(rows);
    runFor(100);
    const double before = residentMegabytes();
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<appkit::Window>(QSize(760, 500));
    auto* screen = new CountriesViewController;
    window->setContentViewController(screen);
    window->show();
    screen->model().setCountriesContent(countries);
    screen->model().applySearch();
    QElapsedTimer deadline;
    deadline.start();
    while ((!screen->tableView || screen->tableView->model()->rowCount() < rows) && deadline.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window->repaint();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    if (!screen->tableView || screen->tableView->model()->rowCount() < rows) return 1;
    runFor(200);
    const double addedMB = residentMegabytes() - before;
    // A reload with the same rows, as a favourite or a latency change brings.
    timer.restart();
    screen->model().applySearch();
    QCoreApplication::processEvents();
    window->repaint();
    const double reloadMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("figure open_ms %f\nfigure reload_ms %f\nfigure rss_added_MB %f\n", openMs, reloadMs, addedMB);
    window.reset();
    return 0;
}

// Each size in a process of its own, so that what the first page of a process makes (fonts,
// styles, pictures) is charged to every case alike.
void BM_LocationsPageWithTenThousandRows(benchmark::State& state) {
    if (!bench::measureCaseInItsOwnProcess(state, "open", "open_ms")) return;
    state.counters["target_open_ms"] = 100;
    state.counters["target_added_MB"] = 20;
}
BENCHMARK(BM_LocationsPageWithTenThousandRows)->Arg(1000)->Arg(10000)->ArgName("rows")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string caseName;
    long caseArg = 0;
    if (morvex::bench::isCaseCall(argc, argv, caseName, caseArg)) {
        int qtArgc = 1;
        return caseName == "open" ? openPageCase(qtArgc, argv, int(caseArg)) : 2;
    }
    morvex::bench::reportAloneOnStandardOutput();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
