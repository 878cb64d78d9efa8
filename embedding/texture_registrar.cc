/*
 * Registers external textures with the engine library and passes the TextureSource variant itself
 * as user data, so the static forwarders can reach the source's callback. An unregistration
 * completion is wrapped in a heap holder that the completion callback frees. Each callback from
 * the library runs its work through GuardCallback, so a throw becomes one line on standard error
 * and, for the texture requests, a null result.
 */
#include "embedding/texture_registrar.h"

#include <cstdio>
#include <memory>

#include "base/whole_line.h"
#include "embedding/internal/callback_guard.h"

namespace flutter {

int64_t TextureRegistrarImpl::RegisterTexture(TextureSource* source) {
  // A null source, or one left valueless by an exception, gets -1 and makes no library call.
  if (source == nullptr || source->valueless_by_exception()) {
    vellmaris::WriteWholeLine(
        stderr, "Attempting to register unknown texture variant.");
    return -1;
  }
  // Zeroed first, so the fields of the config not in use stay zero.
  FlutterDesktopTextureInfo info = {};
  if (std::holds_alternative<PixelBufferSource>(*source)) {
    info.type = kFlutterDesktopPixelBufferTexture;
    info.pixel_buffer_config.callback = ForwardPixelBufferRequest;
    // The library keeps this pointer, so the source must stay alive and at the same address until
    // the texture is unregistered.
    info.pixel_buffer_config.user_data = source;
  } else {
    info.type = kFlutterDesktopGpuSurfaceTexture;
    // Only the GPU surface config carries a struct size.
    info.gpu_surface_config.struct_size =
        sizeof(FlutterDesktopGpuSurfaceTextureConfig);
    info.gpu_surface_config.surface_type =
        std::get<GpuSurfaceSource>(*source).surface_type();
    info.gpu_surface_config.callback = ForwardSurfaceRequest;
    info.gpu_surface_config.user_data = source;
  }
  return FlutterDesktopTextureRegistrarRegisterExternalTexture(
      texture_registrar_, &info);
}

bool TextureRegistrarImpl::MarkTextureFrameAvailable(int64_t texture_id) {
  return FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      texture_registrar_, texture_id);
}

bool TextureRegistrarImpl::UnregisterTexture(int64_t texture_id) {
  // Always reports true; the library call's outcome is not returned.
  UnregisterTexture(texture_id, nullptr);
  return true;
}

void TextureRegistrarImpl::UnregisterTexture(int64_t texture_id,
                                             std::function<void()> done) {
  // Without a completion, no holder is made and the library gets a null callback and null data.
  if (!done) {
    FlutterDesktopTextureRegistrarUnregisterExternalTexture(
        texture_registrar_, texture_id, nullptr, nullptr);
    return;
  }
  // ForwardUnregisterDone frees the holder after its one use.
  auto holder = std::make_unique<std::function<void()>>(std::move(done));
  FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      texture_registrar_, texture_id, ForwardUnregisterDone, holder.release());
}

const FlutterDesktopPixelBuffer*
TextureRegistrarImpl::ForwardPixelBufferRequest(size_t width, size_t height,
                                                void* user_data) {
  // Stays null if the source's callback throws.
  const FlutterDesktopPixelBuffer* buffer = nullptr;
  internal::GuardCallback("Texture callback", [&] {
    const auto& source =
        std::get<PixelBufferSource>(*static_cast<TextureSource*>(user_data));
    buffer = source.callback()(width, height);
  });
  return buffer;
}

const FlutterDesktopGpuSurfaceDescriptor*
TextureRegistrarImpl::ForwardSurfaceRequest(size_t width, size_t height,
                                            void* user_data) {
  const FlutterDesktopGpuSurfaceDescriptor* descriptor = nullptr;
  internal::GuardCallback("Texture callback", [&] {
    const auto& source =
        std::get<GpuSurfaceSource>(*static_cast<TextureSource*>(user_data));
    descriptor = source.callback()(width, height);
  });
  return descriptor;
}

void TextureRegistrarImpl::ForwardUnregisterDone(void* user_data) {
  std::unique_ptr<std::function<void()>> holder(
      static_cast<std::function<void()>*>(user_data));
  // The holder frees the function when this returns, even if the function threw.
  internal::GuardCallback("Texture unregistration callback",
                          [&] { (*holder)(); });
}

}  // namespace flutter
