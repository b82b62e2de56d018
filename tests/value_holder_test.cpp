/*
 * Pins down how value holders take in raw bytes described by a type and a size, and what they
 * report afterwards. The generic holder keeps any such value, and the tests follow whether its
 * bytes lie inline, are borrowed from the caller or are owned as a copy. The typed holders accept
 * raw data only in their own width, while assignment from another holder may convert integers. A
 * refused or empty input is checked through the return value together with the state left behind,
 * since being accepted and being valid are separate results.
 */
#include "formats/dff/value_holder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace datumshift {
namespace {

TEST(GenericValueTest, StartsEmptyAndNotValid) {
    GenericValue v;
    EXPECT_FALSE(v.IsValid());
    EXPECT_EQ(v.Storage(), ValueStorage::Empty);
    EXPECT_EQ(v.GetType(), 0u);
    EXPECT_EQ(v.GetSize(), 0u);
    EXPECT_EQ(v.GetData(), nullptr);
    EXPECT_EQ(v.GetByteCount(), 0u);
}

// Eight bytes is the inline limit. Up to there the bytes move into the holder even though no copy
// was asked for; beyond it the holder keeps the caller's pointer, so the caller's buffer must
// outlive its use.
TEST(GenericValueTest, EightBytesAreInlineNineAreBorrowedWithoutCopy) {
    const std::array<unsigned char, 9> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9};
    GenericValue v;
    ASSERT_TRUE(v.SetRaw(kValueFloat, bytes.data(), 8, false));
    EXPECT_TRUE(v.IsValid());
    EXPECT_EQ(v.Storage(), ValueStorage::Inline);
    EXPECT_NE(v.GetData(), bytes.data());
    EXPECT_EQ(std::memcmp(v.GetData(), bytes.data(), 8), 0);

    ASSERT_TRUE(v.SetRaw(kValueFloat, bytes.data(), 9, false));
    EXPECT_EQ(v.Storage(), ValueStorage::Borrowed);
    EXPECT_EQ(v.GetData(), bytes.data());
    EXPECT_EQ(v.GetSize(), 9u);
    EXPECT_EQ(v.GetByteCount(), 9u);
}

TEST(GenericValueTest, CopyingLargeValueOwnsItsBytes) {
    std::array<unsigned char, 16> bytes{};
    bytes.fill(0xAB);
    GenericValue v;
    ASSERT_TRUE(v.SetRaw(kValueUnsigned, bytes.data(), 16, true));
    EXPECT_EQ(v.Storage(), ValueStorage::Shared);
    EXPECT_NE(v.GetData(), bytes.data());
    // Overwriting the source shows that the holder no longer depends on it: its last byte must
    // still be 0xAB.
    bytes.fill(0);
    EXPECT_EQ(static_cast<const unsigned char*>(v.GetData())[15], 0xAB);

    // Replacing the value releases the copy (checked by the leak sanitizer).
    ASSERT_TRUE(v.SetRaw(kValueSigned, bytes.data(), 4, true));
    EXPECT_EQ(v.Storage(), ValueStorage::Inline);
}

// The declared type and size are still recorded, so a size of 48 does not mean that there are
// bytes to read; the byte count of 0 and IsValid tell that.
TEST(GenericValueTest, NullDataLeavesItNotValidButAccepted) {
    GenericValue v;
    EXPECT_TRUE(v.SetRaw(kValueFloat, nullptr, 48, false));
    EXPECT_FALSE(v.IsValid());
    EXPECT_EQ(v.Storage(), ValueStorage::Empty);
    EXPECT_EQ(v.GetType(), kValueFloat);
    EXPECT_EQ(v.GetSize(), 48u);
    EXPECT_EQ(v.GetByteCount(), 0u);
}

