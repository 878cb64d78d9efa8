#include "encoding/encodable_value.h"

#include <algorithm>
#include <functional>

namespace flutter {

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  if (a.storage_.index() != b.storage_.index()) {
    return a.storage_.index() < b.storage_.index();
  }
  return std::visit(
      [&b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = *std::get_if<T>(&b.storage_);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, CustomValue>) {
          return std::less<const CustomValue*>()(&left, &right);
        } else {
          // Built-in less-than throughout: strings compare as unsigned bytes,
          // vectors, lists and maps lexicographically, NaN is equivalent to
          // every double.
          return left < right;
        }
      },
      a.storage_);
}

}  // namespace flutter
