#include "platform/db/RowStore.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace orva::db {

namespace {

constexpr std::size_t kBlockSize = 1u << 20;   // the largest arena block
constexpr std::size_t kFirstBlockSize = 4096;  // blocks double from here
constexpr std::int64_t kDayMs = 86400000;
// Texts this short are looked up before they are stored (codes, units, flags
// and empty text repeat); at most this many per column are remembered, so
// that a column of distinct texts costs the dictionary nothing more.
constexpr std::size_t kInternedLength = 15;
constexpr std::size_t kInternedLimit = 4096;

// Hash of the interning dictionary, looked up by the text's view: a lookup
// per stored short text builds no key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>{}(v); }
};

// The upper word a value has when its lower word alone was kept: integers
// and decimals extend their sign, every other kind has zero there.
std::uint32_t impliedHigh(CellKind kind, std::uint32_t low) {
  const bool signExtends = kind == CellKind::Integer || kind == CellKind::Boolean || kind == CellKind::Decimal;
  return signExtends && static_cast<std::int32_t>(low) < 0 ? 0xFFFFFFFFu : 0u;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Column storage grows in blocks of kSlotBytes: what is stored is never
// copied to a larger buffer (nor again when the load ends), and each page of
// memory is touched once. A large load used to spend a fifth of its time
// doubling vectors: copying them and faulting in their fresh pages three
// times over (growth, then shrink_to_fit). The first block starts small and
// doubles up to a whole block, so that a short result set stays small.
constexpr unsigned kSlotShift = 16;
constexpr std::size_t kSlotBytes = std::size_t{1} << kSlotShift;
constexpr std::size_t kFirstBytes = 256;

struct FreeBlock {
  void operator()(char* p) const { std::free(p); }
};
using BlockPtr = std::unique_ptr<char, FreeBlock>;

BlockPtr allocateBlock(std::size_t bytes) {
  BlockPtr b(static_cast<char*>(std::malloc(bytes)));
  if (!b) throw std::bad_alloc();
  return b;
}

// Bytes addressed by a 64-bit offset: slot k covers the offsets [k, k + 1) ×
// kSlotBytes and points into the block that holds them. A record never
// straddles two blocks; one larger than a block gets a block of its own that
// spans as many slots as it needs. The last block may be smaller than its
// slots (the first one while it grows, any after shrink()): it grows back in
// place before a new block starts. clear() keeps the whole blocks for the
// next rows (a forward-only pass refills the store again and again).
class SlotHeap {
 public:
  // Room for `n` contiguous bytes; returns their offset and sets `*at`.
  std::uint64_t append(std::size_t n, char** at) {
    if (size_ + n > end()) makeRoom(n);
    const std::uint64_t offset = size_;
    *at = slot(offset);
    size_ += n;
    return offset;
  }
  char* slot(std::uint64_t offset) const { return slots_[offset >> kSlotShift] + (offset & (kSlotBytes - 1)); }
  std::uint64_t size() const { return size_; }

  void clear() {
    std::vector<Block> kept;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      Block& b = blocks_[i];
      if (i == 0 && b.capacity <= kSlotBytes)
        kept.push_back(std::move(b));
      else if (b.capacity == kSlotBytes)
        spare_.push_back(std::move(b.data));
    }
    blocks_ = std::move(kept);
    slots_.resize(blocks_.size());
    size_ = 0;
  }
  void release() {
    blocks_.clear();
    spare_.clear();
    slots_.clear();
    size_ = 0;
  }
  // Gives back the spare blocks and the unused end of the last block (in
  // place: a shrinking realloc does not move the bytes kept).
  void shrink() {
    spare_.clear();
    if (blocks_.empty()) return;
    Block& last = blocks_.back();
    const std::size_t used = static_cast<std::size_t>(size_ - last.start);
    if (used == 0 || used == last.capacity) return;
    resize(last, used);
  }
  std::size_t bytes() const {
    std::size_t b = spare_.size() * kSlotBytes + slots_.capacity() * sizeof(char*);
    for (const Block& blk : blocks_) b += blk.capacity;
    return b;
  }

 private:
  struct Block {
    BlockPtr data;
    std::size_t capacity;
    std::uint64_t start;  // offset of its first byte: the start of a slot
  };

  std::uint64_t end() const { return blocks_.empty() ? 0 : blocks_.back().start + blocks_.back().capacity; }
  // The end of the slots the last block owns.
  std::uint64_t slotsEnd() const { return std::uint64_t{slots_.size()} << kSlotShift; }

  void resize(Block& b, std::size_t capacity) {
    char* p = static_cast<char*>(std::realloc(b.data.get(), capacity));
    if (!p) throw std::bad_alloc();
    (void)b.data.release();
    b.data.reset(p);
    b.capacity = capacity;
    for (std::uint64_t off = b.start; off < b.start + capacity; off += kSlotBytes)
      slots_[off >> kSlotShift] = p + (off - b.start);
  }

  void makeRoom(std::size_t n) {
    // The last block grows while the record still ends within its slots.
    if (!blocks_.empty() && size_ + n <= slotsEnd()) {
      Block& last = blocks_.back();
      const std::size_t span = static_cast<std::size_t>(slotsEnd() - last.start);
      std::size_t cap = std::max<std::size_t>(last.capacity, kFirstBytes);
      while (last.start + cap < size_ + n) cap *= 2;
      resize(last, std::min(cap, span));
      return;
    }
    // Otherwise the record starts the next free slot, in a whole block (or a
    // first block that starts small and grows).
    const std::uint64_t start = slotsEnd();
    const std::size_t span = std::max<std::size_t>((n + kSlotBytes - 1) >> kSlotShift, 1);
    std::size_t cap = span << kSlotShift;
    if (start == 0 && n <= kFirstBytes) cap = kFirstBytes;
    BlockPtr data;
    if (cap == kSlotBytes && !spare_.empty()) {
      data = std::move(spare_.back());
      spare_.pop_back();
    } else {
      data = allocateBlock(cap);
    }
    char* p = data.get();
    blocks_.push_back({std::move(data), cap, start});
    for (std::size_t k = 0; k < span; ++k) slots_.push_back(p + (k << kSlotShift));
    size_ = start;
  }

  std::vector<Block> blocks_;    // in offset order
  std::vector<char*> slots_;     // one per kSlotBytes of offsets, up to the last block's slots
  std::vector<BlockPtr> spare_;  // whole blocks kept by clear()
  std::uint64_t size_ = 0;       // the next offset
};