TEST(GenericValueTest, StringWithSizeZeroCountsItsTerminator) {
    const char16_t text[] = u"ab";
    GenericValue v;
    ASSERT_TRUE(v.SetRaw(kValueString, text, 0, false));
    EXPECT_EQ(v.GetSize(), 0u);
    // Two characters and the terminator make three units of two bytes each. The declared size
    // stays 0, so only the byte count gives the real length.
    EXPECT_EQ(v.GetByteCount(), 6u);

    const char16_t longer[] = u"abcdefgh";  // 18 bytes with the terminator: borrowed
    ASSERT_TRUE(v.SetRaw(kValueString, longer, 0, false));
    EXPECT_EQ(v.Storage(), ValueStorage::Borrowed);
    EXPECT_EQ(v.GetByteCount(), 18u);
}

TEST(GenericValueTest, CopyFromAndAssignFromTakeACopy) {
    const std::array<unsigned char, 12> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    GenericValue source;
    // Twelve bytes without a copy are borrowed here, so the Shared storage below comes from
    // CopyFrom itself and not from the source's way of storing.
    source.SetRaw(kValueFloat, bytes.data(), 12, false);
    GenericValue copy;
    EXPECT_EQ(copy.CopyFrom(source), 0);
    EXPECT_EQ(copy.Storage(), ValueStorage::Shared);
    EXPECT_EQ(std::memcmp(copy.GetData(), bytes.data(), 12), 0);
    GenericValue other;
    EXPECT_TRUE(other.AssignFrom(copy));
    EXPECT_EQ(other.GetDescriptor().size, 12u);
    EXPECT_EQ(other.GetDescriptor().count, 1u);
    // Copying from itself keeps the value.
    EXPECT_EQ(other.CopyFrom(other), 0);
    EXPECT_EQ(std::memcmp(other.GetData(), bytes.data(), 12), 0);
}

TEST(TypedValueTest, SetRawAcceptsOnlyTheirOwnWidth) {
    const double d = 2.5;
    const std::int32_t i = -7;
    const std::int8_t b = -3;
    struct Case {
        ValueHolder* holder;
        std::uint32_t type;
        const void* data;
        std::uint32_t size;
        bool accepted;
    };
    DoubleValue dv;
    FlagValue fv;
    Int32Value iv;
    Int8Value bv;
    // Each typed holder takes its own type or kValueFlag, and both only at its exact width.
    // Signedness matters too: the 32-bit holder refuses kValueUnsigned although the size fits.
    const Case cases[] = {
        {&dv, kValueFloat, &d, 8, true},    {&dv, kValueFlag, &d, 8, true},
        {&dv, kValueFloat, &d, 4, false},   {&dv, kValueSigned, &d, 8, false},
        {&fv, kValueFlag, &i, 4, true},     {&fv, kValueSigned, &i, 4, false},
        {&iv, kValueSigned, &i, 4, true},   {&iv, kValueFlag, &i, 4, true},
        {&iv, kValueUnsigned, &i, 4, false}, {&iv, kValueSigned, &i, 8, false},
        {&bv, kValueSigned, &b, 1, true},   {&bv, kValueFlag, &b, 1, true},
        {&bv, kValueSigned, &b, 4, false},
    };
    // Rows reuse the holders, so their order matters: a refused row that follows an accepted one
    // also shows that refusal drops the earlier value, as GetData must then be null. SetRaw and
    // SetValue must agree on every row.
    for (const Case& c : cases) {
        EXPECT_EQ(c.holder->SetRaw(c.type, c.data, c.size, false), c.accepted)
            << "type " << c.type << " size " << c.size;
        EXPECT_EQ(c.holder->SetValue({c.type, c.size, 1}, c.data, false),
                  c.accepted ? DATUM_OK : VALUE_E_SET_FAILED);
        EXPECT_EQ(c.holder->GetData() != nullptr, c.accepted);
    }
}

// The refused type and size are not kept, unlike in a generic holder given null data.
TEST(TypedValueTest, RefusedDoubleReportsNoTypeAndSize) {
    const double d = 1.0;
    DoubleValue v;
    EXPECT_FALSE(v.SetRaw(kValueFloat, &d, 4, false));
    EXPECT_FALSE(v.IsValid());
    EXPECT_EQ(v.GetType(), 0u);
    EXPECT_EQ(v.GetSize(), 0u);
    EXPECT_EQ(v.GetByteCount(), 0u);
}

