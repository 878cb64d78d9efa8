// The dynamically typed value carried on platform channels: fourteen kinds in
// a fixed order, a strict weak ordering for map keys, and CustomValue for
// native objects that a codec extension knows how to put on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

// The failure texts travel to the application side (the bridge answers with
// an exception's text), so they must not depend on the standard library's
// own wording.
class BadVariantAccess : public std::bad_variant_access {
 public:
  const char* what() const noexcept override { return "bad variant access"; }
};

class BadAnyCast : public std::bad_cast {
 public:
  const char* what() const noexcept override { return "Bad any_cast"; }
};

// One object of any copyable type, matched by exact type identity.
class CustomValue {
 public:
  CustomValue() = default;

  template <typename T, typename = std::enable_if_t<
                            !std::is_same_v<std::decay_t<T>, CustomValue>>>
  explicit CustomValue(T&& object)
      : holder_(std::make_unique<Holder<std::decay_t<T>>>(
            std::forward<T>(object))) {}

  CustomValue(const CustomValue& other)
      : holder_(other.holder_ ? other.holder_->Clone() : nullptr) {}
  CustomValue(CustomValue&& other) noexcept = default;
  CustomValue& operator=(const CustomValue& other) {
    if (this != &other) {
      holder_ = other.holder_ ? other.holder_->Clone() : nullptr;
    }
    return *this;
  }
  CustomValue& operator=(CustomValue&& other) noexcept = default;

  // Makes a T in place of whatever was held, and returns it.
  template <typename T, typename... Args>
  T& Emplace(Args&&... args) {
    auto holder = std::make_unique<Holder<T>>(std::forward<Args>(args)...);
    T& object = holder->object;
    holder_ = std::move(holder);
    return object;
  }

  bool HasValue() const { return holder_ != nullptr; }

  // The held object's type; an empty value reports void, which no object has.
  const std::type_info& Type() const {
    return holder_ ? holder_->Type() : typeid(void);
  }

  template <typename T>
  bool Holds() const {
    return Type() == typeid(T);
  }

  // Null when the value is empty or holds another type.
  template <typename T>
  const T* Extract() const {
    return Holds<T>() ? &static_cast<const Holder<T>*>(holder_.get())->object
                      : nullptr;
  }

  // Throws BadAnyCast when the value is empty or holds another type.
  template <typename T>
  const T& ExtractRef() const {
    if (const T* object = Extract<T>()) {
      return *object;
    }
    throw BadAnyCast();
  }
  // The held object itself, for an owner that takes it out.
  template <typename T>
  T& ExtractRef() {
    return const_cast<T&>(std::as_const(*this).ExtractRef<T>());
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual std::unique_ptr<HolderBase> Clone() const = 0;
    virtual const std::type_info& Type() const = 0;
  };
  template <typename T>
  struct Holder final : HolderBase {
    template <typename... Args>
    explicit Holder(Args&&... args) : object(std::forward<Args>(args)...) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    std::unique_ptr<HolderBase> Clone() const override {
      return std::make_unique<Holder>(object);
    }
    const std::type_info& Type() const override { return typeid(T); }
    T object;
  };

  std::unique_ptr<HolderBase> holder_;
};

class EncodableValue;

using ValueList = std::vector<EncodableValue>;
using ValueMap = std::map<EncodableValue, EncodableValue>;

// Positions are fixed: the codec's type table and the value ordering are
// defined on them.
enum class ValueKind : std::size_t {
  Null = 0,
  Bool = 1,
  Int32 = 2,
  Int64 = 3,
  Float64 = 4,
  String = 5,
  ByteList = 6,
  Int32List = 7,
  Int64List = 8,
  Float64List = 9,
  List = 10,
  Map = 11,
  Custom = 12,
  Float32List = 13,
};

class EncodableValue {
 public:
  using Storage =
      std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                   std::vector<uint8_t>, std::vector<int32_t>,
                   std::vector<int64_t>, std::vector<double>, ValueList,
                   ValueMap, CustomValue, std::vector<float>>;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool value) : storage_(value) {}
  EncodableValue(int32_t value) : storage_(value) {}
  EncodableValue(int64_t value) : storage_(value) {}
  EncodableValue(double value) : storage_(value) {}
  // A string literal is a String, never a Bool.
  EncodableValue(const char* value) : storage_(std::string(value)) {}
  EncodableValue(std::string value) : storage_(std::move(value)) {}
  EncodableValue(std::vector<uint8_t> value) : storage_(std::move(value)) {}
  EncodableValue(std::vector<int32_t> value) : storage_(std::move(value)) {}
  EncodableValue(std::vector<int64_t> value) : storage_(std::move(value)) {}
  EncodableValue(std::vector<double> value) : storage_(std::move(value)) {}
  EncodableValue(ValueList value) : storage_(std::move(value)) {}
  EncodableValue(ValueMap value) : storage_(std::move(value)) {}
  EncodableValue(CustomValue value) : storage_(std::move(value)) {}
  EncodableValue(std::vector<float> value) : storage_(std::move(value)) {}

  ValueKind Kind() const { return static_cast<ValueKind>(storage_.index()); }
  bool IsNull() const { return Kind() == ValueKind::Null; }

  // Throws BadVariantAccess when another kind is held.
  template <typename T>
  const T& Get() const {
    if (const T* value = std::get_if<T>(&storage_)) {
      return *value;
    }
    throw BadVariantAccess();
  }
  template <typename T>
  T& Get() {
    if (T* value = std::get_if<T>(&storage_)) {
      return *value;
    }
    throw BadVariantAccess();
  }

  // Null when another kind is held.
  template <typename T>
  const T* TryGet() const {
    return std::get_if<T>(&storage_);
  }

  const Storage& storage() const { return storage_; }

  friend int Compare(const EncodableValue& a, const EncodableValue& b);

 private:
  Storage storage_;
};

// Three-way comparison: negative when a orders before b, positive when after,
// 0 when equivalent. Kind position first, then content. Custom values compare
// by the address of their holders, so two distinct holders are never the same
// key. One pass over the two values: the cost is linear in the smaller of
// them, however deeply they nest.
int Compare(const EncodableValue& a, const EncodableValue& b);

// The map key ordering.
inline bool operator<(const EncodableValue& a, const EncodableValue& b) {
  return Compare(a, b) < 0;
}

}  // namespace flutter
