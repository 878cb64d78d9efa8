// Stand-in for one of the fifteen plugin libraries, built once per plugin
// with PLUGIN_NAME and PLUGIN_REGISTER_FUNCTION set. It exports the
// registration function under the plugin's exact name and does one
// observable thing with its registrar: it answers every message on the
// channel "vellmaris.standin/<plugin name>" with its own name, encoded as a
// standard-codec string.
#include <cstddef>
#include <cstdint>

#include "embedding/engine_c_api.h"

#if !defined(PLUGIN_NAME) || !defined(PLUGIN_REGISTER_FUNCTION)
#error "PLUGIN_NAME and PLUGIN_REGISTER_FUNCTION must be defined"
#endif

#ifdef _WIN32
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr char kChannel[] = "vellmaris.standin/" PLUGIN_NAME;
constexpr size_t kNameLength = sizeof(PLUGIN_NAME) - 1;
static_assert(kNameLength < 254, "name needs a one-byte length");

// Type byte 7 (string), a one-byte length, the bytes: names are short.
struct EncodedName {
  uint8_t bytes[2 + kNameLength];
};

constexpr EncodedName EncodeName() {
  EncodedName encoded = {};
  encoded.bytes[0] = 7;
  encoded.bytes[1] = static_cast<uint8_t>(kNameLength);
  for (size_t i = 0; i < kNameLength; ++i) {
    encoded.bytes[2 + i] = static_cast<uint8_t>(PLUGIN_NAME[i]);
  }
  return encoded;
}

// Built at compile time, so that the library links no part of the C++
// runtime: every start of the executable loads it.
constexpr EncodedName kAnswer = EncodeName();

void AnswerWithName(FlutterDesktopMessengerRef messenger,
                    const FlutterDesktopMessage* message, void* user_data) {
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                      kAnswer.bytes, sizeof(kAnswer.bytes));
}

}  // namespace

extern "C" PLUGIN_EXPORT void PLUGIN_REGISTER_FUNCTION(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    return;
  }
  FlutterDesktopMessengerSetCallback(
      FlutterDesktopPluginRegistrarGetMessenger(registrar), kChannel,
      AnswerWithName, nullptr);
}
