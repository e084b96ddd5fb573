#include "platform/report/ReportEngine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "platform/base/Text.h"
#include "platform/report/DisplayFormat.h"
#include "platform/report/ReportError.h"

namespace orva::report {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
// Stands for the page count in laid-out pages until the count is known
// (a private-use character that no data contains).
constexpr const char* kTotalPagesMarker = "\xEE\x80\x80";

// A laid-out page in compact form: drawing operations with their final
// texts, in points.
class PageWriter {
 public:
  enum Op : std::uint8_t { kText = 1, kLine, kRect, kImage };

  void text(double x, double y, double w, double h, const TextObject& t, const std::string& s) {
    put<std::uint8_t>(kText);
    putBox(x, y, w, h);
    put<std::uint32_t>(static_cast<std::uint32_t>(t.font));
    put<std::uint8_t>(static_cast<std::uint8_t>(t.align));
    put<std::uint8_t>(static_cast<std::uint8_t>(t.valign));
    put<std::uint8_t>(t.wrap);
    putColor(t.color);
    putFill(t.fill);
    put<std::uint8_t>(t.frame);
    putString(s);
  }
  void line(double x1, double y1, double x2, double y2, double width, const Color& c) {
    put<std::uint8_t>(kLine);
    putBox(x1, y1, x2, y2);
    put(width);
    putColor(c);
  }
  void rect(double x, double y, double w, double h, double lineWidth, const Color& c, const std::optional<Color>& f) {
    put<std::uint8_t>(kRect);
    putBox(x, y, w, h);
    put(lineWidth);
    putColor(c);
    putFill(f);
  }
  void image(double x, double y, double w, double h, const std::string& name) {
    put<std::uint8_t>(kImage);
    putBox(x, y, w, h);
    putString(name);
  }
  std::string& bytes() { return buf_; }