TEST(TypedValueTest, TypeNoneIsAcceptedButLeavesTheHolderNotValid) {
    Int32Value v(42);
    EXPECT_TRUE(v.SetRaw(kValueNone, nullptr, 0, false));
    EXPECT_FALSE(v.IsValid());
    // The old number stays readable after the holder stops being valid, so Value alone cannot tell
    // whether a value is set.
    EXPECT_EQ(v.Value(), 42);
}

TEST(TypedValueTest, ValuesAreReadFromAnyAlignment) {
    unsigned char buffer[16] = {};
    const double d = -1234.5678;
    // An offset of 3 normally puts the double off its natural boundary, so the holder has to copy
    // the bytes rather than read through a double pointer.
    std::memcpy(buffer + 3, &d, 8);
    DoubleValue v;
    ASSERT_TRUE(v.SetRaw(kValueFloat, buffer + 3, 8, false));
    EXPECT_EQ(v.Value(), d);
}

// The source's type decides how a narrow integer is widened: the same bytes FF FF become 65535
// when unsigned and -1 when signed.
TEST(TypedValueTest, IntegerConversionExtendsBySignedness) {
    const unsigned char ffff[2] = {0xFF, 0xFF};
    GenericValue unsigned16;
    unsigned16.SetRaw(kValueUnsigned, ffff, 2, false);
    GenericValue signed16;
    signed16.SetRaw(kValueSigned, ffff, 2, false);

    Int32Value i;
    ASSERT_TRUE(i.AssignFrom(unsigned16));
    EXPECT_EQ(i.Value(), 65535);
    ASSERT_TRUE(i.AssignFrom(signed16));
    EXPECT_EQ(i.Value(), -1);

    // Narrowing keeps the low byte and does not refuse a value out of range: 0x1234 becomes 0x34,
    // which is 52.
    const std::int32_t v1234 = 0x1234;
    GenericValue four;
    four.SetRaw(kValueSigned, &v1234, 4, false);
    Int8Value b;
    ASSERT_TRUE(b.AssignFrom(four));
    EXPECT_EQ(b.Value(), 0x34);

    // Only the low 32 bits, 0x80000001, survive, and they read as the negative number -2147483647.
    const std::uint64_t wide = 0x1122334480000001ull;
    GenericValue eight;
    eight.SetRaw(kValueSigned, &wide, 8, false);
    FlagValue f;
    ASSERT_TRUE(f.AssignFrom(eight));
    EXPECT_EQ(f.Value(), static_cast<std::int32_t>(0x80000001u));

    // Three bytes, or no value at all, are refused and make the holder not valid.
    const unsigned char three[3] = {1, 2, 3};
    GenericValue odd;
    odd.SetRaw(kValueSigned, three, 3, false);
    // The holder had -1 from the earlier assignment, so this also shows that a failed one
    // invalidates it.
    EXPECT_FALSE(i.AssignFrom(odd));
    EXPECT_FALSE(i.IsValid());
    EXPECT_FALSE(b.AssignFrom(GenericValue()));
}

TEST(TypedValueTest, DoubleAssignFromCopiesMatchingBytes) {
    const double d = 6378137.0;
    GenericValue g;
    g.SetRaw(kValueFloat, &d, 8, false);
    DoubleValue v;
    ASSERT_TRUE(v.AssignFrom(g));
    EXPECT_EQ(v.Value(), d);
    // CopyFrom reports success as 0 and failure as 1, the reverse of the true and false of
    // AssignFrom.
    EXPECT_EQ(v.CopyFrom(g), 0);

    // Unlike integers, floating-point values are not converted between widths: the four-byte 1.0
    // is refused although a double could hold it exactly.
    const float f = 1.0f;
    GenericValue narrow;
    narrow.SetRaw(kValueFloat, &f, 4, false);
    EXPECT_FALSE(v.AssignFrom(narrow));
    EXPECT_EQ(v.CopyFrom(narrow), 1);
}

}  // namespace
}  // namespace datumshift
