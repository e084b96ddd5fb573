/*
 * Implements the metric types and the registry declared alongside. Histograms count observations
 * in one atomic per bucket plus a sum kept in integer nanounits. The registry keeps one Entry per
 * bare name, holding either a type-erased Family or a read callback. Registration goes through
 * enter under the registry mutex, which every Family borrows to create its series. render takes
 * the same mutex, walks the entries in name order, puts the prefix in front and writes HELP, TYPE
 * and sample lines. RunningWork ties a gauge and a histogram to one object's lifetime, using the
 * monotonic clock.
 */
#include "platform/metrics/Metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace orva::metrics {

namespace {

// Checks the name grammar. The first character must be a letter, an underscore or (for metric
// names only) a colon, and later characters may also be digits. Label names may not start with a
// double underscore. Example: "9x" fails at i == 0, "x9" passes, and "a:b" passes as a metric name
// but not as a label name.
bool validName(std::string_view name, bool label) {
  if (name.empty()) return false;
  if (label && name.size() >= 2 && name[0] == '_' && name[1] == '_') return false;  // reserved
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!label && c == ':');
    // A digit is accepted at any position except the first.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Writes NaN and +Inf/-Inf as the text format spells them; finite values use the shortest form
// that to_chars gives in general notation.
void appendNumber(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general);
  // If to_chars fails, the appended range is empty, so nothing is written.
  out.append(buffer, ec == std::errc() ? end : buffer);
}

void appendInteger(std::string& out, long long v) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

// Help text escapes backslash and line feed; label values also the quote.
void appendEscaped(std::string& out, std::string_view text, bool quote) {
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (quote && c == '"')
      out += "\\\"";
    else
      out += c;
  }
}

// `{a="x",b="y"` plus `extra` (already formatted, e.g. le="1"), closed; nothing without labels.
void appendLabels(std::string& out, const std::vector<std::string>& names, const std::vector<std::string>& values,
                  std::string_view extra = {}) {
  // A series with no labels and no extra gets no braces at all, giving lines such as `name 5`.
  if (names.empty() && extra.empty()) return;
  out += '{';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += names[i];
    out += "=\"";
    // values is indexed by the positions of names; Family::find has already checked that the two
    // counts match.
    appendEscaped(out, values[i], true);
    out += '"';
  }
  if (!extra.empty()) {
    // extra comes after the label pairs, so a bucket line reads {a="x",le="0.5"}.
    if (!names.empty()) out += ',';
    out += extra;
  }
  out += '}';
}

// CLOCK_MONOTONIC is not moved by wall-clock changes, so differences between two readings are
// durations; a single reading has no calendar meaning.
std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// bounds_ is declared before buckets_, so it is already moved in when the array is sized: one slot
// per bound plus one for values above the last bound.
Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)), buckets_(new std::atomic<std::uint64_t>[bounds_.size() + 1]) {
  // is_sorted rejects any descending step and adjacent_find rejects duplicates, which together
  // require strictly ascending bounds. Empty bounds pass and leave a single +Inf bucket.
  if (!std::is_sorted(bounds_.begin(), bounds_.end()) ||
      std::adjacent_find(bounds_.begin(), bounds_.end()) != bounds_.end())
    throw std::invalid_argument("histogram bounds must be strictly ascending");
  // The counts are zeroed explicitly, so every bucket starts at 0 however the array was
  // default-initialised.
  for (std::size_t i = 0; i <= bounds_.size(); ++i) buckets_[i].store(0, std::memory_order_relaxed);
}

// The linear scan stops at the first bound that is not below the value, so buckets include their
// upper bound, matching le. With bounds {1, 2.5}, the value 2.5 goes to index 1 and 3 goes to
// index 2.
void Histogram::observe(double value) {
  std::size_t i = 0;
  while (i < bounds_.size() && value > bounds_[i]) ++i;
  buckets_[i].fetch_add(1, std::memory_order_relaxed);
  // Keeping the sum as integer nanounits lets one fetch_add update it: 0.0025 adds 2,500,000.
  // llround's result fits in int64 only for values below about 9.2e9 in magnitude.
  sumNano_.fetch_add(std::llround(value * 1e9), std::memory_order_relaxed);
}

// The loads are independent and relaxed, so a snapshot taken while observe runs may mix counts and
// a sum from slightly different moments. The running total makes each entry count everything at or
// below its bound, and the last entry equals the total count.
Histogram::Snapshot Histogram::snapshot() const {
  Snapshot s;
  s.cumulative.resize(bounds_.size() + 1);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    total += buckets_[i].load(std::memory_order_relaxed);
    s.cumulative[i] = total;
  }
  s.sum = static_cast<double>(sumNano_.load(std::memory_order_relaxed)) / 1e9;
  return s;
}

