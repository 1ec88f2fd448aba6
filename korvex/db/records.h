#pragma once
// Values of the interned unit keys and of the tracked package record.

#include <cstdint>
#include <string>
#include <string_view>

#include "korvex/db/ids.h"
#include "korvex/engine/word_hash.h"
#include "support/core/name_hash.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

enum class UnitKind : uint8_t { Unit = 0, Program = 1, Library = 2, Package = 3 };

// "unit", "program", "library", "package"
std::string_view unit_kind_name(UnitKind k);
constexpr bool is_unit(UnitKind k) { return k == UnitKind::Unit; }
constexpr bool is_program_or_library(UnitKind k) { return k == UnitKind::Program || k == UnitKind::Library; }
constexpr bool is_package(UnitKind k) { return k == UnitKind::Package; }
// By extension, ASCII case ignored: "dpr" program, "dpk"/"dpkw" package,
// anything else unit.
UnitKind main_source_kind_from_path(std::string_view path);

// Where a unit comes from, packed as one 64-bit word: tag in the low byte,
// source kind in the next, the file in the high half.
struct UnitOrigin {
  enum Tag : uint8_t { Source = 0, Compiled = 1, Unresolved = 2 };
  Tag tag = Unresolved;
  UnitKind source_kind = UnitKind::Unit;
  SourceFile file;

  static constexpr UnitOrigin source(UnitKind kind, SourceFile file) { return {Source, kind, file}; }
  constexpr uint64_t word() const {
    return uint64_t{tag} | (uint64_t{static_cast<uint8_t>(source_kind)} << 8) | (uint64_t{file.value} << 32);
  }
  friend constexpr bool operator==(const UnitOrigin& a, const UnitOrigin& b) { return a.word() == b.word(); }
};

struct SourceFilePath {
  std::string path;  // absolute, as interned
  void hash_into(engine::WordHasher& h) const { h.bytes(path); }
  friend bool operator==(const SourceFilePath&, const SourceFilePath&) = default;
};

// A directory's absolute path, as listed by directory_unit_map.
struct DirPathText {
  std::string path;
  void hash_into(engine::WordHasher& h) const { h.bytes(path); }
  friend bool operator==(const DirPathText&, const DirPathText&) = default;
};

struct SymNameText {
  wisp::WispText text;
  void hash_into(engine::WordHasher& h) const { h.bytes(text.view()); }
  friend bool operator==(const SymNameText&, const SymNameText&) = default;
};

// A directory; equal under Windows path comparison (ASCII case ignored,
// either separator).
struct DirPathData {
  std::string path;
  void hash_into(engine::WordHasher& h) const;
  friend bool operator==(const DirPathData& a, const DirPathData& b);
};

// A unit name as seen from a package.
struct UnitRefData {
  wisp::WispText name;
  Package package;
  void hash_into(engine::WordHasher& h) const {
    h.bytes(name.view());
    h.word(package.value);
  }
  friend bool operator==(const UnitRefData&, const UnitRefData&) = default;
};

// A resolved unit.
struct UnitInfoData {
  UnitOrigin origin;
  wisp::WispText name;
  Package package;
  bool is_main = false;
  void hash_into(engine::WordHasher& h) const {
    h.word(origin.word());
    h.bytes(name.view());
    h.word(package.value);
    h.word(is_main ? 1 : 0);
  }
  friend bool operator==(const UnitInfoData&, const UnitInfoData&) = default;
};

// A file name as seen from a package; names compare ignoring ASCII case.
struct NameEntryData {
  wisp::WispText name;
  Package package;
  void hash_into(engine::WordHasher& h) const {
    h.folded(name.view());
    h.word(package.value);
  }
  friend bool operator==(const NameEntryData& a, const NameEntryData& b) {
    return a.package == b.package && support::names_equal(a.name.view(), b.name.view());
  }
};

enum class PackageKind : uint8_t { FromProject = 0, WithoutProject = 2 };

struct PackageData {
  PackageKind kind = PackageKind::FromProject;
  bool is_program = false;
  SourceFile main_source;  // FromProject only
  wisp::WispText name;
  // The package's options name its run-time packages (a program or a
  // library); a package source names them in its requires clause instead.
  bool has_options = false;
  friend bool operator==(const PackageData&, const PackageData&) = default;
};

}  // namespace korvex::db
