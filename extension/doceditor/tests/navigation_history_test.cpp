/*
 * Runs scripts of additions and steps against TNavigationHistory and checks each outcome twice: as
 * "back|current|forward" text with an index, then by comparing the lists with Items() pointer by
 * pointer. Every case starts with a new history and an empty vector of made locations, which lets
 * a script hand in the same object again later. HistoryLocation treats equal captions as equal, so
 * a history that compared by value would fail the identity cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/doceditor/navigation_history.h"

namespace navigation_history_test {

using extension::doceditor::ILocation;
using extension::doceditor::ILocationPtr;
using extension::doceditor::TNavigationHistory;

// A location that claims equality with any location of the same caption,
// so that a history comparing with Equals instead of identity shows.
class HistoryLocation final : public ILocation {
 public:
  explicit HistoryLocation(std::string caption) : caption_(std::move(caption)) {}
  std::string GetCaption() const override { return caption_; }
  // The null check comes first, so comparing with null answers false.
  bool Equals(const ILocationPtr& other) const override { return other && other->GetCaption() == caption_; }

 private:
  std::string caption_;
};

// Joins the captions in list order with commas; an empty list gives an empty string, hence "||"
// for an empty history. Entries must not be null.
std::string history_captions(const std::vector<ILocationPtr>& list) {
  std::string out;
  for (const auto& l : list) out += (out.empty() ? "" : ",") + l->GetCaption();
  return out;
}

// "back|current|forward" and the index, after the case's steps.
struct HistoryCase {
  const char* name;
  std::function<void(TNavigationHistory&, std::vector<ILocationPtr>&)> steps;
  const char* expected;
  // Position of the current entry in Items(), or -1 when there is none.
  int index;
};

// The vector keeps every location in the order made, even one the history has dropped, so m[3] is
// always the fourth one made.
ILocationPtr history_add(TNavigationHistory& h, std::vector<ILocationPtr>& made, const std::string& caption) {
  made.push_back(std::make_shared<HistoryLocation>(caption));
  h.Add(made.back());
  return made.back();
}

TEST(NavigationHistory, Table) {
  const HistoryCase cases[] = {
      {"empty", [](auto&, auto&) {}, "||", -1},
      {"eleven additions keep the last ten",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         // L0 to L10 are eleven entries. The default cap of ten drops L0, which puts L10 at index
         // 9.
         for (int i = 0; i < 11; ++i) history_add(h, m, "L" + std::to_string(i));
       },
       "L1,L2,L3,L4,L5,L6,L7,L8,L9|L10|", 9},
      {"adding after two steps back drops the forward entries",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         for (const char* c : {"A", "B", "C", "D"}) history_add(h, m, c);
         h.GoBack();
         h.GoBack();
         // Two steps back from D make B current at index 1. E replaces C and D and lands at index
         // 2.
         history_add(h, m, "E");
       },
       "A,B|E|", 2},
      {"back then forward",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         for (const char* c : {"A", "B", "C"}) history_add(h, m, c);
         h.GoBack();
         h.GoBack();
         h.GoForward();
       },
       "A|B|C", 1},
      {"adding the current object changes nothing",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         history_add(h, m, "A");
         ILocationPtr b = history_add(h, m, "B");
         h.Add(b);
       },
       "A|B|", 1},
      {"an equal but different object is appended",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         history_add(h, m, "A");
         history_add(h, m, "B");
         // A new object with the caption of the current one. Comparing with Equals would leave
         // "A|B|" at index 1.
         history_add(h, m, "B");
       },
       "A,B|B|", 2},
      {"an object of the forward list becomes current and nothing is dropped",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         for (const char* c : {"A", "B", "C", "D", "E"}) history_add(h, m, c);
         // Four steps back from E reach A, so D lies ahead. Adding it only moves the index to 3,
         // and E stays in front.
         for (int i = 0; i < 4; ++i) h.GoBack();
         h.Add(m[3]);  // D, from the forward list
       },
       "A,B,C|D|E", 3},
      {"an object of the back list becomes current and nothing is dropped",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         for (const char* c : {"A", "B", "C", "D"}) history_add(h, m, c);
         // B is already at index 1, so the position moves there, and C and D become the forward
         // entries.
         h.Add(m[1]);
       },
       "A|B|C,D", 1},
      {"back at the first entry does nothing",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         history_add(h, m, "A");
         history_add(h, m, "B");
         h.GoBack();
         // The step before this one already reached A; this and the next must leave index 0 alone.
         h.GoBack();
         h.GoBack();
       },
       "|A|B", 0},
      {"forward at the last entry does nothing",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         history_add(h, m, "A");
         history_add(h, m, "B");
         h.GoForward();
       },
       "A|B|", 1},
      {"the cap drops the oldest after moving back",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         // Set before the additions. Later A, B, D and E would be four entries, so A goes and E
         // stays at index 2.
         h.SetMaxCount(3);
         for (const char* c : {"A", "B", "C"}) history_add(h, m, c);
         h.GoBack();
         history_add(h, m, "D");  // C dropped as forward, then nothing over the cap
         history_add(h, m, "E");  // A dropped as the oldest
       },
       "B,D|E|", 2},
      {"no cap keeps everything",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         // Zero means no limit: twelve entries stay, the last at index 11.
         h.SetMaxCount(0);
         for (int i = 0; i < 12; ++i) history_add(h, m, std::to_string(i));
       },
       "0,1,2,3,4,5,6,7,8,9,10|11|", 11},
      {"a null location is ignored",
       [](TNavigationHistory& h, std::vector<ILocationPtr>& m) {
         history_add(h, m, "A");
         h.Add(nullptr);
       },
       "|A|", 0},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TNavigationHistory history;
    std::vector<ILocationPtr> made;
    c.steps(history, made);
    // Null for an empty history, so the text and the checks below allow for it.
    const ILocationPtr current = history.Current();
    const std::string got = history_captions(history.BackList()) + "|" + (current ? current->GetCaption() : "") + "|" +
                            history_captions(history.ForwardList());
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(history.Index(), c.index);
    EXPECT_EQ(history.CanGoBack(), !history.BackList().empty());
    EXPECT_EQ(history.CanGoForward(), !history.ForwardList().empty());
    // The invariant: the lists are the items around the index, by identity.
    const auto& items = history.Items();
    // Stops the case on a mismatch, because the loops below use these sizes to index items and
    // could read past its end.
    ASSERT_EQ(history.BackList().size() + (current ? 1u : 0u) + history.ForwardList().size(), items.size());
    for (size_t i = 0; i < history.BackList().size(); ++i) EXPECT_EQ(history.BackList()[i], items[i]);
    // Without a current entry the index is -1, which the cast would turn into a huge position.
    if (current) {
      EXPECT_EQ(current, items[static_cast<size_t>(history.Index())]);
    }
    for (size_t i = 0; i < history.ForwardList().size(); ++i) {
      // Forward entries start one past the current: in "A|B|C" the index is 1, so the first
      // forward entry is items[2].
      EXPECT_EQ(history.ForwardList()[i], items[static_cast<size_t>(history.Index()) + 1 + i]);
    }
  }
}

}  // namespace navigation_history_test
