// The registry's lookup on UTF-8 bytes: the same datum as the general path (decode, upper-case the
// ASCII letters, compare UTF-16 keys) for every kind of name, across registrations that grow the
// index, and while another thread registers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "os/strings.h"

namespace datumshift {
namespace {

class NamedDatum : public LocalDatum {
public:
    explicit NamedDatum(std::u16string name) : LocalDatum(std::move(name)) {}
};

// Upper-cases a..z only, written out here rather than taken from the library.
std::u16string UpperAscii(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - 32);
        }
    }
    return text;
}

// The datum a linear search finds: the first registered whose upper-cased name equals the
// upper-cased decoded query.
const LocalDatum* Reference(const std::vector<std::unique_ptr<NamedDatum>>& datums, std::string_view query) {
    const std::u16string wanted = UpperAscii(WidenUtf8(query));
    for (const auto& d : datums) {
        if (UpperAscii(d->Name()) == wanted) {
            return d.get();
        }
    }
    return nullptr;
}

// Names that probe the word-at-a-time upper-casing and the hash: lengths around multiples of
// eight, names that differ only in their last byte, the characters just outside a..z and A..Z,
// non-ASCII letters (not case-folded), escaped invalid bytes, a surrogate pair, an embedded NUL.
std::vector<std::u16string> RegisteredNames() {
    std::vector<std::u16string> names = {
        u"X", u"Amersfoort2008", u"Amersfoort2004", u"Soldner Netz88", u"GDA94(2020)_CON_DIST",
        u"GRIDA", u"GRIDB", u"gridc", u"@[", u"`{", u"@[@[@[@[@[", u"`{`{`{`{`{", u"\x7f\x01 ~",
        u"T\u00fcst", u"CAF\u00c9", u"MAP\U0001F600", u"BAD\xdcff", u"\xdcc3\xdca9", u"NUL",
        u"1234567", u"12345678", u"123456789", u"123456789abcdef", u"123456789abcdefg",
        u"123456789abcdefgh",
    };
    names.emplace_back(u"NUL\0IN", 6);
    for (std::size_t length : {31u, 39u, 40u, 41u, 64u, 255u, 256u, 257u, 300u}) {
        std::u16string longName(length, u'q');
        longName.back() = u'Z';
        names.push_back(longName);
    }
    return names;
}

// Spellings of `name` to look up: as registered, lower- and upper-cased, and near misses.
std::vector<std::string> Queries(const std::u16string& name) {
    std::string bytes;
    if (!NarrowUtf8(name, bytes)) {
        return {};
    }
    std::string lower = bytes;
    std::string upper = bytes;
    std::string mixed = bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        mixed[i] = i % 2 == 0 ? lower[i] : upper[i];
    }
    std::vector<std::string> queries = {bytes, lower, upper, mixed, bytes + "x", "x" + bytes};
    if (!bytes.empty()) {
        std::string lastChanged = bytes;
        lastChanged.back() = static_cast<char>(lastChanged.back() ^ 1);
        queries.push_back(lastChanged);
        queries.push_back(bytes.substr(0, bytes.size() - 1));
    }
    return queries;
}

class RegistryLookup : public ::testing::Test {
protected:
    void RegisterAll(const std::vector<std::u16string>& names) {
        for (const auto& name : names) {
            datums_.push_back(std::make_unique<NamedDatum>(name));
            registry_.Register(datums_.back().get());
        }
    }
    // Every spelling finds the reference's datum, by bytes and by the general path alike.
    void ExpectEveryQueryAgrees(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> queries = extra;
        for (const auto& d : datums_) {
            for (const auto& q : Queries(d->Name())) {
                queries.push_back(q);
            }
        }
        for (const auto& q : queries) {
            const LocalDatum* expected = Reference(datums_, q);
            EXPECT_EQ(registry_.FindUtf8(q), expected) << '"' << q << '"';
            EXPECT_EQ(registry_.FindByName(WidenUtf8(q)), expected) << '"' << q << '"';
        }
    }

