// The datum interface's base behaviour and the registry.
#include <gtest/gtest.h>

#include <string>

#include "core/datum_registry.h"
#include "core/datum_status.h"
#include "core/local_datum.h"

namespace datumshift {
namespace {

// A datum that overrides nothing.
class PlainDatum : public LocalDatum {
public:
    explicit PlainDatum(std::u16string name) : LocalDatum(std::move(name)) {}
    // Gives the tests a public way to run Initialize, passing the name pointer on unchanged, null
    // included.
    DatumStatus CallInitialize(const char16_t* n) { return Initialize(n); }
};

// Counts its destruction so a test can see that the registry never destroys a datum.
class CountedDatum : public LocalDatum {
public:
    CountedDatum(std::u16string name, int* destroyed) : LocalDatum(std::move(name)), destroyed_(destroyed) {}
    ~CountedDatum() override { ++*destroyed_; }

private:
    // Not owned; the destructor writes through it, so the counter must be declared before the
    // datum and outlive it.
    int* destroyed_;
};

TEST(LocalDatumBase, DefaultsOfEveryOperation) {
    PlainDatum d(u"Plain Datum");
    // Before Initialize runs the status is DATUM_S_FALSE, which counts as success yet not as
    // usable.
    EXPECT_EQ(d.GetStatus(), DATUM_S_FALSE);
    EXPECT_EQ(d.CallInitialize(nullptr), DATUM_OK);
    // The directions are cast from plain integers, with -1 among them, to show that the base
    // refuses whatever value it is given and leaves the coordinates as they were.
    for (int dir : {0, 1, 2, 3, 4, -1}) {
        double a = 1.0, b = 2.0, c = 3.0;
        EXPECT_FALSE(d.Transform(a, b, c, static_cast<TransformDirection>(dir), u""));
        EXPECT_EQ(a, 1.0);
        EXPECT_EQ(b, 2.0);
        EXPECT_EQ(c, 3.0);
    }
    // The strings start with placeholder text, so the checks below prove that GetNames overwrites
    // all three.
    std::u16string s = u"x", t = u"y", l = u"z";
    EXPECT_TRUE(d.GetNames(s, t, l));
    EXPECT_EQ(s, u"WGS84");
    EXPECT_EQ(t, u"Plain Datum");
    EXPECT_EQ(l, u"WGS84");
    EXPECT_TRUE(d.SetSourceName(u"anything"));
    double v[4] = {7, 7, 7, 7};
    EXPECT_FALSE(d.GetEllipsoids(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(v[0], 7.0);
    EXPECT_TRUE(d.GetDataFile().empty());
    // Setting a file reports success, but the base keeps nothing: the path still reads back empty.
    EXPECT_EQ(d.SetDataFile(u"/some/where.gsb"), DATUM_OK);
    EXPECT_TRUE(d.GetDataFile().empty());
}

TEST(DatumStatusNames, KnownAndUnknownCodes) {
    EXPECT_STREQ(StatusName(DATUM_E_DATA_MISSING), "DATUM_E_DATA_MISSING");
    EXPECT_STREQ(StatusName(DATUM_W_NO_GLOBAL_FRAME), "DATUM_W_NO_GLOBAL_FRAME");
    // An unknown code yields a null pointer, not a placeholder text, so a caller has to test the
    // result before printing it.
    EXPECT_EQ(StatusName(12345), nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(DATUM_E_NO_DATA_SECTION), 0x80040102u);
    EXPECT_TRUE(SucceededStatus(DATUM_S_FALSE));
    EXPECT_TRUE(SucceededStatus(DATUM_W_NO_GLOBAL_FRAME));
    EXPECT_FALSE(SucceededStatus(DATUM_E_DATA_MISSING));
    EXPECT_FALSE(IsUsableStatus(DATUM_S_FALSE));
}

TEST(DatumRegistry, UpperCasedKeysFirstRegistrationWins) {
    // Declared outside the inner block, so the registry outlives both datums. It still holds a
    // pointer to `first` when its own destructor runs, which therefore must not touch the datum.
    DatumRegistry registry;
    int destroyed = 0;
    {
        CountedDatum first(u"Mixed Case(1)", &destroyed);
        // Both spellings upper-case to MIXED CASE(1), so this one collides with the first and is
        // turned away.
        CountedDatum second(u"MIXED case(1)", &destroyed);
        EXPECT_TRUE(registry.Register(&first));
        EXPECT_FALSE(registry.Register(&second));
        EXPECT_EQ(registry.Size(), 1u);
        EXPECT_EQ(registry.Find(u"MIXED CASE(1)"), &first);
        EXPECT_EQ(registry.Find(u"Mixed Case(1)"), nullptr) << "keys are looked up as given";
        EXPECT_EQ(registry.FindByName(u"mixed case(1)"), &first);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(DatumRegistry, EmptyRegistryFindsNothing) {
    DatumRegistry registry;
    EXPECT_EQ(registry.Find(u"ANY"), nullptr);
    EXPECT_EQ(registry.Find(u""), nullptr);
    EXPECT_FALSE(registry.Register(nullptr));
}

TEST(DatumRegistry, EntriesReleasedWithoutDestroyingDatums) {
    int destroyed = 0;
    CountedDatum d(u"Outlives", &destroyed);
    {
        DatumRegistry registry;
        ASSERT_TRUE(registry.Register(&d));
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(DatumRegistry, LongNamesAreFoundToo) {
    DatumRegistry registry;
    // Parentheses matter here: with braces the string would hold two characters, 1000 and 'a',
    // instead of a thousand.
    const std::u16string longName(1000, u'a');
    PlainDatum d(longName);
    ASSERT_TRUE(registry.Register(&d));
    EXPECT_EQ(registry.FindByName(longName), &d);
    EXPECT_EQ(registry.Find(std::u16string(1000, u'A')), &d);
}

}  // namespace
}  // namespace datumshift
