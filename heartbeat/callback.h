// The unit of work the request scheduler runs.
#pragma once

#include <functional>
#include <utility>

namespace firebase::callback {

class Callback {
 public:
  virtual ~Callback() = default;
  virtual void Invoke() = 0;
};

class CallbackStdFunction final : public Callback {
 public:
  explicit CallbackStdFunction(std::function<void()> function)
      : function_(std::move(function)) {}
  void Invoke() override {
    if (function_) {
      function_();
    }
  }

 private:
  std::function<void()> function_;
};

}  // namespace firebase::callback