    DatumRegistry registry_;
    std::vector<std::unique_ptr<NamedDatum>> datums_;
};

TEST_F(RegistryLookup, BytesFindWhatTheGeneralPathFinds) {
    RegisterAll(RegisteredNames());
    ExpectEveryQueryAgrees({"", "\xff", "\xc3", "bad\xff", "BAD\xFF", "\xc3\xa9", "\xed\xa0\x80",
                            "\xc0\xaf", "t\xc3\xbcst", "T\xc3\x9cST", "caf\xc3\xa9", "caf\xc3\x89",
                            "map\xf0\x9f\x98\x80", std::string(600, 'q'), "nul", std::string("nul\0in", 6)});
}

TEST_F(RegistryLookup, CaseFoldsAsciiLettersOnly) {
    RegisterAll(RegisteredNames());
    const auto named = [this](std::u16string_view name) -> const LocalDatum* {
        for (const auto& d : datums_) {
            if (d->Name() == name) {
                return d.get();
            }
        }
        return nullptr;
    };
    EXPECT_EQ(registry_.FindUtf8("amersfoort2008"), named(u"Amersfoort2008"));
    EXPECT_EQ(registry_.FindUtf8("GRIDC"), named(u"gridc"));
    EXPECT_EQ(registry_.FindUtf8("`{`{`{`{`{"), named(u"`{`{`{`{`{")) << "` and { are not letters";
    EXPECT_EQ(registry_.FindUtf8("@[@[@[@[@["), named(u"@[@[@[@[@["));
    EXPECT_EQ(registry_.FindUtf8("\x7f\x01 ~"), named(u"\x7f\x01 ~"));
    EXPECT_EQ(registry_.FindUtf8("caf\xc3\x89"), named(u"CAF\u00c9"));
    EXPECT_EQ(registry_.FindUtf8("caf\xc3\xa9"), nullptr) << "\u00e9 is not folded to \u00c9";
    EXPECT_EQ(registry_.FindUtf8("bad\xff"), named(u"BAD\xdcff"));
    EXPECT_EQ(registry_.FindUtf8("\xc3\xa9"), nullptr) << "valid UTF-8 never decodes to escaped bytes";
    EXPECT_EQ(registry_.FindUtf8(std::string_view("nul\0in", 6)), named(std::u16string_view(u"NUL\0IN", 6)));
}

// Registrations after lookups, well past the first index's capacity: every name stays found,
// also right after the lookups that left their guesses of the last entry found, and a
// second registration of a taken key is refused.
TEST_F(RegistryLookup, LaterRegistrationsGrowTheIndex) {
    RegisterAll(RegisteredNames());
    ExpectEveryQueryAgrees();
    std::vector<std::u16string> more;
    for (int i = 0; i < 300; ++i) {
        more.push_back(u"User Table " + WidenUtf8(std::to_string(i)));
    }
    RegisterAll(more);
    EXPECT_EQ(registry_.Size(), datums_.size());
    ExpectEveryQueryAgrees();
    NamedDatum twin(u"user table 7");
    EXPECT_FALSE(registry_.Register(&twin));
    EXPECT_EQ(registry_.FindUtf8("USER TABLE 7"), Reference(datums_, "user table 7"));
}

// The guess of the last entry found belongs to the thread, not to a registry: in another
// registry the same position holds another name, which the lookup must not return.
TEST(RegistryLookupGuess, IsConfirmedInTheRegistryAsked) {
    NamedDatum a1(u"FIRST"), a2(u"SECOND"), b1(u"SECOND"), b2(u"FIRST");
    auto first = std::make_unique<DatumRegistry>();
    DatumRegistry second;
    first->Register(&a1);
    first->Register(&a2);
    second.Register(&b1);
    second.Register(&b2);
    EXPECT_EQ(first->FindUtf8("first"), &a1);
    EXPECT_EQ(second.FindUtf8("first"), &b2);
    EXPECT_EQ(first->FindUtf8("first"), &a1);
    first.reset();
    EXPECT_EQ(second.FindUtf8("FIRST"), &b2);
    EXPECT_EQ(second.FindUtf8("second"), &b1);
}

