// Many threads on one datum. Every NTv2 and NADCON datum kind gives, with eight threads
// transforming at once, exactly the results of one thread; a configurable datum that one thread
// keeps re-pointing while others transform uses for each call the grid of the file that call
// names; and through the plugin, eight threads handing DHDN90 two files (and using other datums
// meanwhile) get the one-thread results. CI also runs these under ThreadSanitizer (ctest -L
// threads in a build with DATUMSHIFT_TSAN).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datums/nadcon/nadcon_datum.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datums/ntv2/hs2_ntv2_datum.h"
#include "datums/ntv2/ntv2_d73_datum.h"
#include "datums/ntv2/sa_s4283_datum.h"
#include "datums/ntv2/th_pd83_datum.h"
#include "datums/ntv2/user_ntv2_datum.h"
#include "datumshift/datumshift.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "os/strings.h"
#include "support/dff_fixtures.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/nadcon_writer.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

namespace fs = std::filesystem;
using test::GsbFile;
using test::GsbSubGrid;

constexpr int kThreads = 8;
constexpr double kRadPerDeg = 0.017453292519943295;

// One call: the input and the direction.
struct Job {
    double a, b, c;
    TransformDirection direction;
};

// What a call gave: false, or true and the three values.
struct Result {
    bool ok = false;
    double a = 0.0, b = 0.0, c = 0.0;
    bool operator==(const Result&) const = default;
};

using Call = std::function<Result(const Job&)>;

// A box of latitudes and longitudes, degrees.
struct Box {
    double south, north, west, east;
};

// Points spread over the boxes (rows × columns each), in the four directions: global Cartesian
// coordinates for 0, 1 and 3, geodetic ones for 2.
std::vector<Job> Jobs(std::initializer_list<Box> boxes, int rows = 9, int columns = 8) {
    const test::EllipsoidParams grs = test::kGrs1980;
    std::vector<Job> jobs;
    for (const Box& box : boxes) {
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                const double lat = (box.south + (box.north - box.south) * i / (rows - 1)) * kRadPerDeg;
                const double lon = (box.west + (box.east - box.west) * j / (columns - 1)) * kRadPerDeg;
                const double h = 50.0 * (i + j);
                const test::Xyz p = test::HandGeodeticToCartesian(grs.a, grs.E2(), lat, lon, h);
                for (TransformDirection d : {GlobalToLocalCartesian, LocalToGlobalCartesian, LocalCartesianToGeodetic}) {
                    jobs.push_back({p.x, p.y, p.z, d});
                }
                jobs.push_back({lat, lon, h, LocalGeodeticToCartesian});
            }
        }
    }
    return jobs;
}

Result TransformJob(LocalDatum& datum, const Job& job, std::u16string_view file) {
    Result r;
    r.a = job.a;
    r.b = job.b;
    r.c = job.c;
    r.ok = datum.Transform(r.a, r.b, r.c, job.direction, file);
    return r.ok ? r : Result{};
}

// Runs every job `rounds` times in each of `threads` threads started together, each thread from
// its own offset so that the threads are in different parts of the grid at the same time.
// Returns each thread's results of its last round, in job order.
std::vector<std::vector<Result>> InThreads(const Call& call, const std::vector<Job>& jobs,
                                           int threads = kThreads, int rounds = 2) {
    std::vector<std::vector<Result>> results(static_cast<std::size_t>(threads), std::vector<Result>(jobs.size()));
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            std::vector<Result>& mine = results[static_cast<std::size_t>(t)];
            const std::size_t offset = jobs.size() * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t k = 0; k < jobs.size(); ++k) {
                    const std::size_t i = (offset + k) % jobs.size();
                    mine[i] = call(jobs[i]);
                }
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    return results;
}

// The number of results of `got` that differ from `want`.
std::size_t Differences(const std::vector<Result>& got, const std::vector<Result>& want) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        n += got[i] == want[i] ? 0 : 1;
    }
    return n;
}

std::size_t Successes(const std::vector<Result>& results) {
    return static_cast<std::size_t>(std::count_if(results.begin(), results.end(), [](const Result& r) { return r.ok; }));
}

