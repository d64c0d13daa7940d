// A benchmark program as those under bench/ are made: one benchmark that logs a console line as
// the application does, then measures nothing. BenchReportTest reads its report.
#include <benchmark/benchmark.h>

#include "ReportOutput.h"
#include "foundation/Log.h"

namespace {

void BM_LogsALine(benchmark::State& state) {
    morvex::log::print("In-app notifications: kept the newest 100 of 10000");
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_LogsALine)->Iterations(1);

}  // namespace

MORVEX_BENCHMARK_MAIN()
