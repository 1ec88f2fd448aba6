/*
 * Writes and reads the front-coded key blocks of a sorted map. The builder appends each key as a
 * shared length, a suffix length and the suffix, and notes where every block begins. A cursor
 * replays those entries in order, rebuilding each key from the one before, and lookup picks a
 * block by binary search before walking it with such a cursor.
 */
#include "support/fst/map.h"

#include <fmt/format.h>

#include <limits>

#include "support/error/panic.h"

namespace support::fst {

namespace {

void put_varint(std::vector<uint8_t>& out, size_t v) {
  // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300 becomes
  // 0xAC 0x02.
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// The bytes were written by put_varint; running off the end is a broken
// invariant of the map, not bad input.
size_t get_varint(const std::vector<uint8_t>& in, size_t& pos) {
  size_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (pos >= in.size() || shift >= 64) support::panic("fst: corrupt key block");
    const uint8_t b = in[pos++];
    v |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

size_t shared_prefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::string printable(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    if (c >= 0x20 && c < 0x7F && c != '\\')
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("\\x{:02x}", c);
  }
  return out;
}

}  // namespace

std::optional<size_t> KeyCursor::next() {
  const Map& m = *map_;
  if (index_ >= m.values_.size()) return std::nullopt;
  const size_t shared = get_varint(m.keys_, offset_);
  const size_t length = get_varint(m.keys_, offset_);
  // get_varint leaves `offset_` within the array, so the subtraction cannot wrap, whereas `offset_
  // + length` could with a huge length.
  if (shared > key_.size() || length > m.keys_.size() - offset_) support::panic("fst: corrupt key block");
  std::string_view suffix(reinterpret_cast<const char*>(m.keys_.data() + offset_), length);
  offset_ += length;
  ++index_;
  // A block's first key is stored whole; what it shares with the key
  // before it still counts for the caller.
  const size_t common = shared == 0 ? shared_prefix(key_, suffix) : 0;
  // At most one of the two terms is nonzero. If `abcd` is followed by a block's first key `abef`,
  // shared is 0 and common is 2: the key is cut to `ab`, gains `ef`, and 2 is returned.
  key_.resize(shared + common);
  key_.append(suffix.substr(common));
  return shared + common;
}

uint64_t KeyCursor::value() const {
  if (index_ == 0) support::panic("fst: value read before the first key");
  return map_->values_[index_ - 1];
}

std::optional<uint64_t> Map::get(std::string_view key) const {
  if (blocks_.empty()) return std::nullopt;
  // The first key of a block is stored whole: shared length 0.
  auto first_key = [&](size_t block) {
    size_t pos = blocks_[block];
    get_varint(keys_, pos);
    const size_t length = get_varint(keys_, pos);
    return std::string_view(reinterpret_cast<const char*>(keys_.data() + pos), length);
  };
  // The last block whose first key is not above `key`.
  size_t lo = 0, hi = blocks_.size();
  // Block `lo` stays the answer unless a later block starts at or below `key`. A key below the
  // whole map ends in block 0, where the walk stops at once.
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (first_key(mid) <= key)
      lo = mid;
    else
      hi = mid;
  }
  // Starting mid-map with an empty key works because a block's first entry borrows nothing from
  // its predecessor.
  KeyCursor cursor(*this);
  cursor.index_ = lo * kBlockSize;
  cursor.offset_ = blocks_[lo];
  const size_t end = std::min(values_.size(), (lo + 1) * kBlockSize);
  while (cursor.index_ < end) {
    cursor.next();
    if (cursor.key() == key) return cursor.value();
    if (cursor.key() > key) break;
  }
  return std::nullopt;
}

Status MapBuilder::insert(std::string_view key, uint64_t value) {
  const size_t index = map_.values_.size();
  // The index test lets the empty key come first, though it equals the initial `last_`. Both
  // refusals return before anything is changed.
  if (index > 0 && key <= std::string_view(last_))
    return Error(fmt::format("fst: key `{}` inserted after `{}`: keys must be unique and ascending", printable(key),
                             printable(last_)));
  // Block offsets are 32 bits wide; this check keeps the cast below from losing bits.
  if (map_.keys_.size() > std::numeric_limits<uint32_t>::max())
    return Error("fst: the map's keys exceed 4 GiB");
  const bool block_start = index % Map::kBlockSize == 0;
  if (block_start) map_.blocks_.push_back(static_cast<uint32_t>(map_.keys_.size()));
  const size_t shared = block_start ? 0 : shared_prefix(last_, key);
  put_varint(map_.keys_, shared);
  put_varint(map_.keys_, key.size() - shared);
  map_.keys_.insert(map_.keys_.end(), key.begin() + static_cast<std::ptrdiff_t>(shared), key.end());
  map_.values_.push_back(value);
  last_.assign(key);
  return {};
}

Map MapBuilder::finish() && {
  map_.keys_.shrink_to_fit();
  map_.values_.shrink_to_fit();
  map_.blocks_.shrink_to_fit();
  last_.clear();
  return std::move(map_);
}

}  // namespace support::fst
