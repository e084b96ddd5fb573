#include "platform/db/RowStore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orva::db {

namespace {
constexpr std::size_t kBlockSize = 1u << 20;   // the largest arena block
constexpr std::size_t kFirstBlockSize = 4096;  // blocks double from here
}  // namespace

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
  char* p = arena(sizeof u);
  std::memcpy(p, &u, sizeof u);
  c.lo = reinterpret_cast<std::uintptr_t>(p);
  c.len = 1;
}

char* RowStore::arena(std::size_t size) {
  if (size > blockLeft_) {
    nextBlock_ = nextBlock_ == 0 ? kFirstBlockSize : std::min(kBlockSize, nextBlock_ * 2);
    const std::size_t block = std::max(nextBlock_, size);
    blocks_.push_back(std::unique_ptr<char[]>(new char[block]));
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
  // The arena keeps its current block (the largest so far, unless a large
  // text came after it) for the next rows; the others are freed.
  if (!blocks_.empty()) {
    char* keep = blockPos_ ? blockPos_ - (lastBlockSize_ - blockLeft_) : nullptr;
    std::unique_ptr<char[]> kept;
    for (auto& b : blocks_)
      if (b.get() == keep) kept = std::move(b);
    blocks_.clear();
    if (kept) {
      blockPos_ = kept.get();
      blockLeft_ = lastBlockSize_;
      blocks_.push_back(std::move(kept));
    } else {
      blockPos_ = nullptr;
      blockLeft_ = 0;
    }
  }
}

void RowStore::setDateTime(Cell& c, const DateTime& v) {
  c.kind = CellKind::DateTime;
  c.lo = static_cast<std::uint64_t>(v.dayNumber() * 86400000 + v.millisOfDay());
}

void RowStore::setText(Cell& c, std::string_view v) {
  c.kind = CellKind::Text;
  c.len = static_cast<std::uint32_t>(v.size());
  if (v.empty()) {
    c.lo = reinterpret_cast<std::uintptr_t>("");
    return;
  }
  if (v.size() > kBlockSize / 4) {
    // A large text gets a block of its own; the current block stays in use.
    blocks_.push_back(std::unique_ptr<char[]>(new char[v.size()]));
    std::memcpy(blocks_.back().get(), v.data(), v.size());
    c.lo = reinterpret_cast<std::uintptr_t>(blocks_.back().get());
    return;
  }
  char* p = arena(v.size());
  std::memcpy(p, v.data(), v.size());
  c.lo = reinterpret_cast<std::uintptr_t>(p);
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
  std::int64_t days = packed / 86400000;
  std::int64_t ms = packed % 86400000;
  if (ms < 0) {
    ms += 86400000;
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
