/*
 * Checks two separate helpers: a string comparer that ignores case by Unicode folding, and a relay
 * that reports when a watched component is destroyed. The comparer is tried directly and then as
 * the hash and equality of an unordered set. The relay test covers both orders of destruction,
 * component first and helper first.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "extension/base/component.h"
#include "extension/base/string_comparer.h"

namespace names_test {

using namespace extension::base;

TEST(StringComparer, FoldsCaseWithUnicode) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // The sharp s literal is split in two because "\x9Fe" would take the "e" as another hex digit.
  const Case cases[] = {
      {"Unit1.PAS", "unit1.pas", true},
      {"STRASSE.pas", "stra\xC3\x9F" "e.pas", true},          // full folding: sharp s is "ss"
      {"\xC3\x89t\xC3\xA9.pas", "\xC3\xA9T\xC3\x89.PAS", true},  // accented capitals
      {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x82", true},  // final sigma
      {"a.pas", "b.pas", false},
      {"a\xFF", "A\xFF", true},  // ill-formed bytes kept, compared as they are
      {"a\xFF", "a\xFE", false},
      {"", "", true},
  };
  const TStringComparer& c = DefaultStringComparer();
  for (const auto& k : cases) {
    EXPECT_EQ(c.Equals(k.a, k.b), k.equal) << k.a << " / " << k.b;
    // Equal strings must share a hash, or a set would miss them. Unequal strings may collide, so
    // their hashes are not compared.
    if (k.equal) {
      EXPECT_EQ(c.GetHashCode(k.a), c.GetHashCode(k.b)) << k.a;
    }
  }
  std::unordered_set<std::string, TStringComparer::Hash, TStringComparer::Equal> packages{"Vcl.bpl", "RTL.BPL"};
  EXPECT_EQ(packages.count("vcl.BPL"), 1u);
  EXPECT_EQ(packages.count("rtl.bpl"), 1u);
  EXPECT_EQ(packages.count("fmx.bpl"), 0u);
}

TEST(Component, NotificationRelay) {
  std::vector<std::pair<TComponent*, TOperation>> seen;
  TComponentNotificationHelper helper;
  helper.OnNotification = [&](TComponent* c, TOperation op) { seen.emplace_back(c, op); };

  auto form = std::make_unique<TComponent>();
  // Kept only for comparison, as the object behind it is gone once the callback's record is
  // checked.
  TComponent* form_address = form.get();
  helper.FreeNotification(form.get());
  helper.FreeNotification(form.get());  // once is enough
  form.reset();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, form_address);
  EXPECT_EQ(seen[0].second, TOperation::opRemove);

  auto other = std::make_unique<TComponent>();
  helper.FreeNotification(other.get());
  // Undoes the registration, so destroying `other` must leave the count at 1.
  helper.RemoveFreeNotification(other.get());
  other.reset();
  EXPECT_EQ(seen.size(), 1u);

  // The helper goes first: the watched component must not reach it later.
  auto watched = std::make_unique<TComponent>();
  {
    TComponentNotificationHelper short_lived;
    short_lived.OnNotification = [&](TComponent*, TOperation) { ADD_FAILURE() << "notified after its end"; };
    short_lived.FreeNotification(watched.get());
  }
  watched.reset();
}

}  // namespace names_test
