// Builds `.dff` containers from arbitrary JSON manifests, as `datumshift dff pack` does, with grid
// files from a small folder made once per process (a text grid, a raw grid, a damaged one of
// each), and reads every container that builds back.
//
// Invariants: a manifest that builds reports no error and gives a container that opens with the
// manifest's sections and keys, each key's value as large as its element count and size say; one
// that does not build names at least one problem.
//
// Manifests that name a file by a path with a slash are skipped, so that the fuzzer reads only the
// folder's files (not devices or the rest of the file system).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dff/container_dump.h"
#include "dff/container_manifest.h"
#include "dff/keyed_container_writer.h"
#include "formats/dff/keyed_container.h"
#include "fuzz_checks.h"

using namespace datumshift;

namespace {

// The folder of grid files the manifests may name, made once per process and removed at exit.
const std::filesystem::path& GridFolder() {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/datumshift-fuzz-manifest-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        const std::filesystem::path path(pattern);
        std::ofstream(path / "grid.txt") << "# two rows\n0.0001  0.0003\n0.0005, 0.0007\n";
        std::ofstream(path / "bad.txt") << "1 2 nan\n";
        const float raw[4] = {1.5f, -2.25f, 3e-5f, 0.0f};
        std::ofstream(path / "grid.raw", std::ios::binary).write(reinterpret_cast<const char*>(raw), sizeof raw);
        std::ofstream(path / "odd.raw", std::ios::binary).write("abcde", 5);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(GridFolder(), ec);
        });
        return path;
    }();
    return folder;
}

// True when some text of the document holds a slash (a path outside the grid folder).
bool NamesAPath(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get_ref<const std::string&>().find('/') != std::string::npos;
    }
    if (value.is_structured()) {
        for (const auto& [key, item] : value.items()) {
            if (key.find('/') != std::string::npos || NamesAPath(item)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_discarded() && NamesAPath(parsed)) {
        return -1;
    }
    KeyedContainerWriter writer;
    std::vector<std::string> errors;
    const bool built = BuildContainerFromManifest(text, GridFolder(), writer, errors);
    fuzz::Check(built == errors.empty(), "manifest result and its errors disagree",
                static_cast<double>(built), static_cast<double>(errors.size()));
    for (const std::string& e : errors) {
        fuzz::Check(!e.empty(), "an empty manifest error");
    }
    if (!built) {
        return 0;
    }
    const std::vector<unsigned char> bytes = writer.Build();
    const KeyedContainer container(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    fuzz::Check(container.GetContainerStatus() == 0, "a container built from a manifest does not open",
                static_cast<double>(container.GetContainerStatus()));
    const auto& sections = writer.Sections();
    fuzz::Check(container.SectionCount() == sections.size(), "sections of the built container",
                static_cast<double>(container.SectionCount()), static_cast<double>(sections.size()));
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const ContainerSection section = container.Section(s);
        fuzz::Check(section.KeyCount() == sections[s].keys.size(), "keys of a built section",
                    static_cast<double>(section.KeyCount()), static_cast<double>(sections[s].keys.size()));
        for (const KeyedContainerWriter::Key& key : sections[s].keys) {
            fuzz::Check(key.value.size() == std::uint64_t{key.elementCount} * key.elementSize,
                        "a key's value and its element count and size", static_cast<double>(key.value.size()),
                        key.elementCount, key.elementSize);
        }
    }
    (void)DescribeContainer(container, "manifest");
    return 0;
}
