/*
 * Orders two EncodableValues by kind position and then by content, with one helper per shape of
 * content. Scalars compare with less-than both ways, byte vectors with memcmp, other vectors and
 * lists element by element, and maps entry by entry in key order; nested values recurse through
 * Compare. Each pair of elements is compared once with a three-way result, so the work stays
 * linear in the smaller value at any depth.
 */
#include "encoding/encodable_value.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace flutter {
namespace {

// Built-in less-than both ways, so a pair where neither is less (NaN against
// anything) is equivalent.
template <typename T>
int CompareScalars(const T& a, const T& b) {
  if (a < b) {
    return -1;
  }
  return b < a ? 1 : 0;
}

// As a non-template overload this wins for EncodableValue, so list elements recurse through
// Compare while numeric elements fall to CompareScalars.
int CompareElements(const EncodableValue& a, const EncodableValue& b) {
  return Compare(a, b);
}
template <typename T>
int CompareElements(const T& a, const T& b) {
  return CompareScalars(a, b);
}

// Lexicographic; a proper prefix comes first.
template <typename T>
int CompareSequences(const std::vector<T>& a, const std::vector<T>& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // One three-way call per pair; two less-than calls per element would double the work at every
    // level of nesting.
    if (const int order = CompareElements(a[i], b[i])) {
      return order;
    }
  }
  // On an equal common prefix the shorter comes first: {1.0} orders before {1.0, 0.0}.
  return CompareScalars(a.size(), b.size());
}

int CompareSequences(const std::vector<uint8_t>& a,
                     const std::vector<uint8_t>& b) {
  const size_t common = std::min(a.size(), b.size());
  // Skipped when either vector is empty, whose data() may be null.
  if (common > 0) {
    // memcmp compares unsigned bytes, so {0x7F} orders before {0x80}.
    if (const int order = std::memcmp(a.data(), b.data(), common)) {
      return order;
    }
  }
  return CompareScalars(a.size(), b.size());
}

// Entry by entry in key order: the key first, then the mapped value.
int CompareMaps(const ValueMap& a, const ValueMap& b) {
  // Both maps iterate in key order, so entries pair up by rank.
  auto left = a.begin();
  auto right = b.begin();
  for (; left != a.end() && right != b.end(); ++left, ++right) {
    if (const int order = Compare(left->first, right->first)) {
      return order;
    }
    if (const int order = Compare(left->second, right->second)) {
      return order;
    }
  }
  return CompareScalars(a.size(), b.size());
}

}  // namespace

int Compare(const EncodableValue& a, const EncodableValue& b) {
  // Different kinds order by position alone: Int32 (2) before Int64 (3), whatever the numbers.
  if (a.storage_.index() != b.storage_.index()) {
    return CompareScalars(a.storage_.index(), b.storage_.index());
  }
  return std::visit(
      [&b](const auto& left) -> int {
        using T = std::decay_t<decltype(left)>;
        // The indexes match, so get_if cannot return null here.
        const T& right = *std::get_if<T>(&b.storage_);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, CustomValue>) {
          // std::less gives a total order over any pointers, unlike the built-in less-than; a copy
          // is a distinct object, so it is never equivalent to the value it was copied from.
          const std::less<const CustomValue*> less;
          if (less(&left, &right)) {
            return -1;
          }
          return less(&right, &left) ? 1 : 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Bytes as unsigned values, as char_traits<char> compares them.
          return left.compare(right);
        } else if constexpr (std::is_same_v<T, ValueMap>) {
          return CompareMaps(left, right);
        } else if constexpr (std::is_same_v<T, bool> ||
                             std::is_same_v<T, int32_t> ||
                             std::is_same_v<T, int64_t> ||
                             std::is_same_v<T, double>) {
          // NaN against any value of the same kind gives 0 here.
          return CompareScalars(left, right);
        } else {
          // Every kind left is a vector of scalars or of values.
          return CompareSequences(left, right);
        }
      },
      a.storage_);
}

}  // namespace flutter
