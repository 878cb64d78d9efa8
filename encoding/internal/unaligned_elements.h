// Typed list elements read straight out of the message, whatever the
// message's address in memory. Only the codec includes this.
//
// Buys: a decoded Int32List, Int64List, Float32List or Float64List is built
// from the message bytes in one pass, without zero-filling the vector first
// and copying over it; the performance table row "decode 1 MiB Float64List"
// shows it against a bare allocation and memcpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "encoding/byte_streams.h"

namespace flutter {
namespace internal {

// Elements of T read from the message's bytes, whatever their address: lets
// a vector be built straight from the message without zero-filling it first.
template <typename T>
class UnalignedElements {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;

  explicit UnalignedElements(const uint8_t* position) : position_(position) {}

  T operator*() const {
    T element;
    std::memcpy(&element, position_, sizeof(T));
    return element;
  }
  T operator[](difference_type index) const { return *(*this + index); }
  UnalignedElements& operator++() {
    position_ += sizeof(T);
    return *this;
  }
  UnalignedElements operator++(int) {
    UnalignedElements old = *this;
    ++*this;
    return old;
  }
  UnalignedElements& operator--() {
    position_ -= sizeof(T);
    return *this;
  }
  UnalignedElements operator--(int) {
    UnalignedElements old = *this;
    --*this;
    return old;
  }
  UnalignedElements& operator+=(difference_type count) {
    position_ += count * static_cast<difference_type>(sizeof(T));
    return *this;
  }
  UnalignedElements& operator-=(difference_type count) {
    return *this += -count;
  }
  friend UnalignedElements operator+(UnalignedElements it,
                                     difference_type count) {
    return it += count;
  }
  friend UnalignedElements operator-(UnalignedElements it,
                                     difference_type count) {
    return it -= count;
  }
  friend difference_type operator-(const UnalignedElements& a,
                                   const UnalignedElements& b) {
    return (a.position_ - b.position_) /
           static_cast<difference_type>(sizeof(T));
  }
  friend bool operator==(const UnalignedElements& a,
                         const UnalignedElements& b) {
    return a.position_ == b.position_;
  }
  friend bool operator!=(const UnalignedElements& a,
                         const UnalignedElements& b) {
    return a.position_ != b.position_;
  }
  friend bool operator<(const UnalignedElements& a,
                        const UnalignedElements& b) {
    return a.position_ < b.position_;
  }

 private:
  const uint8_t* position_;
};

// The next `count` elements of the message as a vector; empty (after the
// reader's report) when the message is shorter.
template <typename T>
std::vector<T> TakeElements(ByteBufferStreamReader* reader, uint32_t count) {
  const uint8_t* source =
      reader->Take(static_cast<uint64_t>(count) * sizeof(T));
  if (source == nullptr) {
    return {};
  }
  if (reinterpret_cast<uintptr_t>(source) % alignof(T) == 0) {
    // Copied as a block (the elements are trivially copyable).
    const auto* first = reinterpret_cast<const T*>(source);
    return std::vector<T>(first, first + count);
  }
  return std::vector<T>(UnalignedElements<T>(source),
                        UnalignedElements<T>(source) + count);
}

}  // namespace internal
}  // namespace flutter
