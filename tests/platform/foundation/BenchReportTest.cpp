#include <gtest/gtest.h>

#include <QProcess>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

// Built where the benchmark library is (tests/CMakeLists.txt).
#ifdef MORVEX_BENCH_REPORT_PROBE

// A benchmark's report in JSON is read by tools: the application's console lines, which go to
// standard output elsewhere, once came between two of its records.
TEST(BenchReportTest, AJsonReportIsAloneOnStandardOutput) {
    QProcess probe;
    probe.start(MORVEX_BENCH_REPORT_PROBE, {QStringLiteral("--benchmark_format=json")});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(morvex::test::waitUntil([&] { return probe.state() == QProcess::NotRunning; }));
    EXPECT_EQ(probe.exitCode(), 0);
    const std::string report = probe.readAllStandardOutput().toStdString();
    const auto json = nlohmann::json::parse(report, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << report;
    ASSERT_TRUE(json.contains("benchmarks"));
    ASSERT_EQ(json["benchmarks"].size(), 1u);
    EXPECT_EQ(json["benchmarks"][0]["name"], "BM_LogsALine/iterations:1");
    EXPECT_NE(probe.readAllStandardError().toStdString().find("kept the newest 100"), std::string::npos)
        << "the line is still told, on standard error";
}

#endif
