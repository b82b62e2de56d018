// Suggestions for a mistyped datum name: the registered names closest to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace datumshift::cli {

// The edit distance (insertions, deletions and substitutions of single bytes) between the two
// texts with ASCII letters compared in either case.
std::size_t CaseInsensitiveEditDistance(std::string_view a, std::string_view b);

// Up to `limit` of `candidates` closest to `wanted`, nearest first (ties in the candidates'
// order). A candidate is close when its distance is at most a third of the longer of the two
// names (at least 2), or when one name contains the other in any letter case (a part of two or
// three characters only at the start); so a short typo is caught and an unrelated name is not
// offered.
std::vector<std::string> ClosestNames(std::string_view wanted, const std::vector<std::string>& candidates,
                                      std::size_t limit = 3);

// ClosestNames among the names of the registered datums.
std::vector<std::string> ClosestRegisteredNames(std::string_view wanted);

// " (did you mean "A", "B" or "C"?)" for the suggestions, empty for none.
std::string DidYouMean(const std::vector<std::string>& names);

}  // namespace datumshift::cli