// A smooth shift (arc-seconds) that differs per sub-grid or file, by `seed`.
std::function<std::pair<float, float>(int, int)> Shift(float seed) {
    return [seed](int r, int c) {
        return std::pair<float, float>(seed + 0.01f * static_cast<float>(r) - 0.003f * static_cast<float>(r * c),
                                       -0.5f * seed + 0.02f * static_cast<float>(c));
    };
}

// A sub-grid over [south, north] × [west, east] degrees (east positive), `step` degrees apart.
GsbSubGrid SubGrid(const std::string& name, const std::string& parent, double south, double north, double west,
                   double east, double step, float seed) {
    GsbSubGrid g;
    g.name = name;
    g.parent = parent;
    g.sLat = south * 3600.0;
    g.nLat = north * 3600.0;
    g.eLong = -east * 3600.0;
    g.wLong = -west * 3600.0;
    g.latInc = step * 3600.0;
    g.longInc = step * 3600.0;
    g.shift = Shift(seed);
    return g;
}

// Three separate roots over 40°..60° N, 0°..20° E (gaps between them), with children and a
// grandchild, so that points move between sub-grids all the time.
GsbFile NestedFile() {
    GsbFile file;
    file.subGrids = {
        SubGrid("R1", "NONE", 40, 50, 0, 10, 1, 1.0f),
        SubGrid("K1", "R1", 42, 46, 2, 6, 0.5, 2.0f),
        SubGrid("G1", "K1", 43, 44, 3, 4, 0.25, 3.0f),
        SubGrid("K2", "R1", 46, 49, 6, 9.5, 0.5, 4.0f),
        SubGrid("R2", "NONE", 51, 60, 0, 10, 1, 5.0f),
        SubGrid("R3", "NONE", 40, 60, 11, 20, 1, 6.0f),
        SubGrid("K3", "R3", 50, 55, 12, 16, 0.5, 7.0f),
    };
    return file;
}

// A single grid over 40°..60° N, 0°..20° E with shifts of its own for each `seed`.
GsbFile PlainFile(float seed) {
    GsbFile file;
    file.subGrids = {SubGrid("ALL", "NONE", 40, 60, 0, 20, 2, seed)};
    return file;
}

// Eight threads give the one-thread results of `call`, and enough of them succeed that the grids
// are really read.
void ExpectOneThreadResults(const Call& call, const std::vector<Job>& jobs) {
    std::vector<Result> want;
    for (const Job& job : jobs) {
        want.push_back(call(job));
    }
    EXPECT_GT(Successes(want), jobs.size() / 2);
    const auto got = InThreads(call, jobs);
    for (std::size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(Differences(got[t], want), 0u) << "thread " << t;
    }
}

fs::path ProjGrid(const char* name) { return fs::path(DATUMSHIFT_PROJ_DATA_DIR) / name; }

constexpr Box kNestedArea{39.5, 60.5, -0.5, 20.5};
constexpr Box kGermany{47.0, 55.5, 5.5, 15.5};

// The data folder with a file for every datum kind below.
class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path data = fixture_.DataDir();
        fs::copy_file(ProjGrid("BETA2007.gsb"), data / "DHDN90.gsb");
        fs::copy_file(ProjGrid("BETA2007.gsb"), data / "SA_S4283.gsb");
        fixture_.Dir().WriteFile("datums/NTV2D73.gsb", test::WriteGsb(NestedFile()));
        fixture_.Dir().WriteFile("datums/HS2TN15.gsb", test::WriteGsb(NestedFile()));
        nested_ = WidenUtf8(fixture_.Dir().WriteFile("tables/nested.gsb", test::WriteGsb(NestedFile())).string());
        std::vector<float> nodes;
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 7; ++c) {
                const auto [dLat, dLon] = Shift(1.5f)(r, c);
                nodes.insert(nodes.end(), {dLat, dLon, 0.1f, 0.1f});
            }
        }
        // 50°..52° N in 0.5° steps, 11.5°..10° E in 0.25° steps (radians, longitudes positive west).
        const std::array<double, 6> region{50.0 * kRadPerDeg, 2.0 * kRadPerDeg, -11.5 * kRadPerDeg,
                                           1.5 * kRadPerDeg,  0.5 * kRadPerDeg, 0.25 * kRadPerDeg};
        fixture_.Dir().WriteFile("datums/TH_PD83.dff", test::ContainerNtv2Container(region, 5, 7, 2, nodes).Build());
        const auto nadcon = [](float xmin, float ymin, float seed) {
            return test::NadconGrid::Make(24, 6, xmin, 0.25f, ymin, 0.25f, [seed](int r, int c) {
                return seed + 0.25f * static_cast<float>(r * r) - 0.125f * static_cast<float>(c);
            });
        };
        test::WriteNadconPair(data, "conus", nadcon(-100.0f, 35.0f, 1.0f), nadcon(-100.0f, 35.0f, 3.0f));
        test::WriteNadconPair(data, "alaska", nadcon(-150.0f, 60.0f, 2.0f), nadcon(-150.0f, 60.0f, 4.0f));
    }

    test::DataFolderFixture fixture_;
    std::u16string nested_;
};

