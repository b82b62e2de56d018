// A host of the batch library, built three ways: against the build folder (the target
// datumshift_batch_shared), against the installed package through find_package(datumshift) and
// datumshift::batch (batch_cmake_host/), and through pkg-config datumshift-batch. It includes
// nothing but the installed headers, transforms one point with Amersfoort2008 and prints, one
// "key value" line each, what the tests check.
#include <link.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "datumshift/batch.hpp"

namespace {

// The file of the loaded object whose name holds `part`, empty when none does.
std::string LoadedObject(const char* part) {
    struct Search {
        const char* part;
        std::string found;
    } search{part, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name != nullptr && std::string(info->dlpi_name).find(s->part) != std::string::npos) {
                s->found = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

}  // namespace

int main() {
    const auto datum = datumshift::FindDatum("amersfoort2008");
    if (!datum || !datum->Usable()) {
        std::fprintf(stderr, "batch_host: Amersfoort2008 is not usable\n");
        return 1;
    }
    const auto plan = datumshift::Plan::Between(*datum, datumshift::CoordinateKind::kGlobalXyz,
                                                datumshift::CoordinateKind::kLocalXyz);
    // Global X, Y, Z (m); the second point is not finite and fails, keeping its input.
    std::vector<double> x{3904046.178, std::numeric_limits<double>::quiet_NaN()};
    std::vector<double> y{368161.317, 1.0};
    std::vector<double> z{5013449.058, 2.0};
    std::vector<std::uint8_t> ok(x.size(), 7);
    const std::size_t failed = datumshift::Transform(*datum, plan, x, y, z, ok);
    const auto globalLlh = datumshift::Endpoint::Parse("global-llh");

    std::printf("name %s\n", datum->Name().c_str());
    std::printf("steps %zu\n", plan.Steps().count);
    std::printf("point %.17g %.17g %.17g\n", x[0], y[0], z[0]);
    std::printf("ok %d %d\n", ok[0], ok[1]);
    std::printf("failed %zu\n", failed);
    std::printf("failed_kept %d\n", std::isnan(x[1]) && y[1] == 1.0 && z[1] == 2.0 ? 1 : 0);
    std::printf("endpoint %s\n", globalLlh ? globalLlh->Text().c_str() : "");
    std::printf("datum_file %s\n", datumshift::FindDatum("EGSA87")->DataFile().c_str());
    std::printf("library_loaded %s\n", LoadedObject("libdatumshift-batch.so").c_str());
    std::printf("plugin_loaded %s\n", LoadedObject("libdatumshift.so").c_str());
    return 0;
}
