// The metrics registry: what a scrape reads (the exact text format), the
// names it refuses, and counts that stay exact under concurrent updates.
#include "platform/metrics/Metrics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace orva::metrics {
namespace {

// Families come out sorted by name, not in registration order, each name prefixed with "app_".
// Label values escape quote, backslash and newline. HELP text escapes only backslash and newline.
TEST(Metrics, RendersEveryKindInTheTextFormat) {
  Registry r;
  r.setPrefix("app");
  // The label values given to with() are matched to these label names by position, so "api"
  // becomes route and "200" becomes code.
  auto& requests = r.counters("requests_total", "Answers by route.", {"route", "code"});
  requests.with({"api", "200"}).inc(3);
  requests.with({"say \"hi\"\\\n", "500"}).inc();
  r.gauge("workers_busy", "Busy\\now\nthen").set(-2);
  auto& h = r.histogram("wait_seconds", "Waits.", {0.5, 1});
  // With bounds 0.5 and 1, the values 0.25 and 0.5 fall at or below 0.5, giving 2. Adding 0.75
  // gives 3 up to 1. All four count for +Inf. The sum is 0.25+0.5+0.75+3.0 = 4.5.
  for (double v : {0.25, 0.5, 0.75, 3.0}) h.observe(v);
  // The callback is read when render() runs, so its 7.5 shows as the gauge value.
  r.gaugeCallback("queue_length", "Queued.", [] { return 7.5; });

  std::string text;
  r.render(text);
  EXPECT_EQ(text,
            "# HELP app_queue_length Queued.\n"
            "# TYPE app_queue_length gauge\n"
            "app_queue_length 7.5\n"
            "# HELP app_requests_total Answers by route.\n"
            "# TYPE app_requests_total counter\n"
            "app_requests_total{route=\"api\",code=\"200\"} 3\n"
            "app_requests_total{route=\"say \\\"hi\\\"\\\\\\n\",code=\"500\"} 1\n"
            "# HELP app_wait_seconds Waits.\n"
            "# TYPE app_wait_seconds histogram\n"
            "app_wait_seconds_bucket{le=\"0.5\"} 2\n"
            "app_wait_seconds_bucket{le=\"1\"} 3\n"
            "app_wait_seconds_bucket{le=\"+Inf\"} 4\n"
            "app_wait_seconds_sum 4.5\n"
            "app_wait_seconds_count 4\n"
            "# HELP app_workers_busy Busy\\\\now\\nthen\n"
            "# TYPE app_workers_busy gauge\n"
            "app_workers_busy -2\n");
}

TEST(Metrics, LabelledHistogramPutsLeAfterTheFamilyLabels) {
  Registry r;
  // le is appended after the family's own labels. The value 2 exceeds the only bound 1, so that
  // bucket reads 0 and +Inf reads 1.
  r.histograms("work_seconds", "Work.", {"kind"}, {1}).with({"report"}).observe(2);
  std::string text;
  r.render(text);
  EXPECT_NE(text.find("work_seconds_bucket{kind=\"report\",le=\"1\"} 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("work_seconds_bucket{kind=\"report\",le=\"+Inf\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("work_seconds_count{kind=\"report\"} 1\n"), std::string::npos) << text;
}

TEST(Metrics, RegisteringAgainReturnsTheSameSeriesOrRefusesAnotherShape) {
  Registry r;
  Counter& first = r.counter("calls_total", "Calls.");
  first.inc();
  // Registering the same name, type and help again gives back the existing object rather than a
  // new one.
  EXPECT_EQ(&r.counter("calls_total", "Calls."), &first);
  auto& family = r.counters("by_key_total", "By key.", {"key"});
  EXPECT_EQ(&family.with({"a"}), &r.counters("by_key_total", "By key.", {"key"}).with({"a"}));
  EXPECT_NE(&family.with({"a"}), &family.with({"b"}));

  struct Case {
    const char* what;
    std::function<void()> call;
  } refused[] = {
      {"another type", [&] { r.gauge("calls_total", "Calls."); }},
      {"other labels", [&] { r.counters("by_key_total", "By key.", {"name"}); }},
      {"other buckets",
       [&] {
         // The first registration succeeds. Only the second, with a different bound, throws.
         r.histogram("h_seconds", "H.", {1});
         r.histogram("h_seconds", "H.", {2});
       }},
      {"bad name", [&] { r.counter("1st_total", "x"); }},
      {"name with a dash", [&] { r.counter("a-b_total", "x"); }},
      {"reserved label", [&] { r.counters("x_total", "x", {"__name"}); }},
      {"le on a histogram", [&] { r.histograms("y_seconds", "y", {"le"}, {1}); }},
      {"buckets out of order",
       [&] {
         // Descending bounds are refused.
         r.histogram("z_seconds", "z", {2, 1});
       }},
      {"too few label values", [&] { family.with({}); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.call(), std::invalid_argument);
  }
  // A refused registration leaves nothing half made behind.
  std::string text;
  r.render(text);
  EXPECT_EQ(text.find("z_seconds"), std::string::npos) << text;
  EXPECT_EQ(text.find("1st_total"), std::string::npos) << text;
}

// A value equal to a bound counts in that bucket, so 0.1 lands in le=0.1 while 0.1000001 does not.
// The cumulative vector has one entry per bound plus one for +Inf.
TEST(Metrics, HistogramBucketsIncludeTheirUpperBound) {
  struct Case {
    double value;
    std::vector<std::uint64_t> cumulative;
  } cases[] = {
      {0.0, {1, 1, 1}}, {0.1, {1, 1, 1}}, {0.1000001, {0, 1, 1}}, {1.0, {0, 1, 1}}, {1.5, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh histogram per case means each snapshot reflects a single observation.
    Histogram h({0.1, 1.0});
    h.observe(c.value);
    auto snap = h.snapshot();
    EXPECT_EQ(snap.cumulative, c.cumulative);
    EXPECT_NEAR(snap.sum, c.value, 1e-9);
  }
}

// Updates from many threads without a lock: none is lost.
TEST(Metrics, ConcurrentUpdatesAreAllCounted) {
  Registry r;
  auto& family = r.counters("hits_total", "Hits.", {"thread"});
  Gauge& running = r.gauge("running", "Running.");
  Histogram& h = r.histogram("t_seconds", "T.", {0.5});
  constexpr int kThreads = 4, kEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Counter& mine = family.with({t % 2 ? "odd" : "even"});
      for (int i = 0; i < kEach; ++i) {
        mine.inc();
        // Each add is paired with a sub, so a lost update would leave the gauge nonzero.
        running.add();
        h.observe(i % 2 ? 1.0 : 0.25);
        running.sub();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(family.with({"odd"}).value() + family.with({"even"}).value(), std::uint64_t{kThreads * kEach});
  EXPECT_EQ(running.value(), 0);
  auto snap = h.snapshot();
  // Odd i observes 1.0 and even i observes 0.25, so 40000 fall at or below 0.5 and all 80000 reach
  // +Inf. The sum is 40000 × 1.0 + 40000 × 0.25 = 50000.
  EXPECT_EQ(snap.cumulative, (std::vector<std::uint64_t>{kThreads * kEach / 2, kThreads * kEach}));
  EXPECT_DOUBLE_EQ(snap.sum, kThreads * kEach / 2 * 1.25);
}

TEST(Metrics, RunningWorkCountsWhileAliveThenObservesItsDuration) {
  Registry r;
  Gauge& running = r.gauge("work_running", "Running.");
  Histogram& duration = r.histogram("work_seconds", "Duration.", {3600});
  {
    // Each RunningWork raises the gauge while it lives. At scope end it lowers the gauge and
    // records its elapsed time. The 3600 bound keeps both durations in the first bucket.
    RunningWork a(running, duration);
    RunningWork b(running, duration);
    EXPECT_EQ(running.value(), 2);
    EXPECT_EQ(duration.snapshot().cumulative.back(), 0u);
  }
  EXPECT_EQ(running.value(), 0);
  auto snap = duration.snapshot();
  EXPECT_EQ(snap.cumulative, (std::vector<std::uint64_t>{2, 2}));
  EXPECT_GE(snap.sum, 0);
}

TEST(Metrics, RemovedCallbackIsNoLongerRead) {
  Registry r;
  int reads = 0;
  r.gaugeCallback("owned", "Owned.", [&] { return ++reads; });
  std::string text;
  r.render(text);
  r.removeCallback("owned");
  text.clear();
  r.render(text);
  // Only the first render read the callback. After removal the family vanishes from output
  // entirely, leaving the text empty.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace orva::metrics