TEST_F(ThreadsTest, EveryNtv2KindGivesTheOneThreadResultsInEightThreads) {
    ConfigurableNtv2Datum dhdn90(u"DHDN90", false);
    UserNtv2Datum user(u"THREADS_USER", false);
    ASSERT_EQ(user.SetDataFile(nested_), DATUM_OK);
    Ntv2D73Datum d73(u"NTV2D73", D73HeightDatum());
    Hs2Ntv2Datum hs2(u"HS2TN15");
    ThPd83Datum th(u"TH_PD83");
    SaS4283Datum sa(u"SA_S4283");
    const std::u16string dhdn90File = dhdn90.GetDataFile();
    struct Kind {
        const char* name;
        LocalDatum& datum;
        std::u16string file;
        std::vector<Job> jobs;
    };
    const Kind kinds[] = {
        {"configurable table on BETA2007", dhdn90, dhdn90File, Jobs({kGermany})},
        {"user table, nested sub-grids", user, nested_, Jobs({kNestedArea}, 15, 13)},
        {"fixed .gsb grid with a height datum, nested", d73, u"", Jobs({kNestedArea}, 15, 13)},
        {"fixed .gsb grid, heights unchanged, nested", hs2, u"", Jobs({kNestedArea}, 15, 13)},
        {"container grid", th, u"", Jobs({{49.9, 52.1, 9.9, 11.6}})},
        {"SA_S4283 on a .gsb grid", sa, u"", Jobs({kGermany})},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(IsUsableStatus(kind.datum.GetStatus()));
        ExpectOneThreadResults([&kind](const Job& job) { return TransformJob(kind.datum, job, kind.file); }, kind.jobs);
    }
}

TEST_F(ThreadsTest, NadconGivesTheOneThreadResultsInEightThreads) {
    NadconAreaTable areas;
    const Ellipsoid clarke(6378206.4, 294.9786982, 0, Ellipsoid::kInverseFlattening);
    const GeodeticDatum nad27(clarke, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0);
    const GeodeticDatum ak27(clarke, -5.0, 135.0, 172.0, 0.0, 0.0, 0.0, 0.0);
    const GeodeticDatum prvi27(clarke, 11.0, 72.0, -101.0, 0.0, 0.0, 0.0, 0.0);
    NadconDatum datum(u"NAD27", areas, nad27, ak27, prvi27);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    ASSERT_EQ(datum.AreaCount(), 2u);
    // Points in both areas, and some in neither, which let the mapped files go while other
    // threads read them.
    const auto jobs = Jobs({{35.0, 36.2, -100.0, -94.3}, {60.0, 61.2, -150.0, -144.3}, {35.5, 60.5, -150.0, -96.0}});
    ExpectOneThreadResults([&datum](const Job& job) { return TransformJob(datum, job, u""); }, jobs);
}

