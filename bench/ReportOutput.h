#pragma once
// A benchmark program's standard output holds its report alone, so that `--benchmark_format=json`
// reads as JSON: what else would go there while it runs (the application's console lines, a
// library's, those of a program it starts with this output) goes to standard error instead. A
// case run in a process of its own (BenchSupport.h) keeps its output: its figures go to the pipe
// its benchmark reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace morvex::bench {

// The descriptor the report goes to (the standard output the program was given), once
// reportAloneOnStandardOutput has run; a program that runs itself again hands it on as the
// other's standard output.
inline int& reportDescriptor() {
    static int report = STDOUT_FILENO;
    return report;
}

// Called first in main (after a case call has been handed on).
inline void reportAloneOnStandardOutput() {
    std::fflush(stdout);
    std::cout.flush();
    const int report = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
    reportDescriptor() = report;
    // The report's stream (the benchmark library writes to std::cout) keeps the output given.
    static __gnu_cxx::stdio_filebuf<char> buffer(report, std::ios::out);
    std::cout.rdbuf(&buffer);
}

inline int runBenchmarks(int argc, char** argv) {
    reportAloneOnStandardOutput();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout.flush();
    return 0;
}

}  // namespace morvex::bench

// In place of BENCHMARK_MAIN().
#define MORVEX_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return morvex::bench::runBenchmarks(argc, argv); }
