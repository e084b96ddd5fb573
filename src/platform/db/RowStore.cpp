#include "platform/db/RowStore.h"

#include <cstring>

namespace orva::db {

namespace {
constexpr std::size_t kBlockSize = 1u << 20;
}

void RowStore::setDouble(Cell& c, double v) {
  c.kind = CellKind::Double;
  std::memcpy(&c.lo, &v, sizeof v);
}

void RowStore::setDecimal(Cell& c, const Decimal& v) {
  c.kind = CellKind::Decimal;
  Int128 u = v.unscaled();
  c.lo = static_cast<std::uint64_t>(u);
  c.hi = static_cast<std::uint64_t>(u >> 64);
  c.scale = static_cast<std::uint8_t>(v.scale());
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
  if (v.size() > blockLeft_) {
    std::size_t size = v.size() > kBlockSize / 4 ? v.size() : kBlockSize;
    blocks_.push_back(std::make_unique<char[]>(size));
    char* block = blocks_.back().get();
    if (size != kBlockSize) {
      // A large text gets a block of its own; the current block stays in use.
      std::memcpy(block, v.data(), v.size());
      c.lo = reinterpret_cast<std::uintptr_t>(block);
      return;
    }
    blockPos_ = block;
    blockLeft_ = size;
  }
  std::memcpy(blockPos_, v.data(), v.size());
  c.lo = reinterpret_cast<std::uintptr_t>(blockPos_);
  blockPos_ += v.size();
  blockLeft_ -= v.size();
}

double RowStore::real(const Cell& c) {
  double v;
  std::memcpy(&v, &c.lo, sizeof v);
  return v;
}

Decimal RowStore::decimal(const Cell& c) {
  Int128 u = (static_cast<Int128>(static_cast<std::int64_t>(c.hi)) << 64) | static_cast<Int128>(c.lo);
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
    case CellKind::Null: return {};
    case CellKind::Integer: return Value(integer(c));
    case CellKind::Boolean: return Value(c.lo != 0);
    case CellKind::Double: return Value(real(c));
    case CellKind::Decimal: return Value(decimal(c));
    case CellKind::DateTime: return Value(dateTime(c));
    case CellKind::Text: return Value(std::string(textOf(c)));
  }
  return {};
}

}  // namespace orva::db