// Two roots that overlap and that no PARENT links, with different shifts: each point gets the
// shift of the first root in file order that holds it (a file of that root alone gives the same
// result), on one thread and on eight, whatever points the threads transformed before.
TEST_F(ThreadsTest, OverlappingRootsGiveEachPointTheFirstRootThatHoldsItInEightThreads) {
    const GsbSubGrid first = SubGrid("WEST", "NONE", 40, 52, 0, 12, 1, 1.0f);
    const GsbSubGrid second = SubGrid("EAST", "NONE", 46, 60, 6, 20, 1, 9.0f);
    const auto table = [this](const char* name, std::vector<GsbSubGrid> subGrids) {
        GsbFile file;
        file.subGrids = std::move(subGrids);
        const fs::path path = fixture_.Dir().WriteFile(std::string("tables/") + name + ".gsb", test::WriteGsb(file));
        auto datum = std::make_unique<UserNtv2Datum>(WidenUtf8(name), false);
        EXPECT_EQ(datum->SetDataFile(WidenUtf8(path.string())), DATUM_OK);
        return datum;
    };
    const auto both = table("BOTH", {first, second});
    const auto firstAlone = table("FIRST", {first});
    const auto secondAlone = table("SECOND", {second});
    const std::vector<Job> jobs = Jobs({kNestedArea}, 15, 13);
    std::vector<Result> want;
    std::size_t inBoth = 0;
    for (const Job& job : jobs) {
        const Result a = TransformJob(*firstAlone, job, u"");
        const Result b = TransformJob(*secondAlone, job, u"");
        const bool throughTheGrid = job.direction == GlobalToLocalCartesian || job.direction == LocalToGlobalCartesian;
        inBoth += a.ok && b.ok && throughTheGrid && a != b ? 1 : 0;
        want.push_back(a.ok ? a : b);
    }
    ASSERT_GT(inBoth, 20u) << "the overlap must hold points that the two roots shift differently";
    const Call call = [&both](const Job& job) { return TransformJob(*both, job, u""); };
    std::vector<Result> one;
    for (const Job& job : jobs) {
        one.push_back(call(job));
    }
    EXPECT_EQ(Differences(one, want), 0u) << "one thread";
    const auto got = InThreads(call, jobs);
    for (std::size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(Differences(got[t], want), 0u) << "thread " << t;
    }
}

// One thread keeps re-pointing the datum at one of six files (more than it holds, so grids are
// let go and read again) or at a missing one, and asks for its names and status; seven threads
// transform, each call naming one of the six files, or none. A call that names a file gives the
// one-thread result for that file; one that names none gives the result for one of the files,
// or fails while the datum holds the missing one.
TEST_F(ThreadsTest, ConfigurableDatumRepointedWhileOthersTransformUsesTheFileEachCallNames) {
    constexpr int kFiles = 6;
    static_assert(kFiles > static_cast<int>(ConfigurableNtv2Datum::kHeldGrids));
    std::vector<std::u16string> files;
    for (int f = 0; f < kFiles; ++f) {
        const fs::path path = fixture_.Dir().WriteFile("tables/grid" + std::to_string(f) + ".gsb",
                                                       test::WriteGsb(PlainFile(1.0f + static_cast<float>(f))));
        files.push_back(WidenUtf8(path.string()));
    }
    const std::u16string missing = WidenUtf8((fixture_.Dir().Path() / "tables" / "missing.gsb").string());
    ConfigurableNtv2Datum datum(u"REPOINTED", false);
    const std::vector<Job> jobs = Jobs({{39.5, 60.5, -0.5, 20.5}}, 6, 5);

    // want[f][i]: job i with file f, in one thread.
    std::vector<std::vector<Result>> want(kFiles);
    for (int f = 0; f < kFiles; ++f) {
        for (const Job& job : jobs) {
            want[static_cast<std::size_t>(f)].push_back(TransformJob(datum, job, files[static_cast<std::size_t>(f)]));
        }
        ASSERT_GT(Successes(want[static_cast<std::size_t>(f)]), jobs.size() / 2);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const bool throughTheGrid = jobs[i].direction == GlobalToLocalCartesian || jobs[i].direction == LocalToGlobalCartesian;
        if (throughTheGrid && want[0][i].ok) {
            ASSERT_NE(want[0][i], want[1][i]) << "the files must tell the grids apart";
        }
    }

    std::atomic<bool> done{false};
    std::atomic<int> namesWrong{0};
    std::thread repointer([&] {
        for (int k = 0; !done.load(); ++k) {
            datum.SetDataFile(k % 7 == 6 ? missing : files[static_cast<std::size_t>(k % kFiles)]);
            std::u16string s, t, l;
            datum.GetNames(s, t, l);
            if (s != u"DHDN90" || t != u"ETRS89") {
                namesWrong.fetch_add(1);
            }
            (void)datum.GetStatus();
        }
    });
    // got[t][i]: the file index each call named (-1 for none) and its result.
    struct Named {
        int file;
        Result result;
    };
    const int transformers = kThreads - 1;
    std::vector<std::vector<Named>> got(static_cast<std::size_t>(transformers));
    {
        std::latch start(transformers);
        std::vector<std::thread> pool;
        for (int t = 0; t < transformers; ++t) {
            pool.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int round = 0; round < 3; ++round) {
                    for (std::size_t i = 0; i < jobs.size(); ++i) {
                        const int f = static_cast<int>((i + static_cast<std::size_t>(t + round)) % (kFiles + 1)) - 1;
                        const std::u16string_view file =
                            f < 0 ? std::u16string_view() : std::u16string_view(files[static_cast<std::size_t>(f)]);
                        got[static_cast<std::size_t>(t)].push_back({f, TransformJob(datum, jobs[i], file)});
                    }
                }
            });
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
    }
    done = true;
    repointer.join();

    EXPECT_EQ(namesWrong.load(), 0);
    for (std::size_t t = 0; t < got.size(); ++t) {
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < got[t].size(); ++k) {
            const std::size_t i = k % jobs.size();
            const Named& n = got[t][k];
            if (n.file >= 0) {
                wrong += n.result == want[static_cast<std::size_t>(n.file)][i] ? 0 : 1;
                continue;
            }
            // No file: the grid the datum held at that moment, whole.
            const bool someFile = std::any_of(want.begin(), want.end(), [&](const auto& w) { return w[i] == n.result; });
            wrong += someFile || !n.result.ok ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0u) << "thread " << t;
    }
}

