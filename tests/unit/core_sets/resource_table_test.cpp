// The resource table: numbers are never given twice, closed and unknown numbers are refused
// with a text, and a page's end releases exactly what that page made.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "framework/plugins/core/resource_table.hpp"

namespace {

using fw::core::Resource;
using fw::core::ResourceTable;

// A resource that, when released, appends its own rid to the given vector; with a null vector it
// records nothing.
class Counted final : public Resource {
 public:
  static constexpr std::string_view kKind = "counted";
  explicit Counted(std::vector<fw::core::ResourceId>* released = nullptr) : released_(released) {}
  [[nodiscard]] std::string_view kind() const override { return kKind; }
  void released() override {
    if (released_) released_->push_back(rid());
  }

 private:
  std::vector<fw::core::ResourceId>* released_;
};

// A second kind, so that a typed lookup can be shown to refuse a resource of the wrong kind.
class Other final : public Resource {
 public:
  static constexpr std::string_view kKind = "other thing";
  [[nodiscard]] std::string_view kind() const override { return kKind; }
};

// Fifty adds, with each even round closed again, leave 25 entries; every number is above zero and
// none repeats, even after its entry is closed.
TEST(ResourceTable, NeverGivesANumberTwiceEvenAfterClosing) {
  ResourceTable table;
  std::set<fw::core::ResourceId> seen;
  for (int round = 0; round < 50; ++round) {
    const auto rid = table.add("main", std::make_shared<Counted>());
    EXPECT_TRUE(seen.insert(rid).second) << "number " << rid << " given twice";
    EXPECT_GT(rid, 0u);
    if (round % 2 == 0) {
      ASSERT_TRUE(table.close(rid));
    }
  }
  EXPECT_EQ(table.size(), 25u);
}

TEST(ResourceTable, RefusesUnknownClosedAndMistypedNumbersWithATextAndLosesNothing) {
  ResourceTable table;
  const auto kept = table.add("main", std::make_shared<Counted>());
  const auto closed = table.add("main", std::make_shared<Counted>());
  ASSERT_TRUE(table.close(closed));

  // Closing twice, looking up a closed number and closing a number never given all fail with the
  // same text.
  EXPECT_EQ(table.close(closed).error(), "resource " + std::to_string(closed) + " does not exist or was closed");
  EXPECT_EQ(table.get<Counted>(closed).error(), "resource " + std::to_string(closed) + " does not exist or was closed");
  EXPECT_EQ(table.close(999).error(), "resource 999 does not exist or was closed");
  // The refusal names both kinds by their `kKind` texts, and the entry stays in place, as the next
  // lookup shows.
  EXPECT_EQ(table.get<Other>(kept).error(), "resource " + std::to_string(kept) + " is a counted, not a other thing");
  ASSERT_TRUE(table.get<Counted>(kept));
  EXPECT_EQ((*table.get<Counted>(kept))->rid(), kept);
  EXPECT_EQ(table.size(), 1u);
}

TEST(ResourceTable, APagesEndReleasesWhatThatPageMadeAndNothingElse) {
  ResourceTable table;
  std::vector<fw::core::ResourceId> released;
  const auto a1 = table.add("a", std::make_shared<Counted>(&released));
  const auto b1 = table.add("b", std::make_shared<Counted>(&released));
  const auto a2 = table.add("a", std::make_shared<Counted>(&released));
  // A label that only begins like another is another web view.
  const auto ab = table.add("ab", std::make_shared<Counted>(&released));

  // Owners are matched by the whole label: `a` releases a1 and a2 in the order they were added,
  // while `b` and `ab` stay.
  EXPECT_EQ(table.release_owned_by("a"), 2u);
  EXPECT_EQ(released, (std::vector<fw::core::ResourceId>{a1, a2}));
  EXPECT_FALSE(table.find(a1));
  EXPECT_TRUE(table.find(b1));
  EXPECT_TRUE(table.find(ab));
  // The entries are gone, so a second end of the same page finds nothing to release.
  EXPECT_EQ(table.release_owned_by("a"), 0u) << "a second end of the same page released again";

  ASSERT_TRUE(table.close(b1));
  EXPECT_EQ(released.back(), b1) << "closing must release as well";
}

// Releasing drops only the table's share; a holder elsewhere keeps the object, and its rid stays
// readable.
TEST(ResourceTable, AResourceHeldElsewhereOutlivesItsEntry) {
  ResourceTable table;
  auto held = std::make_shared<Counted>();
  const auto rid = table.add("main", held);
  table.release_owned_by("main");
  EXPECT_EQ(held.use_count(), 1) << "the table kept a reference after releasing it";
  EXPECT_EQ(held->rid(), rid);
}

}  // namespace
