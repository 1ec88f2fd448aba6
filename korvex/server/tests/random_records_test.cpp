// A seeded generator of JSON values, random and mutated from valid params,
// feeds every record reader: the answer is a record or one of the reader's
// error texts, never a crash. A record that reads is written and read back
// to the same record.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "korvex/server/protocol_project.h"
#include "korvex/server/protocol_toolchain.h"
#include "korvex/server/protocol_update.h"
#include "support/json/parse.h"
#include "support/json/write.h"
#include "support/lsp/types_json.h"

namespace korvex::server {
namespace {

using support::json::Array;
using support::json::Object;
using support::json::Value;

// Starting points for mutation; each must parse, since the test dereferences the result unchecked.
// The last two texts join the keys of several records in one object, so one seed serves several
// readers. Key order matters: feed sometimes goes on with just the value of an object's first
// entry, which is why toolchain, projectGroup and start come first in theirs.
const char* const kSeeds[] = {
    R"({"toolchain": {"kind": "delphi", "version": "12", "arch": "x64", "regKey": "BDS"}, "envVars": {"A": "1"}})",
    R"({"toolchain": {"id": "d", "label": "D", "kind": "fpc", "version": "3", "arch": {"arm64": null},
        "app": "file:///C:/a.exe", "rootDir": "file:///C:/", "rsvars": "file:///C:/r.bat"}})",
    R"({"mode": 1, "autoDownload": true, "updatesDir": "/tmp/u"})",
    R"({"workDoneToken": 3, "updatesDir": "/u", "update": {"version": "2", "releaseDate": "d",
        "releaseNotes": {"kind": "markdown", "value": "x"}, "releaseNotesUrl": "https://h/n",
        "downloadUrl": "https://h/s.exe", "fileName": "s.exe", "fileSize": 12, "checksum": "ab"}})",
    R"({"projectGroup": {"uri": "file:///g", "name": "G", "projects": [{"uri": "file:///a", "name": "A",
        "applicationType": "L", "frameworkType": "VCL", "mainSource": "file:///a.dpr",
        "mainSourceDocument": {"uri": "file:///a.dpr", "languageId": "pascal", "version": 1, "text": "x"},
        "configurations": ["D"], "platforms": ["W"], "currentConfig": "D", "currentPlatform": "W",
        "activeConfiguration": {"name": "D", "platform": "W", "properties": {"K": "V"}}}],
        "dependencies": [{"project": {"uri": "file:///a"}, "dependencies": [{"uri": "file:///b"}]}]},
        "activeProject": {"uri": "file:///a"}})",
    R"({"added": [], "removed": [{"uri": "file:///a"}], "uris": ["file:///x"],
        "project": {"uri": "file:///a"}, "configuration": {"name": "D", "platform": "W"}})",
    R"({"start": {"line": 1, "character": 2}, "end": [3, 4], "uri": "file:///a", "languageId": "p", "version": 2,
        "text": "", "kind": "plaintext", "value": "v", "line": 0, "character": 0})",
};

// Names for generated entries. Mostly real field names, so that random objects meet the fields the
// readers look for; "Kind" differs from "kind" in case alone, and no seed has a key "x".
const char* const kKeys[] = {"toolchain", "envVars", "kind", "version", "arch", "regKey", "id", "label", "app",
                             "rootDir", "rsvars", "mode", "autoDownload", "updatesDir", "update", "workDoneToken",
                             "releaseDate", "releaseNotes", "releaseNotesUrl", "downloadUrl", "fileName", "fileSize",
                             "checksum", "uri", "name", "applicationType", "frameworkType", "mainSource",
                             "mainSourceDocument", "configurations", "platforms", "currentConfig", "currentPlatform",
                             "activeConfiguration", "properties", "project", "dependencies", "projects",
                             "projectGroup", "activeProject", "added", "removed", "configuration", "uris", "start",
                             "end", "line", "character", "languageId", "text", "value", "Kind", "x"};

// Fitting values stand beside awkward ones: an empty string, a two-byte character, an upper-case
// scheme and host, and a port of 99999, above the limit of 65535.
const char* const kStrings[] = {"delphi", "fpc", "x86", "x64", "arm64", "markdown", "plaintext", "file:///C:/a.dproj",
                                "http://[::1]/", "HTTP://EXAMPLE.com", "a.dpr", "http://h:99999/", "", "12",
                                "\xC3\xA9", "http://xn--a/", "file:///a%2Fb"};