// K files that the datum holds, named by eight threads at once without a lock: half the threads
// keep to one file each (as a server's threads for two regions), half name the files in turn. Each
// call gives the one-thread result of the file it names, the current file is always one of them,
// and once the threads are done a call without a file and the datum's status agree with it. With
// more files than the datum holds, grids are let go and read again while others are in use.
TEST_F(ThreadsTest, KHeldFilesNamedByEightThreadsEachGetTheirOwnFilesResults) {
    for (const int kFiles : {2, 3, static_cast<int>(ConfigurableNtv2Datum::kHeldGrids) + 2}) {
        std::vector<std::u16string> files;
        for (int f = 0; f < kFiles; ++f) {
            std::string name = "tables/k";
            name += std::to_string(kFiles);
            name += "_";
            name += std::to_string(f);
            name += ".gsb";
            const fs::path path = fixture_.Dir().WriteFile(name, test::WriteGsb(PlainFile(1.0f + static_cast<float>(f))));
            files.push_back(WidenUtf8(path.string()));
        }
        UserNtv2Datum datum(u"K_FILES", WithoutFile());
        const std::vector<Job> jobs = Jobs({{39.5, 60.5, -0.5, 20.5}}, 4, 4);
        std::vector<std::vector<Result>> want(static_cast<std::size_t>(kFiles));
        for (std::size_t f = 0; f < want.size(); ++f) {
            for (const Job& job : jobs) {
                want[f].push_back(TransformJob(datum, job, files[f]));
            }
            ASSERT_GT(Successes(want[f]), jobs.size() / 2);
        }
        std::atomic<int> wrong{0};
        std::atomic<int> wrongFile{0};
        std::latch start(kThreads);
        std::vector<std::thread> pool;
        for (int t = 0; t < kThreads; ++t) {
            pool.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int round = 0; round < 4; ++round) {
                    for (std::size_t i = 0; i < jobs.size(); ++i) {
                        const std::size_t f = t % 2 == 0 ? static_cast<std::size_t>(t / 2) % files.size()
                                                         : (i + static_cast<std::size_t>(t)) % files.size();
                        wrong.fetch_add(TransformJob(datum, jobs[i], files[f]) == want[f][i] ? 0 : 1);
                        if (i % 16 == 0) {
                            const std::u16string current = datum.GetDataFile();
                            const bool known = std::find(files.begin(), files.end(), current) != files.end();
                            wrongFile.fetch_add(known && IsUsableStatus(datum.GetStatus()) ? 0 : 1);
                        }
                    }
                }
            });
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
        EXPECT_EQ(wrong.load(), 0) << kFiles << " files";
        EXPECT_EQ(wrongFile.load(), 0) << kFiles << " files";
        const auto current = std::find(files.begin(), files.end(), datum.GetDataFile());
        ASSERT_NE(current, files.end());
        const std::size_t f = static_cast<std::size_t>(current - files.begin());
        std::vector<Result> without;
        for (const Job& job : jobs) {
            without.push_back(TransformJob(datum, job, std::u16string_view()));
        }
        EXPECT_EQ(Differences(without, want[f]), 0u) << kFiles << " files";
    }
}

