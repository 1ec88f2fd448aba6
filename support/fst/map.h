#pragma once
// An immutable map from byte strings to unsigned 64-bit values, built once
// from keys given in ascending byte order and then only read: looked up by
// key, or streamed in key order through an automaton that decides which
// keys to yield. Keys are front-coded in blocks (each key stores only what
// differs from the one before it), so a map of many similar names stays
// small; values sit in a plain array beside them.
//
// A stream keeps the automaton's state for every byte of the current key
// and re-runs it only from the first byte a key does not share with the
// one before it, so walking the whole map costs about one automaton step
// per stored byte. A union stream merges the streams of several maps into
// one ascending walk that yields every key once with the values of all the
// maps that hold it.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error/error.h"

namespace support::fst {

// What a stream needs of an automaton: a start state, the step on one key
// byte, whether a state accepts the key read so far, and whether any
// continuation from a state can still be accepted (false lets a stream skip
// every key below that prefix).
template <class A>
concept Automaton = requires(const A& a, typename A::State s, uint8_t b) {
  { a.start() } -> std::same_as<typename A::State>;
  { a.accept(s, b) } -> std::same_as<typename A::State>;
  { a.is_match(s) } -> std::convertible_to<bool>;
  { a.can_match(s) } -> std::convertible_to<bool>;
};

class Map;

// Reads the keys of a map one by one (the map must outlive it).
class KeyCursor {
 public:
  explicit KeyCursor(const Map& map) : map_(&map) {}
  // Moves to the next key: the number of leading bytes it shares with the
  // key before it, or none at the end.
  std::optional<size_t> next();
  std::string_view key() const { return key_; }
  uint64_t value() const;

 private:
  friend class Map;
  const Map* map_;
  size_t index_ = 0;  // keys read so far
  size_t offset_ = 0;
  std::string key_;
};

class Map {
 public:
  // Keys per block: the first key of a block is stored whole.
  static constexpr size_t kBlockSize = 16;

  Map() = default;

  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  std::optional<uint64_t> get(std::string_view key) const;

  // Stored bytes, for memory accounting.
  size_t byte_size() const {
    return keys_.size() + values_.size() * sizeof(uint64_t) + blocks_.size() * sizeof(uint32_t);
  }

  friend bool operator==(const Map&, const Map&) = default;

 private:
  friend class MapBuilder;
  friend class KeyCursor;
  std::vector<uint8_t> keys_;      // per key: shared length, suffix length (LEB128), suffix bytes
  std::vector<uint64_t> values_;   // by key index
  std::vector<uint32_t> blocks_;   // offset in keys_ of each block's first key
};

class MapBuilder {
 public:
  // A key not above the one inserted before it is refused (the map would
  // not be sorted) and the builder stays as it was.
  Status insert(std::string_view key, uint64_t value);
  size_t size() const { return map_.size(); }
  Map finish() &&;

 private:
  Map map_;
  std::string last_;
};

// The keys of one map that the automaton accepts, in ascending order. The
// map and the automaton must outlive the stream.
template <Automaton A>
class Stream {
 public:
  Stream(const Map& map, const A& automaton) : cursor_(map), automaton_(&automaton) {}

  // Moves to the next accepted key; false at the end.
  bool next() {
    while (std::optional<size_t> shared = cursor_.next()) {
      const std::string_view key = cursor_.key();
      // states_[i] is the state after i bytes; those of the shared prefix
      // still hold, up to where an earlier key found a dead state.
      valid_ = std::min(valid_, *shared + 1);
      if (valid_ == 0) {
        states_.assign(1, automaton_->start());
        valid_ = 1;
      }
      states_.resize(valid_);
      bool dead = !automaton_->can_match(states_.back());
      while (!dead && states_.size() <= key.size()) {
        states_.push_back(automaton_->accept(states_.back(), static_cast<uint8_t>(key[states_.size() - 1])));
        dead = !automaton_->can_match(states_.back());
      }
      valid_ = states_.size();
      if (!dead && automaton_->is_match(states_.back())) return true;
    }
    return false;
  }
  std::string_view key() const { return cursor_.key(); }
  uint64_t value() const { return cursor_.value(); }

 private:
  KeyCursor cursor_;
  const A* automaton_;
  std::vector<typename A::State> states_;
  size_t valid_ = 0;
};

template <Automaton A>
Stream<A> search(const Map& map, const A& automaton) {
  return Stream<A>(map, automaton);
}

// One key of a union and the maps that hold it.
struct UnionHit {
  size_t index;  // position of the map in the union's list
  uint64_t value;
};

// The accepted keys of several maps, each once, in ascending order, with
// the (map position, value) pairs of the maps that hold it, by position.
template <Automaton A>
class Union {
 public:
  Union(const std::vector<const Map*>& maps, const A& automaton) {
    streams_.reserve(maps.size());
    for (const Map* m : maps) streams_.emplace_back(*m, automaton);
    for (size_t i = 0; i < streams_.size(); ++i)
      if (streams_[i].next()) push(i);
  }
  Union(const Union&) = delete;
  Union& operator=(const Union&) = delete;

  bool next() {
    hits_.clear();
    if (heap_.empty()) return false;
    key_.assign(streams_[heap_.front()].key());
    while (!heap_.empty() && streams_[heap_.front()].key() == key_) {
      const size_t i = pop();
      hits_.push_back(UnionHit{i, streams_[i].value()});
      if (streams_[i].next()) push(i);
    }
    std::sort(hits_.begin(), hits_.end(), [](const UnionHit& a, const UnionHit& b) { return a.index < b.index; });
    return true;
  }
  std::string_view key() const { return key_; }
  const std::vector<UnionHit>& hits() const { return hits_; }

 private:
  // A min-heap of stream positions by current key, then position.
  bool after(size_t a, size_t b) const {
    const std::string_view ka = streams_[a].key(), kb = streams_[b].key();
    return ka != kb ? ka > kb : a > b;
  }
  void push(size_t i) {
    heap_.push_back(i);
    std::push_heap(heap_.begin(), heap_.end(), [&](size_t a, size_t b) { return after(a, b); });
  }
  size_t pop() {
    std::pop_heap(heap_.begin(), heap_.end(), [&](size_t a, size_t b) { return after(a, b); });
    const size_t i = heap_.back();
    heap_.pop_back();
    return i;
  }

  std::vector<Stream<A>> streams_;
  std::vector<size_t> heap_;
  std::string key_;
  std::vector<UnionHit> hits_;
};

}  // namespace support::fst
