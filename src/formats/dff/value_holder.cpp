/*
 * Moves typed values between holders as a type code, a byte pointer and a size. SetValue and
 * CopyFrom both end in the virtual SetRaw, so each holder class applies its own acceptance rule
 * there, while AssignFrom pulls from another holder through its getters. GenericValue keeps the
 * bytes inline, borrowed or in a counted heap block, and its storage state decides which union
 * member may be read. The scalar holders copy or convert into one fixed-width value and record the
 * outcome in their valid flag.
 */
#include "formats/dff/value_holder.h"

#include <cstring>
#include <new>

namespace datumshift {

namespace {

// Number of UTF-16 code units before the terminating zero, read from any alignment.
std::uint32_t WideLength(const void* data) {
    // The scan has no length limit, so the caller must pass a string that ends in a zero unit.
    // Going through memcpy avoids a misaligned char16_t read.
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t n = 0;
    for (;;) {
        char16_t unit;
        std::memcpy(&unit, p + static_cast<std::size_t>(n) * 2, sizeof unit);
        if (unit == 0) {
            return n;
        }
        ++n;
    }
}

// The integer conversion of the typed integer holders: a 1, 2, 4 or 8 byte value (the low
// 32 bits of an 8-byte one); unsigned values are zero-extended, all others sign-extended.
bool ConvertInteger(const ValueHolder& other, std::int32_t& out) {
    const std::uint32_t n = other.GetByteCount();
    const auto* p = static_cast<const unsigned char*>(other.GetDataPointer());
    if (p == nullptr) {
        return false;
    }
    // Only type 3 widens with zeros: the byte 0xFF gives 255 for type 3 and -1 for any other type.
    const bool isUnsigned = other.GetType() == kValueUnsigned;
    switch (n) {
        case 1: {
            std::uint8_t v;
            std::memcpy(&v, p, 1);
            out = isUnsigned ? static_cast<std::int32_t>(v) : static_cast<std::int8_t>(v);
            return true;
        }
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            out = isUnsigned ? static_cast<std::int32_t>(v) : static_cast<std::int16_t>(v);
            return true;
        }
        case 4: {
            std::memcpy(&out, p, 4);
            return true;
        }
        case 8: {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            // The upper half is dropped without a range check: 0x100000005 gives 5.
            out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// ---- ValueHolder: the operations written once in terms of the per-class ones ----

DatumStatus ValueHolder::SetValue(const ValueDescriptor& descriptor, const void* data, bool copy) {
    return SetRaw(descriptor.type, data, descriptor.size, copy) ? DATUM_OK : VALUE_E_SET_FAILED;
}

ValueDescriptor ValueHolder::GetDescriptor() const { return {GetType(), GetSize(), 1}; }

const void* ValueHolder::GetDataPointer() const { return GetData(); }

std::uint32_t ValueHolder::GetByteCount() const {
    const void* data = GetData();
    if (data == nullptr) {
        return 0;
    }
    if (GetSize() == 0 && GetType() == kValueString) {
        // Size 0 marks a string whose length must be measured; "AB" gives (2 + 1) * 2 = 6 bytes.
        return (WideLength(data) + 1) * 2;
    }
    return GetSize();
}

int ValueHolder::CopyFrom(const ValueHolder& other) {
    // GenericValue::SetRaw releases its storage before it reads the source, so copying a holder
    // onto itself must stop here.
    if (&other == this) {
        return 0;
    }
    // Passes the stored size, not the byte count, so a string of size 0 keeps that marker and is
    // measured again by the receiver.
    return SetRaw(other.GetType(), other.GetData(), other.GetSize(), true) ? 0 : 1;
}

// ---- GenericValue ----

GenericValue::~GenericValue() { Release(); }

void GenericValue::Release() {
    // Only a heap block is owned; borrowed bytes belong to the caller and are just forgotten.
    if (storage_ == ValueStorage::Shared) {
        SharedBlock* block = storage_bytes_.shared_;
        if (--block->count == 0) {
            delete[] block->bytes;
            delete block;
        }
    }
    storage_ = ValueStorage::Empty;
}

const void* GenericValue::GetData() const {
    switch (storage_) {
        case ValueStorage::Shared: return storage_bytes_.shared_->bytes;
        case ValueStorage::Borrowed: return storage_bytes_.borrowed_;
        case ValueStorage::Inline: return storage_bytes_.inline_;
        case ValueStorage::Empty: break;
    }
    return nullptr;
}

bool GenericValue::AssignFrom(const ValueHolder& other) { return CopyFrom(other) == 0; }

bool GenericValue::SetRaw(std::uint32_t type, const void* data, std::uint32_t size, bool copy) {
    Release();
    type_ = static_cast<std::uint8_t>(type);
    size_ = size;
    if (data == nullptr) {
        valid_ = false;
        return true;
    }
    std::uint32_t n = size;
    if (size == 0 && type_ == kValueString) {
        n = (WideLength(data) + 1) * 2;
    }
    // Small values are copied even when copy is false, so they never depend on the caller's
    // memory. A 6-byte string lands here, a 12-byte one does not.
    if (n <= sizeof storage_bytes_.inline_) {
        std::memcpy(storage_bytes_.inline_, data, n);
        storage_ = ValueStorage::Inline;
    } else if (!copy) {
        storage_bytes_.borrowed_ = data;
        storage_ = ValueStorage::Borrowed;
    } else {
        unsigned char* bytes = nullptr;
        SharedBlock* block = nullptr;
        try {
            bytes = new unsigned char[n];
            block = new SharedBlock{1, bytes};
        } catch (const std::bad_alloc&) {
            // Frees the bytes when the second allocation threw; the pointer is still null when the
            // first one did.
            delete[] bytes;
            valid_ = false;
            return true;
        }
        std::memcpy(bytes, data, n);
        storage_bytes_.shared_ = block;
        storage_ = ValueStorage::Shared;
    }
    valid_ = true;
    return true;
}

// ---- typed scalar holders ----

bool DoubleValue::AssignFrom(const ValueHolder& other) {
    if (&other == this) {
        return valid_;
    }
    const ValueDescriptor d = other.GetDescriptor();
    const std::uint32_t ownSize = GetSize();
    const bool typeOk = d.type == GetType() || d.type == kValueFlag || d.type == kValueSigned;
    const void* src = other.GetDataPointer();
    bool accepted = typeOk && d.size == ownSize;
    if (accepted && ownSize != 0) {
        if (src == nullptr) {
            accepted = false;
        } else {
            // The bits are not converted: an 8-byte integer 1 becomes the double with that bit
            // pattern, about 4.9e-324, not 1.0.
            std::memcpy(&value_, src, sizeof value_);
        }
    }
    valid_ = accepted;
    return accepted;
}

template <typename T, std::uint8_t TypeCode>
bool IntegerValue<T, TypeCode>::AssignFrom(const ValueHolder& other) {
    std::int32_t v = 0;
    this->valid_ = ConvertInteger(other, v);
    if (this->valid_) {
        // An 8-bit holder given 300 (0x12C) keeps 0x2C, which is 44. After a refusal the old value
        // stays in place.
        this->value_ = static_cast<T>(v);  // modular: an 8-bit holder keeps the low byte
    }
    return this->valid_;
}

// The template body is visible only here, so each combination used elsewhere needs its own
// instantiation line.
template class IntegerValue<std::int32_t, kValueFlag>;
template class IntegerValue<std::int32_t, kValueSigned>;
template class IntegerValue<std::int8_t, kValueSigned>;

}  // namespace datumshift
