/*
 * Tests TextureRegistrarImpl against a headless engine: a null source is refused, each source kind
 * is handed over as a record whose bytes are checked at fixed offsets, frame availability and
 * unregistration pass on what the engine returns or receives, and exceptions thrown by plugin
 * callbacks end as lines on standard error instead of leaving the C callbacks. The fixture builds
 * the engine and the registrar in SetUp and takes them down in reverse order in TearDown.
 */
#include "embedding/texture_registrar.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/testing/stderr_capture.h"
#include "engine_standin/standin_testing.h"

namespace flutter {
namespace {

using vellmaris::testing::StderrCapture;

// Copies the whole record into bytes and then the requested bytes into a T, so a field is read by
// offset alone, with no cast of the record's address and no alignment needed at that offset.
template <typename T>
T FieldAt(const FlutterDesktopTextureInfo& info, size_t offset) {
  uint8_t bytes[sizeof(info)];
  std::memcpy(bytes, &info, sizeof(info));
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

class TextureRegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Transcript lines written during the test are discarded.
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    engine_ = flutter_standin::CreateHeadlessEngine({});
    handle_ = FlutterDesktopRegistrarGetTextureRegistrar(
        FlutterDesktopEngineGetPluginRegistrar(engine_, "Textures"));
    // The wrapper only borrows handle_, which comes from engine_.
    registrar_ = std::make_unique<TextureRegistrarImpl>(handle_);
  }
  void TearDown() override {
    // The registrar goes first, while the engine its handle came from still exists.
    registrar_.reset();
    FlutterDesktopEngineDestroy(engine_);
    // Cleared only after the engine is destroyed, so anything written during destruction still
    // reaches the discarding sink.
    flutter_standin::SetTranscriptSink(nullptr);
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopTextureRegistrarRef handle_ = nullptr;
  std::unique_ptr<TextureRegistrarImpl> registrar_;
};

TEST_F(TextureRegistrarTest, MissingSourceIsRefused) {
  StderrCapture capture;
  // A null pointer takes the same refusal path and message as an unknown source kind.
  EXPECT_EQ(registrar_->RegisterTexture(nullptr), -1);
  EXPECT_EQ(capture.Take(),
            "Attempting to register unknown texture variant.\n");
}

TEST_F(TextureRegistrarTest, PixelBufferRecordLayout) {
  const auto* const kBuffer =
      reinterpret_cast<const FlutterDesktopPixelBuffer*>(0x1234);
  size_t asked_width = 0;
  TextureSource source(
      PixelBufferSource([&asked_width, kBuffer](size_t width, size_t height) {
        asked_width = width;
        return kBuffer;
      }));
  const int64_t id = registrar_->RegisterTexture(&source);
  const auto info = flutter_standin::RegisteredTexture(handle_, id);
  ASSERT_TRUE(info.has_value());

  // Kind 0 marks a pixel-buffer record; the surface test expects 1 at the same offset.
  EXPECT_EQ(FieldAt<int32_t>(*info, 0), 0);
  // The user data is the TextureSource's own address, which is why the source must stay where it
  // is until unregistered.
  EXPECT_EQ(FieldAt<void*>(*info, 16), &source);
  EXPECT_EQ(FieldAt<void*>(*info, 24), nullptr);
  EXPECT_EQ(FieldAt<void*>(*info, 32), nullptr);
  // The callback at offset 8 reaches the source.
  const auto callback = FieldAt<FlutterDesktopPixelBufferCallback>(*info, 8);
  // Passing the source as user data, as the engine would, reaches the plugin's lambda with the
  // requested size: width 64 comes back out.
  EXPECT_EQ(callback(64, 32, &source), kBuffer);
  EXPECT_EQ(asked_width, 64u);
}

TEST_F(TextureRegistrarTest, GpuSurfaceRecordLayout) {
  const auto* const kSurface =
      reinterpret_cast<const FlutterDesktopGpuSurfaceDescriptor*>(0x5678);
  TextureSource source(
      GpuSurfaceSource(3, [kSurface](size_t, size_t) { return kSurface; }));
  const int64_t id = registrar_->RegisterTexture(&source);
  const auto info = flutter_standin::RegisteredTexture(handle_, id);
  ASSERT_TRUE(info.has_value());

  EXPECT_EQ(FieldAt<int32_t>(*info, 0), 1);
  EXPECT_EQ(FieldAt<uint64_t>(*info, 8), 32u);
  // The surface type given to GpuSurfaceSource, 3, is copied into the record.
  EXPECT_EQ(FieldAt<int32_t>(*info, 16), 3);
  // Unlike the pixel-buffer record, the source address here comes after the callback.
  EXPECT_EQ(FieldAt<void*>(*info, 32), &source);
  const auto callback = FieldAt<FlutterDesktopGpuSurfaceCallback>(*info, 24);
  EXPECT_EQ(callback(1, 1, &source), kSurface);
}

TEST_F(TextureRegistrarTest, FrameAvailabilityIsTheEnginesAnswer) {
  TextureSource source(
      PixelBufferSource([](size_t, size_t) -> const FlutterDesktopPixelBuffer* {
        return nullptr;
      }));
  const int64_t id = registrar_->RegisterTexture(&source);
  EXPECT_TRUE(registrar_->MarkTextureFrameAvailable(id));
  // An id 100 past the only registered one is unknown to the engine, and its false is returned
  // unchanged.
  EXPECT_FALSE(registrar_->MarkTextureFrameAvailable(id + 100));
}

TEST_F(TextureRegistrarTest, UnregisterWithoutCallableSendsNulls) {
  // With no completion, null goes to the engine as both the callback and its user data.
  EXPECT_TRUE(registrar_->UnregisterTexture(12345));
  const auto call = flutter_standin::LastUnregisterCall();
  EXPECT_EQ(call.callback, nullptr);
  EXPECT_EQ(call.user_data, nullptr);
}

TEST_F(TextureRegistrarTest, UnregisterCompletionRunsOnceAndIsFreed) {
  // token is shared with the completion lambda; a count back at 1 means every copy of the
  // completion, including any held for the engine, has been destroyed. runs equal to 1 right after
  // the call shows the completion ran before UnregisterTexture returned.
  auto token = std::make_shared<int>(0);
  int runs = 0;
  registrar_->UnregisterTexture(1, [token, &runs] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(token.use_count(), 1) << "the completion holder was not freed";
}

// Nothing may escape into the engine library, and nothing is swallowed in
// silence: the messenger's callbacks report the same way.
TEST_F(TextureRegistrarTest, CallbackExceptionsAreReported) {
  TextureSource pixels(
      PixelBufferSource([](size_t, size_t) -> const FlutterDesktopPixelBuffer* {
        throw std::runtime_error("no pixels");
      }));
  TextureSource surface(GpuSurfaceSource(
      0, [](size_t, size_t) -> const FlutterDesktopGpuSurfaceDescriptor* {
        throw 7;
      }));
  StderrCapture capture;
  // Each forwarder is called directly with its source as user data, and both return null after
  // reporting; a std::exception is reported with its what() text, while the thrown int has no text
  // and gets the bare line.
  EXPECT_EQ(TextureRegistrarImpl::ForwardPixelBufferRequest(1, 1, &pixels),
            nullptr);
  EXPECT_EQ(TextureRegistrarImpl::ForwardSurfaceRequest(1, 1, &surface),
            nullptr);
  registrar_->UnregisterTexture(1,
                                [] { throw std::runtime_error("not done"); });
  EXPECT_EQ(capture.Take(),
            "Texture callback failed: no pixels\n"
            "Texture callback failed.\n"
            "Texture unregistration callback failed: not done\n");
}

}  // namespace
}  // namespace flutter