 private:
  template <typename T>
  void put(T v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void putBox(double a, double b, double c, double d) { put(a), put(b), put(c), put(d); }
  void putColor(const Color& c) { put(c.r), put(c.g), put(c.b); }
  void putFill(const std::optional<Color>& f) {
    put<std::uint8_t>(f.has_value());
    if (f) putColor(*f);
  }
  void putString(const std::string& s) {
    put<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
    buf_.append(s);
  }
  std::string buf_;
};

class PageReader {
 public:
  explicit PageReader(const std::string& buf, std::size_t from = 0) : buf_(buf), pos_(from) {}
  bool done() const { return pos_ >= buf_.size(); }
  std::size_t position() const { return pos_; }
  template <typename T>
  T get() {
    T v;
    std::memcpy(&v, buf_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  Color color() {
    Color c;
    c.r = get<double>(), c.g = get<double>(), c.b = get<double>();
    return c;
  }
  std::optional<Color> fill() {
    if (!get<std::uint8_t>()) return std::nullopt;
    return color();
  }
  std::string string() {
    auto n = get<std::uint32_t>();
    std::string s = buf_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  const std::string& buf_;
  std::size_t pos_ = 0;
};

// Moves the drawing operations from byte `from` of a laid-out page dy points
// down (a row carried to the next page with its group's footer).
void translateOps(std::string& bytes, std::size_t from, double dy) {
  auto shift = [&](std::size_t at) {
    double v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    v += dy;
    std::memcpy(bytes.data() + at, &v, sizeof v);
  };
  PageReader r(bytes, from);
  while (!r.done()) {
    const std::size_t start = r.position();
    auto op = r.get<std::uint8_t>();
    shift(start + 1 + sizeof(double));                                   // y (y1 of a line)
    if (op == PageWriter::kLine) shift(start + 1 + 3 * sizeof(double));  // y2 of a line
    for (int i = 0; i < 4; ++i) r.get<double>();
    if (op == PageWriter::kText) {
      r.get<std::uint32_t>();
      for (int i = 0; i < 3; ++i) r.get<std::uint8_t>();
      r.color();
      r.fill();
      r.get<std::uint8_t>();
      r.string();
    } else if (op == PageWriter::kLine) {
      r.get<double>();
      r.color();
    } else if (op == PageWriter::kRect) {
      r.get<double>();
      r.color();
      r.fill();
    } else {
      r.string();
    }
  }
}

void drawPage(PdfCanvas& canvas, const std::string& bytes, const std::string* totalPages,
              const std::map<std::string, std::string>& images) {
  PageReader r(bytes);
  while (!r.done()) {
    auto op = r.get<std::uint8_t>();
    double a = r.get<double>(), b = r.get<double>(), c = r.get<double>(), d = r.get<double>();
    if (op == PageWriter::kText) {
      TextStyle style;
      style.font = r.get<std::uint32_t>();
      style.align = static_cast<Align>(r.get<std::uint8_t>());
      style.valign = static_cast<VAlign>(r.get<std::uint8_t>());
      style.wrap = r.get<std::uint8_t>();
      style.color = r.color();
      auto fill = r.fill();
      bool frame = r.get<std::uint8_t>();
      std::string s = r.string();
      if (totalPages)
        for (std::size_t at; (at = s.find(kTotalPagesMarker)) != std::string::npos;)
          s.replace(at, std::strlen(kTotalPagesMarker), *totalPages);
      if (fill) canvas.rect(a, b, c, d, 0, Color{}, fill, false);
      canvas.text(a, b, c, d, s, style);
      if (frame) canvas.rect(a, b, c, d, 0.5, style.color, std::nullopt);
    } else if (op == PageWriter::kLine) {
      double width = r.get<double>();
      canvas.line(a, b, c, d, width, r.color());
    } else if (op == PageWriter::kRect) {
      double width = r.get<double>();
      Color color = r.color();
      canvas.rect(a, b, c, d, width, color, r.fill());
    } else {
      std::string name = r.string();
      auto it = images.find(name);
      if (it != images.end()) canvas.image(a, b, c, d, it->second);
    }
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The fields of one dataset's current row, copied out of its source.
struct RowView {
  std::string datasetUpper;
  std::unordered_map<std::string, std::size_t> index;  // upper-case name -> column
  std::vector<Value> values;
  bool valid = false;

  void bind(const std::string& dataset, const std::vector<std::string>& names) {
    datasetUpper = text::toUpper(dataset);
    index.clear();
    for (std::size_t i = 0; i < names.size(); ++i) index.emplace(text::toUpper(names[i]), i);
  }
  void read(DataSource& source) {
    values.resize(index.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = source.value(i);
    valid = true;
  }
  const Value* field(const std::string& name) const {
    auto it = index.find(name);
    if (it == index.end()) return nullptr;
    static const Value kNull;
    return valid ? &values[it->second] : &kNull;
  }
};

struct Accumulator {
  AggregateKind kind = AggregateKind::Sum;
  double sum = 0;
  long long count = 0;
  Value best;
  void reset() {
    sum = 0, count = 0;
    best = Value();
  }
  // Adds one row's value of the aggregate's argument.
  void add(const Expression::Aggregate& arg, EvalContext& context) {
    if (kind == AggregateKind::Count && !arg.argument) {
      ++count;
      return;
    }
    Value v = Expression::evaluateArgument(arg, context);
    if (v.isNull()) return;
    ++count;
    if (kind == AggregateKind::Sum || kind == AggregateKind::Avg) sum += v.toNumber();
    if (kind == AggregateKind::Min || kind == AggregateKind::Max) {
      if (best.isNull()) {
        best = v;
        return;
      }
      bool less =
          (v.kind() == Value::Kind::Number || best.kind() == Value::Kind::Number)       ? v.toNumber() < best.toNumber()
          : (v.kind() == Value::Kind::DateTime && best.kind() == Value::Kind::DateTime) ? v.dateTime() < best.dateTime()
                                                                                        : v.toText() < best.toText();
      bool greater = !less && !(v == best);
      if ((kind == AggregateKind::Min && less) || (kind == AggregateKind::Max && greater)) best = v;
    }
  }
};

// The totals of a band printed once per value of its "by" expression: one
// set of accumulators per value, with the first row of that value.
struct KeyedTotals {
  const Expression* by = nullptr;
  std::vector<int> slots;
  struct Entry {
    std::vector<Accumulator> accumulators;  // parallel to slots
    std::vector<Value> row;
  };
  std::vector<Entry> entries;  // in order of first appearance
  std::unordered_map<std::string, std::size_t> index;
  void reset() {
    entries.clear();
    index.clear();
  }
};

// One preparation: the evaluation context and the layout state.
class Run : public EvalContext {
 public:
  Run(const Template& tpl, DataProvider& provider, const FunctionTable& functions, const ReportRun& run,
      PdfCanvas& canvas)
      : tpl_(tpl), provider_(provider), functions_(functions), run_(run), canvas_(canvas) {
    context_.reportName = run.reportName;
    for (const auto& [name, value] : run.variables) variables_[text::toUpper(name)] = value;
    accumulators_.resize(static_cast<std::size_t>(tpl.aggregateSlots));
    arguments_.resize(accumulators_.size());
    auto collect = [&](const Band& band) {
      for (const BandObject& o : band.objects)
        if (auto* t = std::get_if<TextObject>(&o))
          for (const auto& a : t->text.aggregates()) {
            accumulators_[static_cast<std::size_t>(a.slot)].kind = a.kind;
            arguments_[static_cast<std::size_t>(a.slot)] = a;
          }
    };
    for (const GroupDef& g : tpl.groups) collect(g.footer);
    collect(tpl.reportSummary);
    // Footers printed per value keep their totals per value; the others add
    // every row into their own slots.
    groupTotals_.resize(tpl.groups.size());
    for (std::size_t g = 0; g < tpl.groups.size(); ++g) {
      const auto& slots = tpl.groupFooterSlots[g];
      if (tpl.groups[g].footerBy) {
        groupTotals_[g].by = &*tpl.groups[g].footerBy;
        groupTotals_[g].slots = slots;
      } else {
        allSlots_.insert(allSlots_.end(), slots.begin(), slots.end());
      }
    }
    if (tpl.summaryBy) {
      summaryTotals_.by = &*tpl.summaryBy;
      summaryTotals_.slots = tpl.summarySlots;
    } else {
      allSlots_.insert(allSlots_.end(), tpl.summarySlots.begin(), tpl.summarySlots.end());
    }
    if (tpl.usesTotalPages) {
      spill_.reset(std::tmpfile());
      if (!spill_) throw ReportError("No se pudo crear el archivo temporal del reporte.");
    }
  }

  ReportStats execute() {
    startPage();
    if (tpl_.masterData.present) runMaster();
    printTotals(tpl_.reportSummary, summaryTotals_);
    finishPage();
    if (spill_) drawSpilledPages();
    stats_.pages = page_;
    return stats_;
  }

  // EvalContext
  Value name(const std::string& dataset, const std::string& name) override {
    if (dataset.empty()) {
      if (name == "PAGE") return Value(page_);
      if (name == "TOTALPAGES") return Value(kTotalPagesMarker);
      if (name == "LINE") return Value(static_cast<double>(stats_.masterRows));
      if (name == "DATE") return Value(DateTime{run_.now.year, run_.now.month, run_.now.day});
      if (name == "TIME") return Value(formatDate(run_.now, "hh:nn:ss"));
      if (name == "REPORTNAME") return Value(run_.reportName);
      auto v = variables_.find(name);
      if (v != variables_.end()) return v->second;
      if (detailRow_)
        if (const Value* f = detailRow_->field(name)) return *f;
      if (const Value* f = master_.field(name)) return *f;
      throw ReportError("El nombre \"" + name + "\" no es un campo ni un valor conocido del reporte.");
    }
    const RowView* row = nullptr;
    if (dataset == master_.datasetUpper)
      row = &master_;
    else if (detailRow_ && dataset == detailRow_->datasetUpper)
      row = detailRow_;
    if (row)
      if (const Value* f = row->field(name)) return *f;
    if (const DatasetDef* d = tpl_.dataset(dataset)) {
      if (const ParameterDef* p = d->parameter(name)) return p->value;
      if (!row && !(dataset == master_.datasetUpper)) return Value();  // a detail outside its band
    }
    throw ReportError("El campo \"" + dataset + "." + name + "\" no existe en los datos del reporte.");
  }

  std::optional<Value> call(const std::string& upperName, const std::vector<Value>& args) override {
    const FunctionTable::Entry* f = functions_.find(upperName);
    if (!f) return std::nullopt;  // unknown functions give no value
    return f->call(args, context_);
  }

  Value aggregate(int slot) override {
    const Accumulator& a = accumulators_.at(static_cast<std::size_t>(slot));
    switch (a.kind) {
      case AggregateKind::Sum:
        return Value(a.sum);
      case AggregateKind::Count:
        return Value(static_cast<double>(a.count));
      case AggregateKind::Min:
      case AggregateKind::Max:
        return a.best;
      case AggregateKind::Avg:
        return a.count ? Value(a.sum / static_cast<double>(a.count)) : Value();
    }
    return Value();
  }

 private:
  // A dataset's source, closed when it goes: also when an error ends the
  // preparation half way.
  struct Source {
    std::unique_ptr<DataSource> source;
    explicit Source(std::unique_ptr<DataSource> s) : source(std::move(s)) {}
    Source(Source&&) noexcept = default;
    Source& operator=(Source&&) = delete;
    ~Source() {
      try {
        close();
      } catch (...) {
        // Closing only frees rows; the error that ends the run is the one to report.
      }
    }
    void close() {
      if (source) source->close();
    }
  };

  void runMaster() {
    const DatasetDef& def = *tpl_.dataset(tpl_.masterDataset);
    Source master(provider_.dataSource(def));
    // The detail bands after each master row, then those of each group
    // (printed once per group, after its footer).
    detailBands_.clear();
    for (const DetailBand& d : tpl_.details) detailBands_.push_back(&d);
    groupDetailStart_.clear();
    for (const GroupDef& g : tpl_.groups) {
      groupDetailStart_.push_back(detailBands_.size());
      for (const DetailBand& d : g.details) detailBands_.push_back(&d);
    }
    groupDetailStart_.push_back(detailBands_.size());
    std::vector<Source>& details = details_;
    details.clear();
    detailRows_.clear();
    detailRows_.resize(detailBands_.size());
    for (const DetailBand* d : detailBands_) details.emplace_back(provider_.dataSource(*tpl_.dataset(d->dataset)));
    master.source->open(def.parameters);
    master_.bind(def.name, master.source->fieldNames());
    std::vector<Value> keys(tpl_.groups.size());
    bool first = true;
    std::vector<Value> previous;  // the row before, for the footers of groups that end
    while (master.source->next()) {
      previous.swap(master_.values);
      master_.read(*master.source);
      ++stats_.masterRows;
      std::vector<Value> newKeys(tpl_.groups.size());
      for (std::size_t g = 0; g < tpl_.groups.size(); ++g) newKeys[g] = tpl_.groups[g].key.evaluate(*this);
      std::size_t changed = tpl_.groups.size();
      if (first)
        changed = 0;
      else
        for (std::size_t g = 0; g < tpl_.groups.size(); ++g)
          if (!(newKeys[g] == keys[g])) {
            changed = g;
            break;
          }
      if (!first && changed < tpl_.groups.size()) {
        // Footers of the groups that end, innermost first, on the last row
        // of the group.
        master_.values.swap(previous);
        for (std::size_t g = tpl_.groups.size(); g-- > changed;) closeGroup(g);
        master_.values.swap(previous);
      }
      keys = std::move(newKeys);
      openGroups_ = changed;
      if (changed < tpl_.groups.size()) {
        // A group header stays with the first row that follows it.
        const double firstRow = layBand(tpl_.masterData).height;
        for (std::size_t g = changed; g < tpl_.groups.size(); ++g) {
          printBand(tpl_.groups[g].header, firstRow);
          openGroups_ = g + 1;
        }
      }
      first = false;
      accumulate();
      printBand(tpl_.masterData);
      // The row is where a footer that does not fit takes its last line from.
      tailOffset_ = lastBandOffset_;
      tailTop_ = lastBandTop_;
      tailPage_ = page_;
      for (std::size_t i = 0; i < tpl_.details.size(); ++i) runDetail(i);
    }
    if (!first)
      for (std::size_t g = tpl_.groups.size(); g-- > 0;) closeGroup(g);
    for (Source& d : details) d.close();
    master.close();
  }

  // Prints detail band i of detailBands_ once per row of its dataset, read
  // for the current master row.
  void runDetail(std::size_t i) {
    DataSource& source = *details_[i].source;
    RowView& row = detailRows_[i];
    const DatasetDef& def = *tpl_.dataset(detailBands_[i]->dataset);
    std::vector<ParameterDef> params = def.parameters;
    for (ParameterDef& p : params)
      for (const auto& [parameter, field] : def.links) {
        if (!text::iequals(p.name, parameter)) continue;
        const Value* v = master_.field(text::toUpper(field));
        if (!v)
          throw ReportError("El campo de enlace \"" + field + "\" no existe en el conjunto de datos \"" +
                            tpl_.masterDataset + "\".");
        p.value = *v;
      }
    source.open(params);
    if (row.index.empty()) row.bind(def.name, source.fieldNames());
    detailRow_ = &row;
    row.valid = false;
    while (source.next()) {
      row.read(source);
      printBand(detailBands_[i]->band);
    }
    detailRow_ = nullptr;
    source.close();
  }

  // Footer and group details of group g, on the group's last row. The
  // footer is never the first thing of a page: when it does not fit, the
  // group's last row goes with it to the next page.
  void closeGroup(std::size_t g) {
    printTotals(tpl_.groups[g].footer, groupTotals_[g], true);
    for (std::size_t i = groupDetailStart_[g]; i < groupDetailStart_[g + 1]; ++i) runDetail(i);
    for (int slot : tpl_.groupFooterSlots[g]) accumulators_[static_cast<std::size_t>(slot)].reset();
    groupTotals_[g].reset();
    openGroups_ = g;
  }

  void accumulate() {
    for (int slot : allSlots_)
      accumulators_[static_cast<std::size_t>(slot)].add(arguments_[static_cast<std::size_t>(slot)], *this);
    for (KeyedTotals& totals : groupTotals_) accumulateKeyed(totals);
    accumulateKeyed(summaryTotals_);
  }

  void accumulateKeyed(KeyedTotals& totals) {
    if (!totals.by) return;
    const Value key = totals.by->evaluate(*this);
    std::string text = std::to_string(static_cast<int>(key.kind())) + '|' + key.toText();
    auto [it, inserted] = totals.index.emplace(std::move(text), totals.entries.size());
    if (inserted) {
      KeyedTotals::Entry entry;
      for (int slot : totals.slots) {
        Accumulator a;
        a.kind = accumulators_[static_cast<std::size_t>(slot)].kind;
        entry.accumulators.push_back(a);
      }
      entry.row = master_.values;
      totals.entries.push_back(std::move(entry));
    }
    KeyedTotals::Entry& entry = totals.entries[it->second];
    for (std::size_t i = 0; i < totals.slots.size(); ++i)
      entry.accumulators[i].add(arguments_[static_cast<std::size_t>(totals.slots[i])], *this);
  }

  // Prints a footer or summary: once, or once per value of its "by"
  // expression with that value's totals and first row. The lines are kept
  // together; with keepWithTail, a block that does not fit takes the last
  // row printed to the next page with it rather than start a page alone.
  void printTotals(const Band& band, KeyedTotals& totals, bool keepWithTail = false) {
    if (!band.present) return;
    const bool perValue = totals.by && !totals.entries.empty();
    const std::size_t lines = perValue ? totals.entries.size() : 1;
    auto withLine = [&](std::size_t i, auto&& what) {
      if (!perValue) return what();
      KeyedTotals::Entry& entry = totals.entries[i];
      for (std::size_t s = 0; s < totals.slots.size(); ++s)
        std::swap(accumulators_[static_cast<std::size_t>(totals.slots[s])], entry.accumulators[s]);
      master_.values.swap(entry.row);
      const bool valid = master_.valid;
      master_.valid = true;
      struct Restore {
        KeyedTotals::Entry& entry;
        KeyedTotals& totals;
        Run& run;
        bool valid;
        ~Restore() {
          for (std::size_t s = 0; s < totals.slots.size(); ++s)
            std::swap(run.accumulators_[static_cast<std::size_t>(totals.slots[s])], entry.accumulators[s]);
          run.master_.values.swap(entry.row);
          run.master_.valid = valid;
        }
      } restore{entry, totals, *this, valid};
      return what();
    };
    double block = 0;
    for (std::size_t i = 0; i < lines; ++i) block += withLine(i, [&] { return layBand(band).height; });
    if (keepWithTail && !fits(block) && tailPage_ == page_ && tailTop_ > bodyTop_ + 1e-6 &&
        bodyBottom() - bodyTop_ >= block + (y_ - tailTop_))
      carryTailToNextPage();
    for (std::size_t i = 0; i < lines; ++i) {
      double rest = 0;
      if (i == 0 && block <= bodyBottom() - bodyTop_) rest = block - withLine(0, [&] { return layBand(band).height; });
      withLine(i, [&] {
        printBand(band, rest);
        return 0.0;
      });
    }
  }

  bool fits(double height) const { return y_ + height <= bodyBottom() + 1e-6; }

  // Moves what was drawn since the last master row to the top of the next
  // page (under its headers and the repeated group headers).
  void carryTailToNextPage() {
    std::string& bytes = page_writer_.bytes();
    std::string tail = bytes.substr(tailOffset_);
    bytes.resize(tailOffset_);
    const double height = y_ - tailTop_;
    finishPage();
    startPage();
    translateOps(tail, 0, (y_ - tailTop_) * kPointsPerMm);
    tailOffset_ = page_writer_.bytes().size();
    tailTop_ = y_;
    tailPage_ = page_;
    page_writer_.bytes() += tail;
    y_ += height;
  }

  // ---- layout, in millimetres ----

  struct Laid {
    double height = 0;
    std::vector<std::string> texts;   // per object (texts only)
    std::vector<double> textHeights;  // grown heights of stretching texts
  };

  std::string evaluateText(const TextObject& t) {
    std::string out;
    for (const TextTemplate::Part& p : t.text.parts()) {
      if (p.expression)
        out += formatValue(p.expression->evaluate(*this), t.numberFormat, t.dateFormat);
      else
        out += p.literal;
    }
    return out;
  }

  TextStyle styleOf(const TextObject& t) {
    TextStyle s;
    s.font = t.font;
    s.align = t.align;
    s.valign = t.valign;
    s.wrap = t.wrap;
    s.color = t.color;
    return s;
  }

  // Evaluates a band's texts and measures the texts that stretch; suffix,
  // when given, goes after the band's first text (a repeated group header).
  Laid layBand(const Band& band, const std::string* suffix = nullptr) {
    Laid laid;
    laid.height = band.height;
    laid.texts.resize(band.objects.size());
    laid.textHeights.resize(band.objects.size());
    for (std::size_t i = 0; i < band.objects.size(); ++i) {
      const auto* t = std::get_if<TextObject>(&band.objects[i]);
      if (!t) continue;
      laid.texts[i] = evaluateText(*t);
      if (suffix && !suffix->empty()) {
        laid.texts[i] += (laid.texts[i].empty() ? "" : " ") + *suffix;
        suffix = nullptr;
      }
      laid.textHeights[i] = t->height;
      if (t->stretch && !laid.texts[i].empty()) {
        double needed = canvas_.textHeight(laid.texts[i], styleOf(*t), t->width * kPointsPerMm) / kPointsPerMm;
        // Never taller than a page's body: beyond it the text is cut.
        const double room = bodyBottom() - bodyTop_ - t->y;
        if (room > t->height) needed = std::min(needed, room);
        laid.textHeights[i] = std::max(t->height, needed);
        laid.height = std::max(laid.height, t->y + laid.textHeights[i]);
      }
    }
    return laid;
  }

  void drawBand(const Band& band, const Laid& laid, double top) {
    const double left = tpl_.marginLeft;
    const double grow = laid.height - band.height;
    auto pt = [](double mm) { return mm * kPointsPerMm; };
    for (std::size_t i = 0; i < band.objects.size(); ++i) {
      const BandObject& o = band.objects[i];
      if (const auto* t = std::get_if<TextObject>(&o)) {
        double h = t->height;
        if (t->stretch) h = laid.textHeights[i];
        page_writer_.text(pt(left + t->x), pt(top + t->y), pt(t->width), pt(h), *t, laid.texts[i]);
      } else if (const auto* l = std::get_if<LineObject>(&o)) {
        // Lines that reach the band's foot follow the band when it grows.
        double y1 = l->y1 >= band.height - 1e-6 ? l->y1 + grow : l->y1;
        double y2 = l->y2 >= band.height - 1e-6 ? l->y2 + grow : l->y2;
        page_writer_.line(pt(left + l->x1), pt(top + y1), pt(left + l->x2), pt(top + y2), pt(l->lineWidth), l->color);
      } else if (const auto* r = std::get_if<RectObject>(&o)) {
        double h = r->y + r->height >= band.height - 1e-6 ? r->height + grow : r->height;
        page_writer_.rect(pt(left + r->x), pt(top + r->y), pt(r->width), pt(h), pt(r->lineWidth), r->color, r->fill);
      } else if (const auto* im = std::get_if<ImageObject>(&o)) {
        page_writer_.image(pt(left + im->x), pt(top + im->y), pt(im->width), pt(im->height), im->name);
      }
    }
  }

  double bodyBottom() const {
    return tpl_.pageHeight - tpl_.marginBottom - (tpl_.pageFooter.present ? tpl_.pageFooter.height : 0);
  }

  // Prints a band at the current position, on a new page when it does not
  // fit (together with `keepWith` millimetres of what must follow it).
  void printBand(const Band& band, double keepWith = 0) {
    if (!band.present) return;
    reportProgress();
    Laid laid = layBand(band);
    if (y_ + laid.height + keepWith > bodyBottom() + 1e-6 && y_ > bodyTop_ + 1e-6) {
      finishPage();
      startPage();
      laid = layBand(band);  // page numbers may have changed
    }
    lastBandOffset_ = page_writer_.bytes().size();
    lastBandTop_ = y_;
    drawBand(band, laid, y_);
    y_ += laid.height;
  }

  void placeHeader(const Band& band) {
    if (!band.present) return;
    Laid laid = layBand(band);
    drawBand(band, laid, y_);
    y_ += laid.height;
  }

  void startPage() {
    ++page_;
    page_writer_ = PageWriter();
    y_ = tpl_.marginTop;
    if (page_ == 1) placeHeader(tpl_.reportTitle);
    placeHeader(tpl_.pageHeader);
    placeHeader(tpl_.columnHeader);
    bodyTop_ = y_;
    // The groups that go on over the break show their headers again.
    for (std::size_t g = 0; g < openGroups_; ++g) {
      const GroupDef& group = tpl_.groups[g];
      if (!group.repeatHeader || !group.header.present) continue;
      Laid laid = layBand(group.header, &group.continued);
      drawBand(group.header, laid, y_);
      y_ += laid.height;
    }
    bodyTop_ = y_;
  }

  // Lets the application see the work go on, and stop it between bands.
  void reportProgress() {
    if (!run_.progress) return;
    stats_.pages = page_;
    run_.progress(stats_);
  }

  void finishPage() {
    reportProgress();
    if (tpl_.pageFooter.present) {
      Laid laid = layBand(tpl_.pageFooter);
      drawBand(tpl_.pageFooter, laid, tpl_.pageHeight - tpl_.marginBottom - tpl_.pageFooter.height);
    }
    std::string& bytes = page_writer_.bytes();
    if (spill_) {
      std::uint64_t size = bytes.size();
      if (std::fwrite(&size, sizeof size, 1, spill_.get()) != 1 ||
          (size && std::fwrite(bytes.data(), 1, bytes.size(), spill_.get()) != bytes.size()))
        throw ReportError("No se pudo escribir el archivo temporal del reporte (¿disco lleno?).");
    } else {
      if (page_ > 1) canvas_.newPage();
      drawPage(canvas_, bytes, nullptr, run_.images);
    }
  }

  void drawSpilledPages() {
    std::rewind(spill_.get());
    const std::string total = std::to_string(page_);
    std::string bytes;
    for (int p = 1; p <= page_; ++p) {
      std::uint64_t size = 0;
      if (std::fread(&size, sizeof size, 1, spill_.get()) != 1)
        throw ReportError("No se pudo leer el archivo temporal del reporte.");
      bytes.resize(size);
      if (size && std::fread(bytes.data(), 1, size, spill_.get()) != size)
        throw ReportError("No se pudo leer el archivo temporal del reporte.");
      if (p > 1) canvas_.newPage();
      reportProgress();
      drawPage(canvas_, bytes, &total, run_.images);
    }
  }

  const Template& tpl_;
  DataProvider& provider_;
  const FunctionTable& functions_;
  const ReportRun& run_;
  PdfCanvas& canvas_;
  FunctionContext context_;
  std::unordered_map<std::string, Value> variables_;
  std::vector<Accumulator> accumulators_;
  std::vector<Expression::Aggregate> arguments_;
  std::vector<int> allSlots_;
  RowView master_;
  RowView* detailRow_ = nullptr;
  std::vector<const DetailBand*> detailBands_;  // row details, then each group's
  std::vector<std::size_t> groupDetailStart_;   // group g's are [start[g], start[g + 1])
  std::vector<Source> details_;                 // one source per detail band
  std::vector<RowView> detailRows_;             // their current rows
  std::unique_ptr<std::FILE, FileCloser> spill_;
  std::vector<KeyedTotals> groupTotals_;  // per group; unused without "by"
  KeyedTotals summaryTotals_;
  PageWriter page_writer_;
  int page_ = 0;
  double y_ = 0, bodyTop_ = 0;
  std::size_t openGroups_ = 0;  // groups whose header is printed and footer not yet
  // Where the band printed last starts on its page.
  std::size_t lastBandOffset_ = 0;
  double lastBandTop_ = 0;
  // Where the last master row starts (with the page it is on).
  std::size_t tailOffset_ = 0;
  double tailTop_ = 0;
  int tailPage_ = 0;
  ReportStats stats_;
};

}  // namespace

ReportStats ReportEngine::exportPdf(const Template& tpl, DataProvider& provider, const ReportRun& run,
                                    const std::string& path) const {
  // A failure leaves no file: the canvas writes under a temporary name and
  // renames only in finish().
  PdfCanvas canvas(path, tpl.pageWidth * kPointsPerMm, tpl.pageHeight * kPointsPerMm, tpl.fonts, run.info,
                   run.writeFault);
  Run preparation(tpl, provider, functions_, run, canvas);
  ReportStats stats = preparation.execute();
  canvas.finish();
  return stats;
}

}  // namespace orva::report