// The function-local static is built once on first call, thread-safely, and every caller gets the
// same vector.
const std::vector<double>& requestSecondsBuckets() {
  static const std::vector<double> b = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                        0.25,   0.5,   1,      2.5,   5,    10,    30,   60};
  return b;
}

const std::vector<double>& longWorkSecondsBuckets() {
  static const std::vector<double> b = {0.1, 0.5, 1, 2.5, 5, 10, 30, 60, 120, 300, 600, 1800, 3600};
  return b;
}

// The string_views are copied into strings, because the series map's key owns its strings.
template <class Series>
Series& Family<Series>::with(std::initializer_list<std::string_view> values) {
  return find(std::vector<std::string>(values.begin(), values.end()));
}

template <class Series>
Series& Family<Series>::with(const std::vector<std::string>& values) {
  return find(values);
}

// The count of values is checked before locking. The lock is the registry's, so creating a series
// never overlaps render iterating series_. operator[] inserts an empty pointer for a new key and
// make_ fills it; an existing key returns its series. Because std::map nodes do not move, the
// returned reference stays valid for the family's life.
template <class Series>
Series& Family<Series>::find(std::vector<std::string> values) {
  if (values.size() != labels_.size()) throw std::invalid_argument("wrong number of label values");
  std::lock_guard lock(mutex_);
  auto& slot = series_[std::move(values)];
  if (!slot) slot = make_();
  return *slot;
}

// Family's members are defined in this file, so each Family the Registry hands out is instantiated
// here.
template class Family<Counter>;
template class Family<Gauge>;
template class Family<Histogram>;

// An underscore is appended unless one is already there, so "app" becomes "app_" and renders
// app_x_total. An empty prefix stays empty and skips validation.
void Registry::setPrefix(std::string prefix) {
  if (!prefix.empty() && prefix.back() != '_') prefix += '_';
  if (!prefix.empty() && !validName(prefix, false)) throw std::invalid_argument("invalid metric prefix: " + prefix);
  std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
}

// Every registering method calls this with mutex_ held. "le" is refused for histograms because
// bucket lines add it. A name already present must match kind, labels and bounds exactly, or the
// call throws; on a match the existing entry is returned and the new help text is ignored.
Registry::Entry& Registry::enter(std::string_view name, std::string_view help, Kind kind,
                                 std::vector<std::string> labels, const std::vector<double>& bounds) {
  if (!validName(name, false)) throw std::invalid_argument("invalid metric name: " + std::string(name));
  for (const auto& l : labels)
    if (!validName(l, true) || (kind == Kind::Histogram && l == "le"))
      throw std::invalid_argument("invalid label name: " + l);
  // entries_ is ordered by std::less<>, so a string_view can be looked up without building a
  // string.
  auto it = entries_.find(name);
  if (it != entries_.end()) {
    Entry& e = it->second;
    if (e.kind != kind || e.labels != labels || e.bounds != bounds)
      throw std::invalid_argument("metric registered again with another shape: " + std::string(name));
    return e;
  }
  Entry& e = entries_[std::string(name)];
  e.kind = kind;
  e.help = help;
  e.labels = std::move(labels);
  e.bounds = bounds;
  return e;
}

// labels is copied into enter first and only then moved into the new Family. The family is built
// on the first registration alone, so later calls with the same shape return the same object.
Family<Counter>& Registry::counters(std::string_view name, std::string_view help, std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  Entry& e = enter(name, help, Kind::Counter, labels, {});
  if (!e.family)
    e.family = std::shared_ptr<Family<Counter>>(
        new Family<Counter>(mutex_, std::move(labels), [] { return std::make_unique<Counter>(); }));
  // The shared_ptr<void> cast relies on enter having matched the kind as Counter.
  return *static_cast<Family<Counter>*>(e.family.get());
}

Family<Gauge>& Registry::gauges(std::string_view name, std::string_view help, std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  Entry& e = enter(name, help, Kind::Gauge, labels, {});
  if (!e.family)
    e.family = std::shared_ptr<Family<Gauge>>(
        new Family<Gauge>(mutex_, std::move(labels), [] { return std::make_unique<Gauge>(); }));
  return *static_cast<Family<Gauge>*>(e.family.get());
}

Family<Histogram>& Registry::histograms(std::string_view name, std::string_view help, std::vector<std::string> labels,
                                        const std::vector<double>& bounds) {
  Histogram probe(bounds);  // throws on bounds out of order, before anything is kept
  std::lock_guard lock(mutex_);
  // The bounds take part in enter's shape check, so the same name with other buckets throws.
  Entry& e = enter(name, help, Kind::Histogram, labels, bounds);
  // The lambda captures bounds by value, so every later series gets its own Histogram with the
  // same buckets.
  if (!e.family) {
    e.family = std::shared_ptr<Family<Histogram>>(
        new Family<Histogram>(mutex_, std::move(labels), [bounds] { return std::make_unique<Histogram>(bounds); }));
  }
  return *static_cast<Family<Histogram>*>(e.family.get());
}