// One 32-bit word per row, in the blocks of a SlotHeap.
class WordColumn {
 public:
  void push_back(std::uint32_t w) {
    char* at;
    heap_.append(sizeof w, &at);
    std::memcpy(at, &w, sizeof w);
  }
  std::uint32_t operator[](std::size_t row) const {
    std::uint32_t w;
    std::memcpy(&w, heap_.slot(std::uint64_t{row} * sizeof w), sizeof w);
    return w;
  }
  std::size_t size() const { return static_cast<std::size_t>(heap_.size() / sizeof(std::uint32_t)); }
  void clear() { heap_.clear(); }
  void release() { heap_.release(); }
  void shrink() { heap_.shrink(); }
  std::size_t bytes() const { return heap_.bytes(); }

 private:
  SlotHeap heap_;  // words never straddle a slot: kSlotBytes is a multiple of 4
};

}  // namespace

// One column. While `wide` is false every non-NULL cell has kind `kind` and
// its value is the 64-bit word (hi << 32) | lo; `hi` exists only once a value
// needs it (until then each upper word is impliedHigh of its lower word). Date-
// times keep the day number in lo and the milliseconds of the day in hi; text
// keeps the offset of "[length as 7-bit groups][bytes]" in `heap`.
struct RowStore::Column {
  CellKind kind = CellKind::Null;
  std::uint8_t scale = 0;  // of every decimal
  bool wide = false;
  bool hasHi = false;
  WordColumn lo, hi;
  std::vector<std::uint64_t> nulls;  // a bit per row; empty until the first NULL
  SlotHeap heap;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> interned;
  std::vector<Cell> cells;  // every cell, when wide

