// Stand-in for one of the fifteen plugin libraries, built once per plugin
// with PLUGIN_NAME and PLUGIN_REGISTER_FUNCTION set. It exports the
// registration function under the plugin's exact name and does one
// observable thing with its registrar: it answers every message on the
// channel "vellmaris.standin/<plugin name>" with its own name, encoded as a
// standard-codec string.
#include <cstring>
#include <vector>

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

void AnswerWithName(FlutterDesktopMessengerRef messenger,
                    const FlutterDesktopMessage* message, void* user_data) {
  // Type byte 7 (string), a one-byte length, the bytes: names are short.
  static_assert(sizeof(PLUGIN_NAME) - 1 < 254, "name needs a one-byte length");
  std::vector<uint8_t> answer = {7,
                                 static_cast<uint8_t>(sizeof(PLUGIN_NAME) - 1)};
  answer.insert(answer.end(), PLUGIN_NAME,
                PLUGIN_NAME + sizeof(PLUGIN_NAME) - 1);
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                      answer.data(), answer.size());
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
