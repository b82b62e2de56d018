#pragma once

// PROJ's cct on points, for checking results against PROJ on files the tests write.

#include <filesystem>
#include <string>
#include <vector>

namespace datumshift::test {

// Runs `cct -d DIGITS OPERATION points.txt` in `folder` (network off), the points written there one
// a line; for each output line the numbers on it (fewer than asked, or none, where PROJ gives no
// result). Empty when cct cannot be run.
std::vector<std::vector<double>> RunCct(const std::filesystem::path& folder, const std::string& operation, int digits,
                                        const std::vector<std::vector<double>>& points);

}  // namespace datumshift::test