  bool isNull(std::size_t row) const { return row / 64 < nulls.size() && (nulls[row / 64] >> (row % 64) & 1) != 0; }

  // Empty again; keepSpace keeps the blocks for the rows that come next.
  void reset(bool keepSpace) {
    kind = CellKind::Null;
    scale = 0;
    wide = false;
    hasHi = false;
    if (keepSpace) {
      lo.clear();
      hi.clear();
      heap.clear();
    } else {
      lo.release();
      hi.release();
      heap.release();
    }
    nulls.clear();
    interned.clear();
    cells.clear();
  }

  // Whether `c` (not NULL) can join the column as it is.
  bool fits(const Cell& c) const {
    if (c.kind != kind) return false;
    if (kind == CellKind::Decimal) return c.len == 0 && c.scale == scale;
    if (kind == CellKind::DateTime) {
      const std::int64_t days = floorDiv(static_cast<std::int64_t>(c.lo), kDayMs);
      return days >= INT32_MIN && days <= INT32_MAX;
    }
    return true;
  }

  std::uint64_t textOffset(std::string_view v) {
    const bool internable = v.size() <= kInternedLength;
    if (internable) {
      auto it = interned.find(v);  // no key built per lookup
      if (it != interned.end()) return it->second;
    }
    std::size_t prefix = 1;
    for (std::size_t n = v.size() >> 7; n != 0; n >>= 7) ++prefix;
    char* at;
    const std::uint64_t offset = heap.append(prefix + v.size(), &at);
    std::size_t n = v.size();
    do {
      *at++ = static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
      n >>= 7;
    } while (n != 0);
    if (!v.empty()) std::memcpy(at, v.data(), v.size());
    if (internable && interned.size() < kInternedLimit && offset <= UINT32_MAX)
      interned.emplace(std::string(v), static_cast<std::uint32_t>(offset));
    return offset;
  }

  std::uint64_t payload(const Cell& c) {
    switch (kind) {
      case CellKind::DateTime: {
        const auto packed = static_cast<std::int64_t>(c.lo);
        const std::int64_t days = floorDiv(packed, kDayMs);
        const auto ms = static_cast<std::uint64_t>(packed - days * kDayMs);
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(days)) | ms << 32;
      }
      case CellKind::Text:
        return textOffset(RowStore::textOf(c));
      default:
        return c.lo;
    }
  }

  void push(std::uint64_t p) {
    const auto low = static_cast<std::uint32_t>(p);
    const auto high = static_cast<std::uint32_t>(p >> 32);
    if (!hasHi && high != impliedHigh(kind, low)) {
      for (std::size_t r = 0; r < lo.size(); ++r) hi.push_back(impliedHigh(kind, lo[r]));
      hasHi = true;
    }
    lo.push_back(low);
    if (hasHi) hi.push_back(high);
  }

  Cell decode(std::size_t row) const {
    if (wide) return cells[row];
    Cell c;
    if (kind == CellKind::Null || isNull(row)) return c;
    const std::uint32_t low = lo[row];
    const std::uint32_t high = hasHi ? hi[row] : impliedHigh(kind, low);
    c.kind = kind;
    switch (kind) {
      case CellKind::DateTime:
        c.lo = static_cast<std::uint64_t>(static_cast<std::int32_t>(low) * kDayMs + static_cast<std::int64_t>(high));
        break;
      case CellKind::Text: {
        const char* p = heap.slot(static_cast<std::uint64_t>(high) << 32 | low);
        std::size_t n = 0;
        for (int shift = 0;; shift += 7) {
          const auto b = static_cast<unsigned char>(*p++);
          n |= static_cast<std::size_t>(b & 0x7F) << shift;
          if ((b & 0x80) == 0) break;
        }
        c.lo = reinterpret_cast<std::uintptr_t>(p);
        c.len = static_cast<std::uint32_t>(n);
        break;
      }
      case CellKind::Decimal:
        c.scale = scale;
        c.lo = static_cast<std::uint64_t>(high) << 32 | low;
        break;
      default:
        c.lo = static_cast<std::uint64_t>(high) << 32 | low;
        break;
    }
    return c;
  }

  std::size_t bytes() const {
    std::size_t b = lo.bytes() + hi.bytes() + nulls.capacity() * sizeof(std::uint64_t) + heap.bytes() +
                    cells.capacity() * sizeof(Cell);
    // A dictionary entry: its node (text held inside, next pointer, hash) and bucket.
    b += interned.size() * (sizeof(std::string) + 3 * sizeof(void*) + sizeof(std::uint32_t)) +
         interned.bucket_count() * sizeof(void*);
    return b;
  }
};

