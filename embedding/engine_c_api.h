// The C interface of the engine library (flutter_windows.dll): thirty
// functions over opaque handles, and the records they exchange.
//
// Conventions:
//  1. Every handle is created and owned by the engine library. The caller
//     borrows it, except the engine handle, which the caller owns from
//     FlutterDesktopEngineCreate until it hands it to
//     FlutterDesktopViewControllerCreate (or destroys it itself).
//  2. Records passed in are read during the call only; the library copies
//     what it keeps. Strings are NUL-terminated; texts are UTF-8 and paths
//     UTF-16.
//  3. A message is a byte pointer and a size. A null pointer with size 0 is
//     "no message"; a non-null pointer with size 0 is an empty message.
//  4. A callback is a function pointer plus a user-data pointer that the
//     library hands back unchanged. Callbacks must not throw.
//  5. Handles must be non-null unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "embedding/window_types.h"

// Set PRIVATE by the library that implements the interface.
#if defined(FLUTTER_ENGINE_IMPLEMENTATION)
#if defined(_WIN32)
#define FLUTTER_ENGINE_EXPORT __declspec(dllexport)
#else
#define FLUTTER_ENGINE_EXPORT __attribute__((visibility("default")))
#endif
#else
// Callers need no decoration: functions resolve through the import library.
#define FLUTTER_ENGINE_EXPORT
#endif

extern "C" {

typedef struct FlutterDesktopEngine* FlutterDesktopEngineRef;
typedef struct FlutterDesktopViewController* FlutterDesktopViewControllerRef;
typedef struct FlutterDesktopView* FlutterDesktopViewRef;
typedef struct FlutterDesktopMessenger* FlutterDesktopMessengerRef;
typedef struct FlutterDesktopPluginRegistrar* FlutterDesktopPluginRegistrarRef;
typedef struct FlutterDesktopTextureRegistrar*
    FlutterDesktopTextureRegistrarRef;
typedef struct FlutterDesktopMessageResponseHandle
    FlutterDesktopMessageResponseHandle;

#ifdef _WIN32
typedef wchar_t FlutterDesktopPathChar;
#else
typedef char16_t FlutterDesktopPathChar;
#endif

// What the engine is to load. Relative paths are the library's to resolve.
typedef struct {
  const FlutterDesktopPathChar* assets_path;
  const FlutterDesktopPathChar* icu_data_path;
  const FlutterDesktopPathChar* aot_library_path;
  // Never null; an empty name selects the default entrypoint.
  const char* entrypoint_name;
  int32_t entrypoint_argc;
  // Null when the count is 0.
  const char** entrypoint_argv;
  int32_t engine_option_1;
  int32_t engine_option_2;
} FlutterDesktopEngineProperties;

// One incoming message. The response handle answers it at most once.
typedef struct {
  size_t struct_size;
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  const FlutterDesktopMessageResponseHandle* response_handle;
} FlutterDesktopMessage;

typedef void (*FlutterDesktopMessageCallback)(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
    void* user_data);
typedef void (*FlutterDesktopBinaryReply)(const uint8_t* data, size_t data_size,
                                          void* user_data);
typedef void (*FlutterDesktopOnPluginRegistrarDestroyed)(
    FlutterDesktopPluginRegistrarRef registrar);
typedef void (*FlutterDesktopCallback)(void* user_data);

// Pixel buffers and surface descriptors pass through the client unread.
typedef struct FlutterDesktopPixelBuffer FlutterDesktopPixelBuffer;
typedef struct FlutterDesktopGpuSurfaceDescriptor
    FlutterDesktopGpuSurfaceDescriptor;

typedef enum {
  kFlutterDesktopPixelBufferTexture = 0,
  kFlutterDesktopGpuSurfaceTexture = 1,
} FlutterDesktopTextureType;

typedef const FlutterDesktopPixelBuffer* (*FlutterDesktopPixelBufferCallback)(
    size_t width, size_t height, void* user_data);
typedef const FlutterDesktopGpuSurfaceDescriptor* (
    *FlutterDesktopGpuSurfaceCallback)(size_t width, size_t height,
                                       void* user_data);

typedef struct {
  FlutterDesktopPixelBufferCallback callback;
  void* user_data;
} FlutterDesktopPixelBufferTextureConfig;

typedef struct {
  size_t struct_size;
  int32_t surface_type;
  FlutterDesktopGpuSurfaceCallback callback;
  void* user_data;
} FlutterDesktopGpuSurfaceTextureConfig;

typedef struct {
  FlutterDesktopTextureType type;
  union {
    FlutterDesktopPixelBufferTextureConfig pixel_buffer_config;
    FlutterDesktopGpuSurfaceTextureConfig gpu_surface_config;
  };
} FlutterDesktopTextureInfo;

// Engine.
FLUTTER_ENGINE_EXPORT FlutterDesktopEngineRef
FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* properties);
FLUTTER_ENGINE_EXPORT bool FlutterDesktopEngineDestroy(
    FlutterDesktopEngineRef engine);
FLUTTER_ENGINE_EXPORT FlutterDesktopMessengerRef
FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine);
FLUTTER_ENGINE_EXPORT FlutterDesktopPluginRegistrarRef
FlutterDesktopEngineGetPluginRegistrar(FlutterDesktopEngineRef engine,
                                       const char* plugin_name);