// A second registration of a callback name passes enter's check (no labels, no bounds) and
// replaces read; a name held by another kind throws.
void Registry::gaugeCallback(std::string_view name, std::string_view help, std::function<double()> read) {
  std::lock_guard lock(mutex_);
  Entry& e = enter(name, help, Kind::Callback, {}, {});
  e.read = std::move(read);
}

// Only callback entries are erased; an unknown name, or a counter, gauge or histogram of that
// name, is left alone.
void Registry::removeCallback(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it != entries_.end() && it->second.kind == Kind::Callback) entries_.erase(it);
}

// The lock is held for the whole walk, so callbacks run under it and no series can be added
// meanwhile. entries_ is a std::map, so output is sorted by bare name, and the prefix is added on
// each line.
void Registry::render(std::string& out) const {
  std::lock_guard lock(mutex_);
  for (const auto& [bare, e] : entries_) {
    const std::string name = prefix_ + bare;
    out += "# HELP ";
    out += name;
    out += ' ';
    appendEscaped(out, e.help, false);
    out += "\n# TYPE ";
    out += name;
    // The table is indexed in Kind's declaration order (Counter, Gauge, Histogram, Callback), so a
    // callback is typed as a gauge.
    static const char* const kTypes[] = {" counter\n", " gauge\n", " histogram\n", " gauge\n"};
    out += kTypes[static_cast<int>(e.kind)];
    switch (e.kind) {
      case Kind::Counter:
        for (const auto& [values, series] : static_cast<const Family<Counter>*>(e.family.get())->series_) {
          out += name;
          appendLabels(out, e.labels, values);
          out += ' ';
          appendInteger(out, static_cast<long long>(series->value()));
          out += '\n';
        }
        break;
      case Kind::Gauge:
        for (const auto& [values, series] : static_cast<const Family<Gauge>*>(e.family.get())->series_) {
          out += name;
          appendLabels(out, e.labels, values);
          out += ' ';
          appendInteger(out, series->value());
          out += '\n';
        }
        break;
      case Kind::Histogram:
        for (const auto& [values, series] : static_cast<const Family<Histogram>*>(e.family.get())->series_) {
          auto snap = series->snapshot();
          std::string le;
          // Writes one line per bound plus a final +Inf line, with cumulative counts. With bounds
          // {0.5, 1} and observations 0.2, 0.7 and 3, the lines read le=0.5 → 1, le=1 → 2 and
          // le=+Inf → 3.
          for (std::size_t i = 0; i <= e.bounds.size(); ++i) {
            // le is rebuilt on each pass, so it holds only the current bound.
            le = "le=\"";
            if (i < e.bounds.size())
              appendNumber(le, e.bounds[i]);
            else
              le += "+Inf";
            le += '"';
            out += name;
            out += "_bucket";
            appendLabels(out, e.labels, values, le);
            out += ' ';
            appendInteger(out, static_cast<long long>(snap.cumulative[i]));
            out += '\n';
          }
          out += name;
          out += "_sum";
          appendLabels(out, e.labels, values);
          out += ' ';
          appendNumber(out, snap.sum);
          out += '\n';
          out += name;
          out += "_count";
          appendLabels(out, e.labels, values);
          out += ' ';
          // _count repeats the +Inf bucket from the same snapshot, so the two always agree.
          appendInteger(out, static_cast<long long>(snap.cumulative.back()));
          out += '\n';
        }
        break;
      case Kind::Callback:
        out += name;
        out += ' ';
        // A callback entry registered with an empty function renders 0.
        appendNumber(out, e.read ? e.read() : 0);
        out += '\n';
        break;
    }
  }
}

Registry& defaultRegistry() {
  static Registry* registry = new Registry;  // never destroyed: series may be updated during exit
  return *registry;
}

// Adds one to the gauge and records the start time; the destructor undoes the first and observes
// the elapsed time, so the count also drops during stack unwinding. Both referenced metrics must
// outlive this object.
RunningWork::RunningWork(Gauge& running, Histogram& duration)
    : running_(running), duration_(duration), startNs_(nowNs()) {
  running_.add();
}

RunningWork::~RunningWork() {
  running_.sub();
  // Nanoseconds are turned into seconds for the histogram: 1,500,000,000 ns observes 1.5.
  duration_.observe(static_cast<double>(nowNs() - startNs_) / 1e9);
}

// Uses the same clock as RunningWork, so only differences between two readings are meaningful.
double monotonicSeconds() {
  return static_cast<double>(nowNs()) / 1e9;
}

}  // namespace orva::metrics