RowStore::RowStore(int columns, RowLayout layout)
    : columns_(columns),
      layout_(layout),
      cols_(static_cast<std::size_t>(columns)),
      staged_(static_cast<std::size_t>(columns)),
      scratch_(static_cast<std::size_t>(columns)) {}

RowStore::~RowStore() = default;

Cell* RowStore::appendRow() {
  if (layout_ == RowLayout::Rows) {
    // A row staged before and not committed is written over.
    const std::size_t first = rows_ * static_cast<std::size_t>(columns_);
    flat_.resize(first);
    flat_.resize(first + static_cast<std::size_t>(columns_));
    return flat_.data() + first;
  }
  std::fill(staged_.begin(), staged_.end(), Cell{});
  return staged_.data();
}

void RowStore::appendRowsOf(const RowStore& other) {
  for (std::size_t r = 0; r < other.rows(); ++r) {
    Cell* cells = appendRow();
    for (int i = 0; i < columns_; ++i) {
      const Cell c = other.at(r, i);
      if (c.kind == CellKind::Text)
        setText(cells[i], textOf(c));  // the text is the other store's
      else if (c.kind == CellKind::Decimal)
        setDecimal(cells[i], decimal(c));
      else
        cells[i] = c;
    }
    commitRow();
  }
}

void RowStore::commitRow() {
  if (layout_ == RowLayout::Rows) {
    ++rows_;  // the cells are in place, their texts in the arena already
    return;
  }
  for (std::size_t i = 0; i < cols_.size(); ++i) store(cols_[i], staged_[i]);
  ++rows_;
}

void RowStore::store(Column& col, const Cell& c) {
  if (col.wide) {
    col.cells.push_back(owned(c));
    return;
  }
  if (c.kind == CellKind::Null) {
    const std::size_t row = col.lo.size();
    if (col.nulls.size() <= row / 64) col.nulls.resize(row / 64 + 1, 0);
    col.nulls[row / 64] |= std::uint64_t{1} << (row % 64);
    col.lo.push_back(0);
    if (col.hasHi) col.hi.push_back(0);
    return;
  }
  if (col.kind == CellKind::Null) {
    col.kind = c.kind;
    col.scale = c.kind == CellKind::Decimal ? c.scale : 0;
  }
  if (!col.fits(c)) {
    makeWide(col);
    col.cells.push_back(owned(c));
    return;
  }
  col.push(col.payload(c));
}

void RowStore::makeWide(Column& col) {
  std::vector<Cell> cells;
  cells.reserve(std::max<std::size_t>(col.lo.size() + 1, 16));
  for (std::size_t r = 0; r < col.lo.size(); ++r) cells.push_back(owned(col.decode(r)));
  col.reset(false);
  col.wide = true;
  col.cells = std::move(cells);
}

