#pragma once

// The container families of fuzz_container in the order its first input byte chooses them, by
// the data-file name each one reads. The seed writer prefixes each example container with the
// byte of its family.

#include <cstddef>
#include <string_view>

namespace datumshift::fuzz {

inline constexpr const char* kContainerFamilyFiles[] = {
    "Germany MV RD_83.dff", "EGSA87.dff",    "nzgd2kgrid9911.dff", "PL_ETRF2000.dff",
    "NTFgrille.dff",        "RDNAP2018.dff", "TH_PD83.dff",        "SA_S4283.dff",
};
inline constexpr std::size_t kContainerFamilyCount = std::size(kContainerFamilyFiles);

// The family byte of a data-file name; the families that share a schema with a listed one (the
// other Germany MV grid, RDCON2018) take its byte. kContainerFamilyCount for none.
inline std::size_t ContainerFamilyOf(std::string_view file) {
    if (file == "Germany MV S42_83 (3).dff") return 0;
    if (file == "RDCON2018.dff") return 5;
    for (std::size_t i = 0; i < kContainerFamilyCount; ++i) {
        if (file == kContainerFamilyFiles[i]) return i;
    }
    return kContainerFamilyCount;
}

}  // namespace datumshift::fuzz