// One thread asks for the status sentence over and over (as Python's Datum.reason and error texts
// do) while another transforms through a configurable table, each call naming the other of two
// files whose sentences differ: every sentence read is one of the two, whole.
TEST_F(ThreadsTest, StatusTextReadWhileAnotherThreadSwitchesFilesIsOneOfTheFilesSentences) {
    const auto write = [this](const char* name, const char* from, const char* to) {
        GsbFile file = PlainFile(1.0f);
        file.systemF = from;
        file.systemT = to;
        return WidenUtf8(fixture_.Dir().WriteFile(std::string("tables/") + name, test::WriteGsb(file)).string());
    };
    const std::u16string files[] = {write("ntf.gsb", "NTF", "RGF93"), write("ed50.gsb", "ED50", "ETRF2000")};
    const std::string sentences[] = {
        "neither the source system \"NTF\" nor the target system \"RGF93\" is ETRS89; the source system is "
        "taken as global and the target system as local",
        "neither the source system \"ED50\" nor the target system \"ETRF2000\" is ETRS89; the source system "
        "is taken as global and the target system as local",
    };
    ConfigurableNtv2Datum datum(u"STATUS_TEXT", false);
    for (int f : {1, 0}) {
        ASSERT_EQ(datum.SetDataFile(files[f]), DATUM_W_NO_GLOBAL_FRAME);
        ASSERT_EQ(datum.StatusText(), sentences[f]);
    }
    const test::Xyz p = test::HandGeodeticToCartesian(test::kGrs1980.a, test::kGrs1980.E2(), 50.0 * kRadPerDeg,
                                                      10.0 * kRadPerDeg, 100.0);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = datum.StatusText();
            wrong.fetch_add(text == sentences[0] || text == sentences[1] ? 0 : 1);
            reads.fetch_add(1);
        }
    });
    int failed = 0;
    for (int k = 0; k < 2000 || reads.load() < 100; ++k) {
        Result r = TransformJob(datum, {p.x, p.y, p.z, GlobalToLocalCartesian}, files[k % 2]);
        failed += r.ok ? 0 : 1;
    }
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " sentences read";
}

