// Lets a plugin hand the engine external textures: pixel buffers or GPU
// surfaces produced on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "embedding/engine_c_api.h"

namespace flutter {

class PixelBufferSource {
 public:
  using Callback = std::function<const FlutterDesktopPixelBuffer*(
      size_t width, size_t height)>;
  explicit PixelBufferSource(Callback callback)
      : callback_(std::move(callback)) {}
  const Callback& callback() const { return callback_; }

 private:
  Callback callback_;
};

class GpuSurfaceSource {
 public:
  using Callback = std::function<const FlutterDesktopGpuSurfaceDescriptor*(
      size_t width, size_t height)>;
  GpuSurfaceSource(int32_t surface_type, Callback callback)
      : surface_type_(surface_type), callback_(std::move(callback)) {}
  int32_t surface_type() const { return surface_type_; }
  const Callback& callback() const { return callback_; }

 private:
  int32_t surface_type_;
  Callback callback_;
};

// The engine library keeps this object's address: it must stay alive and
// unmoved until the texture has been unregistered.
using TextureSource = std::variant<PixelBufferSource, GpuSurfaceSource>;

class TextureRegistrar {
 public:
  virtual ~TextureRegistrar() = default;
  // The texture id, or -1 for a missing or unknown source.
  virtual int64_t RegisterTexture(TextureSource* source) = 0;
  virtual bool MarkTextureFrameAvailable(int64_t texture_id) = 0;
  // Returns true whatever the id.
  virtual bool UnregisterTexture(int64_t texture_id) = 0;
  // `done` (may be empty) runs once when the engine has let go.
  virtual void UnregisterTexture(int64_t texture_id,
                                 std::function<void()> done) = 0;
};

class TextureRegistrarImpl : public TextureRegistrar {
 public:
  // The handle is borrowed.
  explicit TextureRegistrarImpl(
      FlutterDesktopTextureRegistrarRef texture_registrar)
      : texture_registrar_(texture_registrar) {}

  int64_t RegisterTexture(TextureSource* source) override;
  bool MarkTextureFrameAvailable(int64_t texture_id) override;
  bool UnregisterTexture(int64_t texture_id) override;
  void UnregisterTexture(int64_t texture_id,
                         std::function<void()> done) override;

  // The C callbacks handed to the engine library.
  static const FlutterDesktopPixelBuffer* ForwardPixelBufferRequest(
      size_t width, size_t height, void* user_data);
  static const FlutterDesktopGpuSurfaceDescriptor* ForwardSurfaceRequest(
      size_t width, size_t height, void* user_data);
  static void ForwardUnregisterDone(void* user_data);

 private:
  FlutterDesktopTextureRegistrarRef texture_registrar_;
};

}  // namespace flutter