// The name found last is remembered by its bytes, not by where they are: a caller that writes
// another name into the same buffer finds that name's datum, for names of every length around the
// eight-byte words compared, and a name that differs from the one before only in letter case or
// in its last byte is looked up afresh.
TEST(RegistryLookupGuess, FollowsWhatABufferHoldsNow) {
    DatumRegistry registry;
    std::vector<std::unique_ptr<NamedDatum>> datums;
    const std::vector<std::string> names = {"A",        "B",         "ABC",       "ABD",      "ABCD",
                                            "ABCE",     "S_JTSK05",  "SJTSK_SK",  "ABCDEFGHI", "ABCDEFGHJ",
                                            "0123456789abcdef", "0123456789abcdeg", std::string(40, 'Q'),
                                            std::string(39, 'Q') + "R"};
    for (const auto& n : names) {
        datums.push_back(std::make_unique<NamedDatum>(WidenUtf8(n)));
        registry.Register(datums.back().get());
    }
    std::string buffer;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Each name twice in a row (the second time from what the thread remembers), then the
            // next name of the same length in the same bytes.
            buffer.assign(names[i]);
            ASSERT_EQ(registry.FindUtf8(buffer), datums[i].get()) << names[i];
            ASSERT_EQ(registry.FindUtf8(buffer), datums[i].get()) << names[i];
            const std::size_t other = i ^ 1;
            ASSERT_EQ(names[other].size(), names[i].size());
            std::copy(names[other].begin(), names[other].end(), buffer.begin());
            ASSERT_EQ(registry.FindUtf8(buffer), datums[other].get()) << names[other] << " after " << names[i];
        }
    }
    buffer.assign("s_jtsk05");
    EXPECT_EQ(registry.FindUtf8(buffer), datums[6].get());
    buffer.assign("s_jtsk06");
    EXPECT_EQ(registry.FindUtf8(buffer), nullptr);
    EXPECT_EQ(registry.FindUtf8(std::string_view(buffer.data(), 7)), nullptr) << "a prefix is another name";
}

// Readers look up while a writer registers: names registered before are always found, names
// being registered are found as their datum or not at all.
TEST(RegistryLookupThreads, ReadersAreSafeWhileRegistering) {
    DatumRegistry registry;
    std::vector<std::unique_ptr<NamedDatum>> before, during;
    for (int i = 0; i < 40; ++i) {
        before.push_back(std::make_unique<NamedDatum>(u"Before " + WidenUtf8(std::to_string(i))));
        registry.Register(before.back().get());
    }
    for (int i = 0; i < 400; ++i) {
        during.push_back(std::make_unique<NamedDatum>(u"During \u00e9" + WidenUtf8(std::to_string(i))));
    }
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            int round = 0;
            while (!done.load() || round < 2) {
                for (std::size_t i = t; i < before.size(); i += 3) {
                    std::string name;
                    NarrowUtf8(before[i]->Name(), name);
                    wrong += registry.FindUtf8(name) != before[i].get();
                }
                for (std::size_t i = t; i < during.size(); i += 7) {
                    std::string name;
                    NarrowUtf8(during[i]->Name(), name);
                    const LocalDatum* found = registry.FindUtf8(name);
                    wrong += found != nullptr && found != during[i].get();
                }
                ++round;
            }
        });
    }
    for (const auto& d : during) {
        registry.Register(d.get());
    }
    done = true;
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(registry.Size(), before.size() + during.size());
}

}  // namespace
}  // namespace datumshift