// A user table made without a file (as a probed name is) has no reader gate until it is first
// changed: calls read its first view without a pass until then. One thread gives such a table its
// first file and then switches files while seven threads transform without a file and ask for
// its status and file: each call fails (no grid yet) or gives one file's one-thread result. Each
// round a new table, so that the first change meets the readers many times.
TEST_F(ThreadsTest, TableWithoutAFileTakesItsFirstGridWhileOthersUseIt) {
    std::vector<std::u16string> files;
    for (int f = 0; f < 2; ++f) {
        const fs::path path = fixture_.Dir().WriteFile("tables/first" + std::to_string(f) + ".gsb",
                                                       test::WriteGsb(PlainFile(1.0f + static_cast<float>(f))));
        files.push_back(WidenUtf8(path.string()));
    }
    const std::vector<Job> jobs = Jobs({{40.5, 59.5, 0.5, 19.5}}, 3, 3);
    ConfigurableNtv2Datum reference(u"REFERENCE", false);
    std::vector<std::vector<Result>> want(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const Job& job : jobs) {
            want[f].push_back(TransformJob(reference, job, files[f]));
        }
    }
    std::atomic<int> wrong{0};
    for (int round = 0; round < 20; ++round) {
        UserNtv2Datum table(u"FIRST_GRID", WithoutFile());
        ASSERT_EQ(table.GetStatus(), DATUM_E_DATA_MISSING);
        std::latch start(kThreads);
        std::vector<std::thread> pool;
        pool.emplace_back([&] {
            start.arrive_and_wait();
            for (int k = 0; k < 6; ++k) {
                table.SetDataFile(files[static_cast<std::size_t>(k % 2)]);
            }
        });
        for (int t = 1; t < kThreads; ++t) {
            pool.emplace_back([&] {
                start.arrive_and_wait();
                for (int pass = 0; pass < 3; ++pass) {
                    for (std::size_t i = 0; i < jobs.size(); ++i) {
                        const Result r = TransformJob(table, jobs[i], std::u16string_view());
                        const bool someFile = r == want[0][i] || r == want[1][i];
                        wrong.fetch_add(someFile || !r.ok ? 0 : 1);
                        const std::u16string file = table.GetDataFile();
                        wrong.fetch_add(file.empty() || file == files[0] || file == files[1] ? 0 : 1);
                        (void)table.GetStatus();
                    }
                }
            });
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
        EXPECT_EQ(table.GetDataFile(), files[1]);
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Through the plugin, as a host's thread pool uses it: DHDN90 handed its own grid or a second file
// in turn, NAD27, and a closed-form datum, all at once, and the names of DHDN90's grids queried.
TEST(ThreadsPlugin, EightThreadsThroughTheExportsGetTheOneThreadResults) {
    test::DataFolderFixture fixture;
    fs::copy_file(ProjGrid("BETA2007.gsb"), fixture.DataDir() / "DHDN90.gsb");
    GsbFile other;
    other.subGrids = {SubGrid("DE", "NONE", 46, 56, 5, 16, 0.5, 2.0f)};
    const std::string second = fixture.Dir().WriteFile("tables/second.gsb", test::WriteGsb(other)).string();
    const auto grid = test::NadconGrid::Make(24, 6, -100.0f, 0.25f, 35.0f, 0.25f, [](int r, int c) {
        return 1.0f + 0.25f * static_cast<float>(r) - 0.125f * static_cast<float>(c);
    });
    test::WriteNadconPair(fixture.DataDir(), "conus", grid, grid);
    test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    std::string first;
    ASSERT_EQ(plugin.GetDatumFile("DHDN90", first), 1);
    const std::string files[] = {first, second};

    struct Use {
        const char* name;
        const char* file;
        std::vector<Job> jobs;
    };
    const Use uses[] = {
        {"DHDN90", files[0].c_str(), Jobs({kGermany}, 5, 5)},
        {"DHDN90", files[1].c_str(), Jobs({kGermany}, 5, 5)},
        {"NAD27", nullptr, Jobs({{35.0, 36.2, -100.0, -94.3}}, 4, 4)},
        {"Amersfoort2008", nullptr, Jobs({{51.0, 53.0, 4.0, 7.0}}, 4, 4)},
    };
    // Every use's jobs in one list, each job tagged with its use.
    std::vector<Job> jobs;
    std::vector<std::size_t> useOf;
    for (std::size_t u = 0; u < std::size(uses); ++u) {
        for (const Job& job : uses[u].jobs) {
            jobs.push_back(job);
            useOf.push_back(u);
        }
    }
    std::atomic<int> namesWrong{0};
    const auto call = [&](const Job& job) {
        // Every caller hands an element of `jobs`: its index tells the use.
        const std::size_t k = static_cast<std::size_t>(&job - jobs.data());
        const Use& use = uses[useOf[k]];
        if (use.file != nullptr && k % 16 == 0) {
            std::string s, t, l;
            if (plugin.GetDatumSourceTargetNames(use.name, use.file, s, t, l) != 1 || s != "DHDN90" ||
                t != "ETRS89" || l != "DHDN90") {
                namesWrong.fetch_add(1);
            }
        }
        Result r;
        r.a = job.a;
        r.b = job.b;
        r.c = job.c;
        r.ok = plugin.TransformDatum(use.name, job.direction, &r.a, &r.b, &r.c, use.file, nullptr) == 1;
        return r.ok ? r : Result{};
    };
    ExpectOneThreadResults(call, jobs);
    EXPECT_EQ(namesWrong.load(), 0);
}

}  // namespace
}  // namespace datumshift