// Makes all its choices from one engine, so a value depends on the seed and on every draw before
// it. Adding or moving a draw changes all later values for that seed.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1, so n must not be 0. The slight bias of the remainder does not matter for the
  // small ranges used here.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  Value scalar() {
    // Draws 0 to 8 but lists only 0 to 6, so 7 and 8 both fall to the default and strings come up
    // twice as often as any other case.
    switch (below(9)) {
      case 0: return Value();
      case 1: return Value(below(2) == 0);
      case 2: return Value(below(4));
      case 3: return Value(static_cast<std::uint64_t>(rng_()));
      // The extra -1 rules out zero: the results run from -1 down to -1000.
      case 4: return Value(-static_cast<std::int64_t>(below(1000)) - 1);
      case 5: return Value(below(3) == 0 ? 1.0 : static_cast<double>(rng_() % 1000) / 7.0);
      // Gives 255, 256 or 257, on both sides of the largest value a u8 field can take.
      case 6: return Value(std::uint64_t{255} + below(3));
      default: return Value(kStrings[below(std::size(kStrings))]);
    }
  }

  Value random(int depth) {
    // Past depth 3 the draw stops at 3, which rules out arrays and leaves objects one chance in
    // four instead of two in six. An object has two entries on average, so each one then brings
    // half a nested object on average and the value stops growing, without a hard limit on depth.
    const std::size_t pick = below(depth > 3 ? 4 : 6);
    if (pick < 3) return scalar();
    if (pick == 3 || pick == 4) {
      Object o;
      const std::size_t n = below(5);
      for (std::size_t i = 0; i < n; ++i) o.set(kKeys[below(std::size(kKeys))], random(depth + 1));
      return Value(std::move(o));
    }
    Array a;
    const std::size_t n = below(5);
    for (std::size_t i = 0; i < n; ++i) a.push_back(random(depth + 1));
    return Value(std::move(a));
  }

  // A copy of `v` with a few changes: subtrees replaced, entries dropped or
  // added, objects turned into arrays of their values.
  Value mutate(const Value& v, int depth) {
    // Comes before the kind is looked at, so a whole object or array can give way to something
    // unrelated, at the top level too.
    if (below(8) == 0) return random(depth);
    if (v.is_object()) {
      const Object& in = v.as_object();
      // Keeps the values in entry order, which reaches the readers' array form, where fields are
      // taken by position.
      if (below(12) == 0) {
        Array a;
        for (const auto& m : in) a.push_back(m.value);
        return Value(std::move(a));
      }
      Object out;
      for (const auto& m : in) {
        if (below(10) == 0) continue;
        // Two thirds of the kept entries are copied unchanged. Changing more of them would leave
        // few values that still read, and the write and read-back checks would seldom run.
        out.set(m.key, below(3) == 0 ? mutate(m.value, depth + 1) : m.value);
      }
      if (below(6) == 0) out.set(kKeys[below(std::size(kKeys))], random(depth + 1));
      return Value(std::move(out));
    }
    if (v.is_array()) {
      Array out;
      for (const Value& e : v.as_array()) {
        if (below(10) == 0) continue;
        out.push_back(below(3) == 0 ? mutate(e, depth + 1) : e);
      }
      if (below(6) == 0) out.push_back(random(depth + 1));
      return Value(std::move(out));
    }
    return below(2) == 0 ? scalar() : v;
  }

 private:
  std::mt19937_64 rng_;
};

// Decides whether a message is one of the readers' own texts: a listed beginning and no line
// break. A reader that gains a new kind of error needs its beginning added here, or feed fails on
// the first value that causes it.
bool known_error(const std::string& message) {
  static const char* const kPrefixes[] = {"missing field `", "duplicate field `", "invalid type: ", "invalid value: ",
                                          "invalid length ", "unknown variant `", "empty host: ",
                                          "invalid international domain name: ", "invalid port number: ",
                                          "invalid IPv4 address: ", "invalid IPv6 address: ",
                                          "invalid domain character: ", "relative URL without a base: "};
  // Searching backwards from position 0 can match at the start alone, so this is a starts-with
  // test.
  for (const char* p : kPrefixes)
    if (message.rfind(p, 0) == 0) return message.find('\n') == std::string::npos;
  return false;
}

// Shared by all calls of feed, so the totals cannot show that one particular reader accepts or
// refuses everything.
struct Tally {
  int read = 0;
  int failed = 0;
};