// The cell with its text or wide decimal copied into the store's arena.
Cell RowStore::owned(const Cell& c) {
  Cell o = c;
  if (c.kind == CellKind::Text) {
    if (c.len == 0) {
      o.lo = reinterpret_cast<std::uintptr_t>("");
    } else if (c.len > kBlockSize / 4) {
      // A large text gets a block of its own; the current block stays in use.
      blocks_.push_back(std::unique_ptr<char[]>(new char[c.len]));
      blockBytes_ += c.len;
      std::memcpy(blocks_.back().get(), textOf(c).data(), c.len);
      o.lo = reinterpret_cast<std::uintptr_t>(blocks_.back().get());
    } else {
      char* p = arena(c.len);
      std::memcpy(p, textOf(c).data(), c.len);
      o.lo = reinterpret_cast<std::uintptr_t>(p);
    }
  } else if (c.kind == CellKind::Decimal && c.len == 1) {
    char* p = arena(sizeof(Int128));
    std::memcpy(p, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(c.lo)), sizeof(Int128));
    o.lo = reinterpret_cast<std::uintptr_t>(p);
  }
  return o;
}

std::string& RowStore::scratchOf(const Cell& c) {
  assert(&c >= staged_.data() && &c < staged_.data() + staged_.size());
  return scratch_[static_cast<std::size_t>(&c - staged_.data())];
}

void RowStore::setDouble(Cell& c, double v) {
  c.kind = CellKind::Double;
  std::memcpy(&c.lo, &v, sizeof v);
}

void RowStore::setDecimal(Cell& c, const Decimal& v) {
  c.kind = CellKind::Decimal;
  c.scale = static_cast<std::uint8_t>(v.scale());
  Int128 u = v.unscaled();
  if (u >= INT64_MIN && u <= INT64_MAX) {
    c.lo = static_cast<std::uint64_t>(static_cast<std::int64_t>(u));
    c.len = 0;
    return;
  }
  if (layout_ == RowLayout::Rows) {
    c.lo = reinterpret_cast<std::uintptr_t>(&u);
    c.len = 1;
    c = owned(c);
    return;
  }
  std::string& bytes = scratchOf(c);
  bytes.assign(reinterpret_cast<const char*>(&u), sizeof u);
  c.lo = reinterpret_cast<std::uintptr_t>(bytes.data());
  c.len = 1;
}

void RowStore::setDateTime(Cell& c, const DateTime& v) {
  c.kind = CellKind::DateTime;
  c.lo = static_cast<std::uint64_t>(v.dayNumber() * kDayMs + v.millisOfDay());
}

void RowStore::setText(Cell& c, std::string_view v) {
  if (layout_ == RowLayout::Rows) {
    c.kind = CellKind::Text;
    c.len = static_cast<std::uint32_t>(v.size());
    if (!v.empty() && v.size() <= blockLeft_) {  // the usual case: room in the arena's block
      std::memcpy(blockPos_, v.data(), v.size());
      c.lo = reinterpret_cast<std::uintptr_t>(blockPos_);
      blockPos_ += v.size();
      blockLeft_ -= v.size();
      return;
    }
    c.lo = reinterpret_cast<std::uintptr_t>(v.data());
    c = owned(c);
    return;
  }
  std::string& bytes = scratchOf(c);
  bytes.assign(v);
  c.kind = CellKind::Text;
  c.len = static_cast<std::uint32_t>(v.size());
  c.lo = reinterpret_cast<std::uintptr_t>(bytes.data());
}

char* RowStore::arena(std::size_t size) {
  if (size > blockLeft_) {
    nextBlock_ = nextBlock_ == 0 ? kFirstBlockSize : std::min(kBlockSize, nextBlock_ * 2);
    const std::size_t block = std::max(nextBlock_, size);
    blocks_.push_back(std::unique_ptr<char[]>(new char[block]));
    blockBytes_ += block;
    blockPos_ = blocks_.back().get();
    blockLeft_ = block;
    lastBlockSize_ = block;
  }
  char* p = blockPos_;
  blockPos_ += size;
  blockLeft_ -= size;
  return p;
}

