// Fuzz target: any bytes as a message on a bridge channel. Decoding must
// never crash, a decoded value must be equivalent to itself, and what
// decodes must encode and decode again.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "firebase_bridge/host_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The codec reports every problem on standard error; here that is noise.
  static const bool silenced = [] {
    std::cerr.setstate(std::ios::badbit);
    return true;
  }();
  static_cast<void>(silenced);

  const auto& codec = firebase_core_windows::BridgeCodec();
  const auto value = codec.Decode(data, size);
  if (!value) {
    return 0;  // a record that does not decode: answered as undecodable
  }
  if (flutter::Compare(*value, *value) != 0) {
    std::abort();
  }
  // The encoder must write something the decoder takes. Nothing stronger
  // holds: map keys holding custom values are ordered by address, and keys
  // holding NaN are equivalent to every double, so a second decoding may
  // order or merge map entries differently.
  const auto encoded = codec.Encode(*value);
  if (!codec.Decode(encoded->data(), encoded->size())) {
    std::abort();
  }
  return 0;
}