// Puts 10,000 values through the reader of T. An ASSERT returns from this function and not from
// the test, so a failure ends the run for one record type and the next call still takes place.
template <class T>
void feed(const char* name, const std::vector<Value>& seeds, std::uint64_t seed, Tally& tally) {
  // A generator of its own keeps the values for one type independent of how many draws the types
  // before it made.
  Generator gen(seed);
  for (int i = 0; i < 10'000; ++i) {
    Value v = gen.below(4) == 0 ? gen.random(0) : gen.mutate(seeds[gen.below(seeds.size())], 0);
    // Seeds hold the records one level down as well.
    if (v.is_object() && !v.as_object().empty() && gen.below(2) == 0) v = Value(v.as_object()[0].value);
    auto r = support::json::from_value<T>(v);
    if (!r.ok()) {
      ++tally.failed;
      ASSERT_TRUE(known_error(r.error().message())) << name << ": " << r.error().message() << "\n"
                                                    << support::json::to_text(v);
      continue;
    }
    ++tally.read;
    auto written = support::json::to_value(*r);
    ASSERT_TRUE(written.ok()) << name << ": " << support::json::to_text(v);
    auto again = support::json::from_value<T>(*written);
    ASSERT_TRUE(again.ok()) << name << ": " << again.error().message();
    // The token is not written, so the record read back cannot have it and must be compared
    // without it. The branch has to be chosen at compile time because the other record types need
    // not have this member.
    if constexpr (std::is_same_v<T, UpdateDownloadParams>) r->work_done_token.reset();
    ASSERT_TRUE(*again == *r) << name << ": " << support::json::to_text(v);
  }
}

TEST(RandomRecords, EveryReaderAnswersWithARecordOrAnError) {
  std::vector<Value> seeds;
  for (const char* text : kSeeds) seeds.push_back(*support::json::parse(text));
  Tally tally;
  // Each call takes the next number, 4001 to 4023. A call inserted in the middle shifts the seeds
  // of all calls after it, while one added at the end leaves them as they are.
  std::uint64_t seed = 4000;
  feed<InitializationOptions>("InitializationOptions", seeds, ++seed, tally);
  feed<ToolchainOptions>("ToolchainOptions", seeds, ++seed, tally);
  feed<env::Toolchain>("Toolchain", seeds, ++seed, tally);
  feed<DidChangeToolchainParams>("DidChangeToolchainParams", seeds, ++seed, tally);
  feed<UpdateCheckRequestParams>("UpdateCheckRequestParams", seeds, ++seed, tally);
  feed<UpdateInfo>("UpdateInfo", seeds, ++seed, tally);
  feed<UpdateDownloadParams>("UpdateDownloadParams", seeds, ++seed, tally);
  feed<ProjectIdentifier>("ProjectIdentifier", seeds, ++seed, tally);
  feed<ProjectGroupIdentifier>("ProjectGroupIdentifier", seeds, ++seed, tally);
  feed<BuildConfiguration>("BuildConfiguration", seeds, ++seed, tally);
  feed<ProjectInfo>("ProjectInfo", seeds, ++seed, tally);
  feed<ProjectDependencyList>("ProjectDependencyList", seeds, ++seed, tally);
  feed<ProjectGroupInfo>("ProjectGroupInfo", seeds, ++seed, tally);
  feed<LoadWorkspaceParams>("LoadWorkspaceParams", seeds, ++seed, tally);
  feed<DidOpenProjectGroupParams>("DidOpenProjectGroupParams", seeds, ++seed, tally);
  feed<DidCloseProjectGroupParams>("DidCloseProjectGroupParams", seeds, ++seed, tally);
  feed<DidChangeActiveProjectParams>("DidChangeActiveProjectParams", seeds, ++seed, tally);
  feed<DidChangeProjectGroupParams>("DidChangeProjectGroupParams", seeds, ++seed, tally);
  feed<DidChangeProjectConfigurationParams>("DidChangeProjectConfigurationParams", seeds, ++seed, tally);
  feed<support::lsp::Position>("Position", seeds, ++seed, tally);
  feed<support::lsp::Range>("Range", seeds, ++seed, tally);
  feed<support::lsp::TextDocumentItem>("TextDocumentItem", seeds, ++seed, tally);
  feed<support::lsp::MarkupContent>("MarkupContent", seeds, ++seed, tally);
  // The generator reaches both outcomes, so neither path goes unexercised.
  EXPECT_GT(tally.read, 1000);
  // The bounds are loose: 23 calls make 230,000 values, so 1000 is under half a percent. They
  // catch a generator that has become one-sided, not a modest shift between the outcomes.
  EXPECT_GT(tally.failed, 1000);
}

}  // namespace
}  // namespace korvex::server
