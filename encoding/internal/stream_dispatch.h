// How the codec finds out that it may skip virtual calls: the stream is one
// of the final in-memory classes, or the serializer is the standard one
// itself. Only the codec includes this.
//
// Buys: reading and writing through the in-memory streams costs an inlined
// load or store per field instead of a virtual call per byte, and nested
// values of the standard serializer skip a virtual call each; every row of
// the performance table shows it, most of all "decode -> owning, 10,000
// strings" and "encode: 10,000 strings". Extensions and other streams still
// go through the virtual functions, so that they see every value and byte.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "encoding/byte_streams.h"
#include "encoding/internal/staged_writer.h"
#include "encoding/standard_codec.h"

namespace flutter {
namespace internal {

// Whether `object`'s dynamic type is exactly T. The type_info objects are
// compared by address: the same address is the same type, and a type whose
// type_info another module holds a copy of only takes the general path.
// Comparing them with == would compare their names, a string comparison
// for every stream and serializer that is not the one asked about.
template <typename T, typename Base>
bool IsExactly(const Base& object) {
  return &typeid(object) == &typeid(T);
}

// The reader as the in-memory one, or null.
inline ByteBufferStreamReader* AsBufferReader(ByteStreamReader* reader) {
  // The class is final: its exact type is the only one that matches.
  return IsExactly<ByteBufferStreamReader>(*reader)
             ? static_cast<ByteBufferStreamReader*>(reader)
             : nullptr;
}

// The writer as the codec's staged writer, or null.
inline StagedWriter* AsStagedWriter(ByteStreamWriter* writer) {
  return IsExactly<StagedWriter>(*writer) ? static_cast<StagedWriter*>(writer)
                                          : nullptr;
}

// The vector a plain ByteBufferStreamWriter appends to, or null for any
// other writer, a subclass included: a subclass may watch its bytes.
inline std::vector<uint8_t>* PlainBufferOf(ByteStreamWriter* writer) {
  return IsExactly<ByteBufferStreamWriter>(*writer)
             ? static_cast<ByteBufferStreamWriter*>(writer)->buffer()
             : nullptr;
}

// Whether nested values may skip the virtual call: only when it would come
// back to the standard code anyway.
inline bool IsStandard(const StandardCodecSerializer& serializer) {
  return IsExactly<StandardCodecSerializer>(serializer);
}

}  // namespace internal
}  // namespace flutter
