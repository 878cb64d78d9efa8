/*
 * Tests EncodableValue and CustomValue: the kind each constructor selects, the fixed failure texts
 * of wrong-kind access, exact-type matching and deep copying of custom objects, and the ordering
 * that ValueMap relies on. Ordering is checked through both operator< and Compare in both
 * directions, on pairs covering each content rule, on equivalent pairs including NaN, on deeply
 * nested values under a time limit, and through the iteration order and size of real maps.
 */
#include "encoding/encodable_value.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/hang_guard.h"

namespace flutter {
namespace {

// A plain copyable type to place inside CustomValue.
struct Point {
  int x = 0;
  int y = 0;
};

TEST(EncodableValueTest, ConstructorsSelectTheirKind) {
  const struct {
    EncodableValue value;
    ValueKind kind;
  } cases[] = {
      {EncodableValue(), ValueKind::Null},
      {EncodableValue(true), ValueKind::Bool},
      {EncodableValue(int32_t{1}), ValueKind::Int32},
      {EncodableValue(int64_t{1}), ValueKind::Int64},
      {EncodableValue(1.5), ValueKind::Float64},
      // A string literal must not decay to bool.
      {EncodableValue("text"), ValueKind::String},
      {EncodableValue(std::vector<uint8_t>{1}), ValueKind::ByteList},
      {EncodableValue(std::vector<int32_t>{1}), ValueKind::Int32List},
      {EncodableValue(std::vector<int64_t>{1}), ValueKind::Int64List},
      {EncodableValue(std::vector<double>{1}), ValueKind::Float64List},
      {EncodableValue(ValueList{}), ValueKind::List},
      {EncodableValue(ValueMap{}), ValueKind::Map},
      {EncodableValue(CustomValue(Point{})), ValueKind::Custom},
      {EncodableValue(std::vector<float>{1}), ValueKind::Float32List},
  };
  for (const auto& c : cases) {
    // The kind position is printed on failure, since the cases carry no name.
    EXPECT_EQ(c.value.Kind(), c.kind)
        << "kind position " << static_cast<int>(c.kind);
  }
}

TEST(EncodableValueTest, WrongKindAccessFailsWithItsOwnText) {
  const EncodableValue value("text");
  try {
    // The expected text is BadVariantAccess's own, not the standard library's wording.
    value.Get<int32_t>();
    FAIL() << "expected an exception";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "bad variant access");
  }
  EXPECT_EQ(value.TryGet<int32_t>(), nullptr);
  EXPECT_EQ(value.Get<std::string>(), "text");
}

TEST(EncodableValueTest, CustomValueMatchesExactTypeOnly) {
  const CustomValue point(Point{1, 2});
  // Holds compares typeid exactly, so a Point never matches int.
  EXPECT_TRUE(point.Holds<Point>());
  EXPECT_FALSE(point.Holds<int>());
  EXPECT_EQ(point.Extract<int>(), nullptr);
  try {
    point.ExtractRef<int>();
    FAIL() << "expected an exception";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Bad any_cast");
  }

  const CustomValue empty;
  EXPECT_FALSE(empty.HasValue());
  // An empty value reports void as its type, so it holds no T.
  EXPECT_FALSE(empty.Holds<Point>());
  EXPECT_THROW(empty.ExtractRef<Point>(), BadAnyCast);

  // An owner reaches the held object itself, and only by its exact type.
  CustomValue owned(Point{1, 2});
  // The non-const ExtractRef returns the held object itself: the change is seen through Extract.
  owned.ExtractRef<Point>().x = 7;
  EXPECT_EQ(owned.Extract<Point>()->x, 7);
  EXPECT_THROW(owned.ExtractRef<int>(), BadAnyCast);
}

TEST(EncodableValueTest, CopyingDeepCopiesTheCustomObject) {
  EncodableValue original(CustomValue(Point{1, 2}));
  EncodableValue copy = original;
  const Point* original_point = original.Get<CustomValue>().Extract<Point>();
  const Point* copied_point = copy.Get<CustomValue>().Extract<Point>();
  ASSERT_NE(original_point, nullptr);
  ASSERT_NE(copied_point, nullptr);
  // Copying clones the holder, so the two values point at different Point objects with the same
  // fields.
  EXPECT_NE(original_point, copied_point);
  EXPECT_EQ(copied_point->x, 1);
  EXPECT_EQ(copied_point->y, 2);
}

// Strict weak ordering: a < b, !(b < a), and the three-way comparison
// agrees both ways round.
::testing::AssertionResult OrderedBefore(const EncodableValue& a,
                                         const EncodableValue& b) {
  // Requiring all four checks catches an operator< and a Compare that disagree, or an order that
  // is not antisymmetric.
  if (a < b && !(b < a) && Compare(a, b) < 0 && Compare(b, a) > 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "a<b=" << (a < b) << " b<a=" << (b < a)
         << " Compare(a,b)=" << Compare(a, b)
         << " Compare(b,a)=" << Compare(b, a);
}

TEST(EncodableValueTest, OrderingIsByKindThenContent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In these cases "z" precedes a string whose first byte has the high bit set because bytes
  // compare unsigned; in the NaN list case the first pair is equivalent and passed over, so 1.0
  // against 2.0 decides; Custom (12) precedes Float32List (13).
  const struct {
    const char* name;
    EncodableValue lower;
    EncodableValue higher;
  } cases[] = {
      {"null before bool", EncodableValue(), EncodableValue(false)},
      {"false before true", EncodableValue(false), EncodableValue(true)},
      {"int32 before int64 whatever the number", EncodableValue(int32_t{5}),
       EncodableValue(int64_t{-5})},
      {"signed int32", EncodableValue(int32_t{-1}), EncodableValue(int32_t{0})},
      {"float64", EncodableValue(-0.5), EncodableValue(0.25)},
      {"string bytes unsigned", EncodableValue("z"),
       EncodableValue("\xC3\xA9")},
      {"string prefix first", EncodableValue("a"), EncodableValue("ab")},
      {"empty byte list before empty int32 list",
       EncodableValue(std::vector<uint8_t>{}),
       EncodableValue(std::vector<int32_t>{})},
      {"byte list unsigned", EncodableValue(std::vector<uint8_t>{0x7F}),
       EncodableValue(std::vector<uint8_t>{0x80})},
      {"int32 list signed", EncodableValue(std::vector<int32_t>{-1}),
       EncodableValue(std::vector<int32_t>{0})},
      {"float list prefix", EncodableValue(std::vector<double>{1.0}),
       EncodableValue(std::vector<double>{1.0, 0.0})},
      {"float list passes over NaN pairs",
       EncodableValue(std::vector<double>{nan, 1.0}),
       EncodableValue(std::vector<double>{0.0, 2.0})},
      {"list elementwise", EncodableValue(ValueList{EncodableValue(1)}),
       EncodableValue(ValueList{EncodableValue(2)})},
      {"map by key", EncodableValue(ValueMap{{EncodableValue("a"), 9}}),
       EncodableValue(ValueMap{{EncodableValue("b"), 0}})},
      {"map by value on equal key",
       EncodableValue(ValueMap{{EncodableValue("a"), 1}}),
       EncodableValue(ValueMap{{EncodableValue("a"), 2}})},
      {"float32 list last", EncodableValue(CustomValue(Point{})),
       EncodableValue(std::vector<float>{})},
  };
  for (const auto& c : cases) {
    // Each case is given lower first; OrderedBefore itself checks the reverse direction.
    EXPECT_TRUE(OrderedBefore(c.lower, c.higher)) << c.name;
  }
}

TEST(EncodableValueTest, EqualContentIsEquivalent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN against any double is equivalent, and in the list case the NaN pair is passed over and the
  // equal 1.0 pair leaves the lists equivalent.
  const struct {
    const char* name;
    EncodableValue a;
    EncodableValue b;
  } cases[] = {
      {"null", EncodableValue(), EncodableValue()},
      {"NaN against any double", EncodableValue(nan), EncodableValue(1.0)},
      {"NaN element pairs passed over",
       EncodableValue(std::vector<double>{nan, 1.0}),
       EncodableValue(std::vector<double>{2.0, 1.0})},
      {"string", EncodableValue("ab"), EncodableValue("ab")},
      {"byte list", EncodableValue(std::vector<uint8_t>{1, 0xFF}),
       EncodableValue(std::vector<uint8_t>{1, 0xFF})},
      {"list", EncodableValue(ValueList{EncodableValue("x"), 1}),
       EncodableValue(ValueList{EncodableValue("x"), 1})},
      {"map", EncodableValue(ValueMap{{EncodableValue("a"), 1}}),
       EncodableValue(ValueMap{{EncodableValue("a"), 1}})},
  };
  for (const auto& c : cases) {
    // Both directions must give 0 and neither value may be less than the other.
    EXPECT_EQ(Compare(c.a, c.b), 0) << c.name;
    EXPECT_EQ(Compare(c.b, c.a), 0) << c.name;
    EXPECT_FALSE(c.a < c.b) << c.name;
    EXPECT_FALSE(c.b < c.a) << c.name;
  }
}

// A list holding one list holding ... `depth` levels, around `leaf`.
EncodableValue NestedList(int depth, const EncodableValue& leaf) {
  // Depth 0 returns the leaf itself; each further level wraps the value in a one-element list.
  EncodableValue value = leaf;
  for (int level = 0; level < depth; ++level) {
    value = EncodableValue(ValueList{std::move(value)});
  }
  return value;
}

TEST(EncodableValueTest, ComparingDeepValuesVisitsEachLevelOnce) {
  // Comparing each element both ways round doubles the work per level:
  // 2^64 steps here.
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "comparing deeply nested values", [] {
        // From depth 8 to 64 in steps of 8, a and b are equal at every level and c differs from a
        // only at the innermost leaf, so every comparison must descend the full depth.
        for (int depth = 8; depth <= 64; depth += 8) {
          const EncodableValue a = NestedList(depth, int32_t{0});
          const EncodableValue b = NestedList(depth, int32_t{0});
          const EncodableValue c = NestedList(depth, int32_t{1});
          EXPECT_EQ(Compare(a, b), 0) << depth;
          EXPECT_TRUE(OrderedBefore(a, c)) << depth;

          // Wrapping the lists as map keys sends the same descent through CompareMaps.
          const EncodableValue key_a(ValueMap{{a, EncodableValue()}});
          const EncodableValue key_c(ValueMap{{c, EncodableValue()}});
          EXPECT_TRUE(OrderedBefore(key_a, key_c)) << depth;
        }
      });
}

TEST(EncodableValueTest, MapIteratesInKeyOrder) {
  ValueMap map;
  // Inserted out of order, so the iteration order can only come from the key ordering.
  map[EncodableValue("b")] = 1;
  map[EncodableValue("a")] = 2;
  map[EncodableValue("ab")] = 3;
  map[EncodableValue(int64_t{5})] = 4;
  map[EncodableValue(int32_t{5})] = 5;
  std::vector<EncodableValue> keys;
  for (const auto& entry : map) {
    keys.push_back(entry.first);
  }
  ASSERT_EQ(keys.size(), 5u);
  // Int32 5 precedes Int64 5 by kind; the strings follow by kind, with "a" before "ab" as its
  // prefix and "ab" before "b".
  EXPECT_EQ(keys[0].Get<int32_t>(), 5);
  EXPECT_EQ(keys[1].Get<int64_t>(), 5);
  EXPECT_EQ(keys[2].Get<std::string>(), "a");
  EXPECT_EQ(keys[3].Get<std::string>(), "ab");
  EXPECT_EQ(keys[4].Get<std::string>(), "b");
}

TEST(EncodableValueTest, CustomKeysCompareByHolderNotContent) {
  const EncodableValue first(CustomValue(Point{1, 1}));
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a second holder of an equal object is the point
  const EncodableValue copy = first;
  // Distinct holders are never equivalent, even with equal objects.
  EXPECT_TRUE((first < copy) != (copy < first));
  // A value is never less than itself.
  EXPECT_FALSE(first < first);

  ValueMap map;
  map[first] = 1;
  map[copy] = 2;
  // The two keys hold equal Points but stay separate entries.
  EXPECT_EQ(map.size(), 2u);
}

}  // namespace
}  // namespace flutter
