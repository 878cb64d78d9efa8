/*
 * Builds the initializeApp request twice, as plain optional strings and as the bridge codec's
 * value carrying a CoreFirebaseOptions record, and wraps a codec's decoding of a byte buffer as a
 * timed Operation.
 */
#include "benchmarks/shared_workloads.h"

#include <utility>

#include "firebase_bridge/records.h"

namespace vellmaris::perf {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::StandardMessageCodec;
using flutter::ValueList;

MsgpackRequest RequestFields(bool every_field) {
  std::vector<std::optional<std::string>> fields(
      firebase_core_windows::CoreFirebaseOptions::kListSize);
  // Positions 0 to 3 are the required fields; 5 and 6 hold the database URL and storage bucket.
  fields[0] = "AIzaSyD-benchmark-api-key-0123456789";
  fields[1] = "1:123456789012:web:0123456789abcdef";
  fields[2] = "123456789012";
  fields[3] = "vellmaris-benchmark";
  fields[5] = "https://vellmaris-benchmark.firebaseio.com";
  fields[6] = "vellmaris-benchmark.appspot.com";
  if (every_field) {
    // Fills only the positions from 4 still empty, so 5 and 6 keep their values.
    for (size_t position = 4; position < fields.size(); ++position) {
      if (!fields[position]) {
        fields[position] =
            "vellmaris-benchmark-field-" + std::to_string(position);
      }
    }
  }
  return {"vellmaris-benchmark-app", fields};
}

EncodableValue RequestValue(bool every_field) {
  const auto& [name, fields] = RequestFields(every_field);
  // Dereferences positions 0 to 3, which RequestFields always fills.
  firebase_core_windows::CoreFirebaseOptions options(*fields[0], *fields[1],
                                                     *fields[2], *fields[3]);
  for (size_t position = 4; position < fields.size(); ++position) {
    options.set_optional_field(position, fields[position]);
  }
  return EncodableValue(
      ValueList{EncodableValue(name), CustomValue(std::move(options))});
}

Operation CodecDecode(const StandardMessageCodec& codec,
                      std::shared_ptr<const std::vector<uint8_t>> bytes) {
  // The codec is held by pointer and must outlive the Operation; the bytes are shared so they live
  // as long as it does.
  return [codec = &codec, bytes = std::move(bytes)]() -> uint64_t {
    std::unique_ptr<EncodableValue> value =
        codec->Decode(bytes->data(), bytes->size());
    return static_cast<uint64_t>(value->Kind());
  };
}

}  // namespace vellmaris::perf