FLUTTER_ENGINE_EXPORT void FlutterDesktopEngineReloadSystemFonts(
    FlutterDesktopEngineRef engine);
// Runs `callback` once, after the next frame.
FLUTTER_ENGINE_EXPORT void FlutterDesktopEngineSetNextFrameCallback(
    FlutterDesktopEngineRef engine, FlutterDesktopCallback callback,
    void* user_data);

// View controller: takes over and starts the engine; null on failure.
FLUTTER_ENGINE_EXPORT FlutterDesktopViewControllerRef
FlutterDesktopViewControllerCreate(int32_t width, int32_t height,
                                   FlutterDesktopEngineRef engine);
// Destroys the controller together with its engine.
FLUTTER_ENGINE_EXPORT void FlutterDesktopViewControllerDestroy(
    FlutterDesktopViewControllerRef controller);
FLUTTER_ENGINE_EXPORT FlutterDesktopViewRef
FlutterDesktopViewControllerGetView(FlutterDesktopViewControllerRef controller);
FLUTTER_ENGINE_EXPORT void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef controller);
// True when the engine handled the message; `result` is then set.
FLUTTER_ENGINE_EXPORT bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result);
FLUTTER_ENGINE_EXPORT HWND
FlutterDesktopViewGetHWND(FlutterDesktopViewRef view);

// Process-wide.
FLUTTER_ENGINE_EXPORT UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor);
// Makes the library's output follow rebound standard output and error.
FLUTTER_ENGINE_EXPORT void FlutterDesktopResyncOutputStreams();

// Messenger.
FLUTTER_ENGINE_EXPORT bool FlutterDesktopMessengerSend(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, size_t message_size);
// False when refused; `reply` then never runs.
FLUTTER_ENGINE_EXPORT bool FlutterDesktopMessengerSendWithReply(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, size_t message_size,
    FlutterDesktopBinaryReply reply, void* user_data);
FLUTTER_ENGINE_EXPORT void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_size);
// Replaces the channel's callback; a null callback removes it.
FLUTTER_ENGINE_EXPORT void FlutterDesktopMessengerSetCallback(
    FlutterDesktopMessengerRef messenger, const char* channel,
    FlutterDesktopMessageCallback callback, void* user_data);
// Reference counting keeps the messenger object alive past its engine.
FLUTTER_ENGINE_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger);
FLUTTER_ENGINE_EXPORT void FlutterDesktopMessengerRelease(
    FlutterDesktopMessengerRef messenger);
// A recursive lock; the engine does not shut down while it is held.
FLUTTER_ENGINE_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger);
FLUTTER_ENGINE_EXPORT void FlutterDesktopMessengerUnlock(
    FlutterDesktopMessengerRef messenger);
// False once the engine is gone.
FLUTTER_ENGINE_EXPORT bool FlutterDesktopMessengerIsAvailable(
    FlutterDesktopMessengerRef messenger);

// Plugin registrars.
FLUTTER_ENGINE_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar);
FLUTTER_ENGINE_EXPORT FlutterDesktopTextureRegistrarRef
FlutterDesktopRegistrarGetTextureRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// Null for a registrar without a view.
FLUTTER_ENGINE_EXPORT FlutterDesktopViewRef
FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar);
// `callback` runs when the engine destroys the registrar.
FLUTTER_ENGINE_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback);

// Textures.
FLUTTER_ENGINE_EXPORT int64_t
FlutterDesktopTextureRegistrarRegisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar,
    const FlutterDesktopTextureInfo* info);
FLUTTER_ENGINE_EXPORT bool
FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id);
// `callback` (may be null) runs once when the texture is gone.
FLUTTER_ENGINE_EXPORT void
FlutterDesktopTextureRegistrarUnregisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    FlutterDesktopCallback callback, void* user_data);

}  // extern "C"

// The 64-bit record layouts are shared with a library built elsewhere.
static_assert(sizeof(void*) == 8, "64-bit layouts only");
static_assert(sizeof(FlutterDesktopEngineProperties) == 56);
static_assert(offsetof(FlutterDesktopEngineProperties, entrypoint_name) == 24);
static_assert(offsetof(FlutterDesktopEngineProperties, entrypoint_argc) == 32);
static_assert(offsetof(FlutterDesktopEngineProperties, entrypoint_argv) == 40);
static_assert(offsetof(FlutterDesktopEngineProperties, engine_option_1) == 48);
static_assert(offsetof(FlutterDesktopEngineProperties, engine_option_2) == 52);
static_assert(offsetof(FlutterDesktopMessage, message) == 16);
static_assert(offsetof(FlutterDesktopMessage, message_size) == 24);
static_assert(offsetof(FlutterDesktopMessage, response_handle) == 32);
static_assert(sizeof(FlutterDesktopTextureType) == 4);
static_assert(sizeof(FlutterDesktopTextureInfo) == 40);
static_assert(offsetof(FlutterDesktopTextureInfo, pixel_buffer_config) == 8);
static_assert(sizeof(FlutterDesktopGpuSurfaceTextureConfig) == 32);
static_assert(offsetof(FlutterDesktopGpuSurfaceTextureConfig, surface_type) ==
              8);
static_assert(offsetof(FlutterDesktopGpuSurfaceTextureConfig, callback) == 16);
static_assert(offsetof(FlutterDesktopGpuSurfaceTextureConfig, user_data) == 24);
