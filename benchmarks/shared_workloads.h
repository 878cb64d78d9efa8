// Workloads that rows of more than one group build: the initializeApp
// request and a codec's decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "benchmarks/perf_harness.h"
#include "encoding/standard_codec.h"

namespace vellmaris::perf {

// The initializeApp request: the app name and the fourteen option fields
// (four required, database URL and storage bucket present, the rest absent).
using MsgpackRequest =
    std::tuple<std::string, std::vector<std::optional<std::string>>>;

// The required four fields and two optional ones, as a typical call sends
// them; or every field of the record.
MsgpackRequest RequestFields(bool every_field = false);

// The same request as the bridge's codec carries it.
flutter::EncodableValue RequestValue(bool every_field = false);

Operation CodecDecode(const flutter::StandardMessageCodec& codec,
                      std::shared_ptr<const std::vector<uint8_t>> bytes);

}  // namespace vellmaris::perf
