/*
 * Backs the encoding tests with two helpers. SameValue compares kind by kind, with floating-point
 * data compared by raw bytes, recursing through lists, map entries and extension values.
 * RandomValues draws kinds from a seeded Mersenne Twister and narrows the choice as depth grows so
 * nesting ends. It carries a for_key flag down into map keys so extension values never land inside
 * one.
 */
#include "encoding/value_testing.h"

#include <cstring>
#include <limits>

#include "encoding/text/value_text.h"

namespace flutter {
namespace {

// Byte comparison makes -0.0 differ from 0.0 and makes NaNs equal only with the same bits; the
// empty test skips memcmp on vectors whose data() may be null.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

bool SameValue(const EncodableValue& a, const EncodableValue& b) {
  // Kinds must match first, so Int32 5 and Int64 5 differ.
  if (a.Kind() != b.Kind()) {
    return false;
  }
  switch (a.Kind()) {
    case ValueKind::Null:
      return true;
    case ValueKind::Bool:
      return a.Get<bool>() == b.Get<bool>();
    case ValueKind::Int32:
      return a.Get<int32_t>() == b.Get<int32_t>();
    case ValueKind::Int64:
      return a.Get<int64_t>() == b.Get<int64_t>();
    case ValueKind::Float64:
      // A lone double is wrapped in one-element vectors to reuse the byte comparison.
      return SameBits(std::vector<double>{a.Get<double>()},
                      std::vector<double>{b.Get<double>()});
    case ValueKind::String:
      return a.Get<std::string>() == b.Get<std::string>();
    case ValueKind::ByteList:
      return SameBits(a.Get<std::vector<uint8_t>>(),
                      b.Get<std::vector<uint8_t>>());
    case ValueKind::Int32List:
      return SameBits(a.Get<std::vector<int32_t>>(),
                      b.Get<std::vector<int32_t>>());
    case ValueKind::Int64List:
      return SameBits(a.Get<std::vector<int64_t>>(),
                      b.Get<std::vector<int64_t>>());
    case ValueKind::Float64List:
      return SameBits(a.Get<std::vector<double>>(),
                      b.Get<std::vector<double>>());
    case ValueKind::Float32List:
      return SameBits(a.Get<std::vector<float>>(), b.Get<std::vector<float>>());
    case ValueKind::List: {
      const auto& left = a.Get<ValueList>();
      const auto& right = b.Get<ValueList>();
      if (left.size() != right.size()) {
        return false;
      }
      for (size_t i = 0; i < left.size(); ++i) {
        if (!SameValue(left[i], right[i])) {
          return false;
        }
      }
      return true;
    }
    case ValueKind::Map: {
      const auto& left = a.Get<ValueMap>();
      const auto& right = b.Get<ValueMap>();
      if (left.size() != right.size()) {
        return false;
      }
      // Both maps iterate in the same ordering and have equal size, so entries line up pair by
      // pair and r never runs past its end.
      for (auto l = left.begin(), r = right.begin(); l != left.end();
           ++l, ++r) {
        if (!SameValue(l->first, r->first) ||
            !SameValue(l->second, r->second)) {
          return false;
        }
      }
      return true;
    }
    case ValueKind::Custom: {
      // Extract gives null for anything but an ExtensionValue, so other custom values never match,
      // not even themselves.
      const auto* left = a.Get<CustomValue>().Extract<ExtensionValue>();
      const auto* right = b.Get<CustomValue>().Extract<ExtensionValue>();
      return left != nullptr && right != nullptr && left->type == right->type &&
             SameValue(left->value, right->value);
    }
  }
  // Reached only for a kind outside the cases above.
  return false;
}

EncodableValue RandomValues::Next(int depth, bool for_key) {
  const int kind =
      Pick(0, depth < 3 ? (extensions_ && !for_key ? 14 : 13) : 11);
  switch (kind) {
    case 0:
      return EncodableValue();
    case 1:
      return EncodableValue(Pick(0, 1) == 1);
    case 2:
      // A 32-bit draw turned into int32_t, so negatives come up as often as positives.
      return EncodableValue(static_cast<int32_t>(engine_()));
    case 3:
      // Two 32-bit draws joined into one 64-bit value.
      return EncodableValue(
          static_cast<int64_t>((uint64_t{engine_()} << 32) | engine_()));
    case 4:
      return EncodableValue(RandomDouble());
    case 5:
      return EncodableValue(RandomString());
    case 6:
      return EncodableValue(RandomVector<uint8_t>());
    case 7:
      return EncodableValue(RandomVector<int32_t>());
    case 8:
      return EncodableValue(RandomVector<int64_t>());
    case 9: {
      std::vector<double> values(Length());
      for (double& v : values) {
        v = RandomDouble();
      }
      return EncodableValue(std::move(values));
    }
    case 10: {
      std::vector<float> values(Length());
      for (float& v : values) {
        v = static_cast<float>(RandomDouble());
      }
      return EncodableValue(std::move(values));
    }
    case 11:
      // Long enough now and then to need the two- and four-byte lengths.
      return EncodableValue(std::string(Pick(0, 3) == 0 ? 70000 : 300,
                                        static_cast<char>(engine_())));
    case 12: {
      ValueList list;
      for (int n = Length(); n > 0; --n) {
        list.push_back(Next(depth + 1, for_key));
      }
      return EncodableValue(std::move(list));
    }
    case 13: {
      ValueMap map;
      for (int n = Length(); n > 0; --n) {
        // Keys are drawn with for_key set, and it is passed to everything nested under them;
        // emplace drops a duplicate key, so a map can end up with fewer than Length() entries.
        map.emplace(Next(depth + 1, /*for_key=*/true),
                    Next(depth + 1, for_key));
      }
      return EncodableValue(std::move(map));
    }
    default: {
      ExtensionValue extension;
      // Both ends are included: any type byte from 128 to 255.
      extension.type = static_cast<uint8_t>(Pick(128, 255));
      extension.value = Next(depth + 1, for_key);
      return EncodableValue(CustomValue(std::move(extension)));
    }
  }
}

double RandomValues::RandomDouble() {
  const double specials[] = {0.0, -0.0, 1e308,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  // One draw in five takes a special value; the rest are uniform in [-1e6, 1e6).
  if (Pick(0, 4) == 0) {
    return specials[Pick(0, 4)];
  }
  return std::uniform_real_distribution<double>(-1e6, 1e6)(engine_);
}

std::string RandomValues::RandomString() {
  // Zero to six bytes, each any of 256 values, so most strings are not UTF-8.
  std::string text(Length(), ' ');
  for (char& c : text) {
    c = static_cast<char>(engine_());
  }
  return text;
}

}  // namespace flutter
