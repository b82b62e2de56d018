#pragma once

#include <cstdint>
#include <cstring>

#include "core/datum_status.h"

namespace datumshift {

// Type codes of values read from a grid-definition container.
enum ValueType : std::uint8_t {
    kValueNone = 0,
    kValueFlag = 1,      // also taken by every typed holder when the width matches
    kValueSigned = 2,
    kValueUnsigned = 3,
    kValueFloat = 4,     // IEEE, 4 or 8 bytes
    kValueString = 5,    // UTF-16, zero-terminated
};

// Type code, size in bytes and element count of one value.
struct ValueDescriptor {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
};

// A holder receives a type code, a pointer to bytes and a byte count, checks them and keeps the
// value. The container fills holders through SetRaw; readers take the value out.
class ValueHolder {
public:
    ValueHolder() = default;
    virtual ~ValueHolder() = default;
    ValueHolder(const ValueHolder&) = delete;
    ValueHolder& operator=(const ValueHolder&) = delete;

    // SetRaw with the descriptor's type and size: DATUM_OK when accepted, else VALUE_E_SET_FAILED.
    virtual DatumStatus SetValue(const ValueDescriptor& descriptor, const void* data, bool copy);
    // (GetType(), GetSize(), 1).
    virtual ValueDescriptor GetDescriptor() const;
    virtual const void* GetDataPointer() const;
    // 0 without data; the bytes of the wide string and its terminator for a string stored with
    // size 0; else GetSize().
    virtual std::uint32_t GetByteCount() const;
    virtual std::uint32_t GetType() const = 0;
    virtual const void* GetData() const = 0;
    virtual std::uint32_t GetSize() const = 0;
    // SetRaw of the other holder's value with copying: 0 when accepted, 1 when refused.
    virtual int CopyFrom(const ValueHolder& other);
    virtual bool AssignFrom(const ValueHolder& other) = 0;
    virtual bool SetRaw(std::uint32_t type, const void* data, std::uint32_t size, bool copy) = 0;
};

// How a GenericValue keeps its bytes.
enum class ValueStorage : std::uint8_t { Empty = 0, Shared = 1, Borrowed = 2, Inline = 3 };

// Holds a value of any type and size. Up to 8 bytes are kept inline; a larger value is either
// borrowed (the caller's bytes, which must outlive the use of the holder: grid arrays in an open
// container) or copied into a reference-counted heap block. It never refuses a value.
class GenericValue final : public ValueHolder {
public:
    GenericValue() = default;
    ~GenericValue() override;

    std::uint32_t GetType() const override { return type_; }
    const void* GetData() const override;
    std::uint32_t GetSize() const override { return size_; }
    bool AssignFrom(const ValueHolder& other) override;
    bool SetRaw(std::uint32_t type, const void* data, std::uint32_t size, bool copy) override;

    bool IsValid() const { return valid_; }
    ValueStorage Storage() const { return storage_; }

private:
    struct SharedBlock {
        std::int32_t count;
        unsigned char* bytes;
    };
    void Release();

    bool valid_ = false;
    ValueStorage storage_ = ValueStorage::Empty;
    std::uint8_t type_ = 0;
    std::uint32_t size_ = 0;
    union {
        unsigned char inline_[8];
        const void* borrowed_;
        SharedBlock* shared_;
    } storage_bytes_{};
};

// A typed scalar holder: a valid flag (set at creation) and one value of type T. SetRaw accepts
// the holder's own type code, or the flag code 1, with a size of exactly sizeof(T), and reads the
// value from any alignment; type code 0 is accepted without a value. While not valid the holder
// reports type 0, size 0 and no data.
template <typename T, std::uint8_t TypeCode>
class ScalarValue : public ValueHolder {
public:
    explicit ScalarValue(T initial = T{}) : value_(initial) {}

    std::uint32_t GetType() const override { return valid_ ? TypeCode : std::uint32_t{kValueNone}; }
    const void* GetData() const override { return valid_ ? &value_ : nullptr; }
    std::uint32_t GetSize() const override { return valid_ ? sizeof(T) : 0u; }
    bool SetRaw(std::uint32_t type, const void* data, std::uint32_t size, bool) override {
        if ((type == TypeCode || type == kValueFlag) && size == sizeof(T)) {
            valid_ = true;
            if (data != nullptr) {
                std::memcpy(&value_, data, sizeof value_);
            }
            return true;
        }
        valid_ = false;
        return type == kValueNone;
    }

    bool IsValid() const { return valid_; }
    T Value() const { return value_; }

protected:
    bool valid_ = true;
    T value_;
};

// An 8-byte double (type 4). AssignFrom copies the bytes unchanged from a value of this holder's
// type, or of type 1 or 2, whose size equals this holder's size.
class DoubleValue final : public ScalarValue<double, kValueFloat> {
public:
    using ScalarValue::ScalarValue;
    bool AssignFrom(const ValueHolder& other) override;
};

// An integer holder. AssignFrom converts a 1 or 2 byte value (zero-extended when it is of type 3,
// else sign-extended), a 4 byte value, or the low 32 bits of an 8 byte value, and keeps the result
// in the holder's width; any other size is refused and leaves the holder not valid.
template <typename T, std::uint8_t TypeCode>
class IntegerValue final : public ScalarValue<T, TypeCode> {
public:
    using ScalarValue<T, TypeCode>::ScalarValue;
    bool AssignFrom(const ValueHolder& other) override;
};

// A 32-bit flag: type 1, size 4.
using FlagValue = IntegerValue<std::int32_t, kValueFlag>;
// A signed 32-bit integer: type 2 (or 1), size 4.
using Int32Value = IntegerValue<std::int32_t, kValueSigned>;
// A signed 8-bit integer: type 2 (or 1), size 1; AssignFrom keeps the low byte.
using Int8Value = IntegerValue<std::int8_t, kValueSigned>;

}  // namespace datumshift
