// A small registry of metrics (counters, gauges, histograms) rendered in the
// text exposition format that monitoring servers scrape.
//
// A family is registered once by name, with its help line and label names;
// each set of label values is one series of the family, created on first use
// and kept for the registry's life, so callers on hot paths look a series up
// once and keep the reference. Updating a series is a relaxed atomic
// operation (no lock); creating a series and rendering take the registry's
// lock. Gauges whose value lives elsewhere (a queue's length) are callbacks
// that run while the registry renders, under its lock: they must be cheap and
// must not touch the registry.
//
// Names follow the usual conventions: base units in the name (seconds,
// bytes), "_total" at the end of counters. Every family name is rendered with
// the registry's prefix in front (the application's namespace, set once
// before serving). Registering a name again with the same type and labels
// returns the same family; another type or label list throws
// std::invalid_argument, as does a name that is not a valid metric name.
//
// Each process image has its default registry (the host's executable and the
// module's library each have one); tests make registries of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orva::metrics {

class Counter {
 public:
  void inc(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

class Gauge {
 public:
  void set(std::int64_t v) { value_.store(v, std::memory_order_relaxed); }
  void add(std::int64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  void sub(std::int64_t n = 1) { value_.fetch_sub(n, std::memory_order_relaxed); }
  std::int64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

// Observations counted into fixed buckets (upper bounds, ascending); the sum
// is kept in nanounits so that it is one integer addition.
class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds);
  void observe(double value);

  struct Snapshot {
    std::vector<std::uint64_t> cumulative;  // one per bound, then +Inf (== count)
    double sum = 0;
  };
  Snapshot snapshot() const;
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  const std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;  // bounds_.size() + 1 (the last: above every bound)
  std::atomic<std::int64_t> sumNano_{0};
};

// Buckets for durations of requests and statements: 0.5 ms to 60 s.
const std::vector<double>& requestSecondsBuckets();
// Buckets for long work (loads, exports, reports): 0.1 s to 1 h.
const std::vector<double>& longWorkSecondsBuckets();

// Gauge, Counter and Histogram families share this shape.
template <class Series>
class Family {
 public:
  // The series of these label values (as many as the family's label names).
  Series& with(std::initializer_list<std::string_view> values);
  Series& with(const std::vector<std::string>& values);

 private:
  friend class Registry;
  Family(std::mutex& mutex, std::vector<std::string> labels, std::function<std::unique_ptr<Series>()> make)
      : mutex_(mutex), labels_(std::move(labels)), make_(std::move(make)) {}
  Series& find(std::vector<std::string> values);

  std::mutex& mutex_;  // the registry's
  const std::vector<std::string> labels_;
  std::function<std::unique_ptr<Series>()> make_;
  std::map<std::vector<std::string>, std::unique_ptr<Series>> series_;
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Put in front of every name when rendering ("app" makes "app_x_total").
  void setPrefix(std::string prefix);

  Family<Counter>& counters(std::string_view name, std::string_view help, std::vector<std::string> labels);
  Family<Gauge>& gauges(std::string_view name, std::string_view help, std::vector<std::string> labels);
  Family<Histogram>& histograms(std::string_view name, std::string_view help, std::vector<std::string> labels,
                                const std::vector<double>& bounds);
  // The one series of a family without labels.
  Counter& counter(std::string_view name, std::string_view help) { return counters(name, help, {}).with({}); }
  Gauge& gauge(std::string_view name, std::string_view help) { return gauges(name, help, {}).with({}); }
  Histogram& histogram(std::string_view name, std::string_view help, const std::vector<double>& bounds) {
    return histograms(name, help, {}, bounds).with({});
  }
  // A gauge read when rendering. Registering the name again replaces the
  // callback (an object that re-registers on creation is the one shown).
  void gaugeCallback(std::string_view name, std::string_view help, std::function<double()> read);
  // Removes a callback gauge (its owner is going away).
  void removeCallback(std::string_view name);

  // Appends every family, sorted by name, in the text format.
  void render(std::string& out) const;

 private:
  enum class Kind { Counter, Gauge, Histogram, Callback };
  struct Entry {
    Kind kind;
    std::string help;
    std::vector<std::string> labels;
    std::vector<double> bounds;
    std::shared_ptr<void> family;  // Family<...> of the kind
    std::function<double()> read;  // Callback
  };
  Entry& enter(std::string_view name, std::string_view help, Kind kind, std::vector<std::string> labels,
               const std::vector<double>& bounds);

  mutable std::mutex mutex_;
  std::string prefix_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The registry of this process image (see above).
Registry& defaultRegistry();

// Counts one piece of long work as running while it lives, and observes its
// duration when it ends.
class RunningWork {
 public:
  RunningWork(Gauge& running, Histogram& duration);
  ~RunningWork();
  RunningWork(const RunningWork&) = delete;
  RunningWork& operator=(const RunningWork&) = delete;

 private:
  Gauge& running_;
  Histogram& duration_;
  std::int64_t startNs_;
};

// Monotonic seconds, for measuring durations to observe.
double monotonicSeconds();

}  // namespace orva::metrics