void RowStore::clear() {
  rows_ = 0;
  current = -1;
  flat_.clear();
  for (Column& col : cols_) col.reset(true);
  // The arena keeps its current block (the largest so far, unless a large
  // text came after it) for the next rows; the others are freed.
  if (!blocks_.empty()) {
    char* keep = blockPos_ ? blockPos_ - (lastBlockSize_ - blockLeft_) : nullptr;
    std::unique_ptr<char[]> kept;
    for (auto& b : blocks_)
      if (b.get() == keep) kept = std::move(b);
    blocks_.clear();
    blockBytes_ = 0;
    if (kept) {
      blockPos_ = kept.get();
      blockLeft_ = lastBlockSize_;
      blockBytes_ = lastBlockSize_;
      blocks_.push_back(std::move(kept));
    } else {
      blockPos_ = nullptr;
      blockLeft_ = 0;
    }
  }
}

void RowStore::shrink() {
  flat_.shrink_to_fit();
  for (Column& col : cols_) {
    decltype(col.interned)().swap(col.interned);
    col.lo.shrink();
    col.hi.shrink();
    col.nulls.shrink_to_fit();
    col.heap.shrink();
    col.cells.shrink_to_fit();
  }
}

Cell RowStore::at(std::size_t row, int column) const {
  if (layout_ == RowLayout::Rows)
    return flat_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
  return cols_[static_cast<std::size_t>(column)].decode(row);
}

bool RowStore::isNull(std::size_t row, int column) const {
  if (layout_ == RowLayout::Rows)
    return flat_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)].kind == CellKind::Null;
  const Column& col = cols_[static_cast<std::size_t>(column)];
  if (col.wide) return col.cells[row].kind == CellKind::Null;
  return col.kind == CellKind::Null || col.isNull(row);
}

void RowStore::rewriteColumn(int column, std::size_t fromRow, const std::function<Cell(const Cell&)>& change) {
  if (layout_ == RowLayout::Rows) {
    for (std::size_t r = fromRow; r < rows_; ++r) {
      Cell& c = flat_[r * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
      const Cell changed = change(c);
      // What the change points to anew is copied in; what it kept is ours.
      const bool pointsOut =
          (changed.kind == CellKind::Text || (changed.kind == CellKind::Decimal && changed.len == 1)) &&
          changed.lo != c.lo;
      c = pointsOut ? owned(changed) : changed;
    }
    return;
  }
  // The old column stays alive while the new one is built: the cells read
  // from it point into its text.
  Column old = std::move(cols_[static_cast<std::size_t>(column)]);
  Column& col = cols_[static_cast<std::size_t>(column)];
  col = Column{};
  for (std::size_t r = 0; r < rows_; ++r) {
    const Cell c = old.decode(r);
    store(col, r < fromRow ? c : change(c));
  }
}

std::size_t RowStore::heldBytes() const {
  std::size_t b = blockBytes_ + flat_.capacity() * sizeof(Cell);
  for (const Column& col : cols_) b += col.bytes();
  return b;
}

double RowStore::real(const Cell& c) {
  double v;
  std::memcpy(&v, &c.lo, sizeof v);
  return v;
}

Decimal RowStore::decimal(const Cell& c) {
  Int128 u;
  if (c.len == 0) {
    u = static_cast<std::int64_t>(c.lo);
  } else {
    std::memcpy(&u, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(c.lo)), sizeof u);
  }
  return Decimal::fromUnscaled(u, c.scale);
}

DateTime RowStore::dateTime(const Cell& c) {
  auto packed = static_cast<std::int64_t>(c.lo);
  std::int64_t days = packed / kDayMs;
  std::int64_t ms = packed % kDayMs;
  if (ms < 0) {
    ms += kDayMs;
    --days;
  }
  return DateTime::fromDayNumber(days, ms);
}

Value RowStore::value(const Cell& c) {
  switch (c.kind) {
    case CellKind::Null:
      return {};
    case CellKind::Integer:
      return Value(integer(c));
    case CellKind::Boolean:
      return Value(c.lo != 0);
    case CellKind::Double:
      return Value(real(c));
    case CellKind::Decimal:
      return Value(decimal(c));
    case CellKind::DateTime:
      return Value(dateTime(c));
    case CellKind::Text:
      return Value(std::string(textOf(c)));
  }
  return {};
}

}  // namespace orva::db
