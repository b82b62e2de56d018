/*
 * Ranks candidate names against a mistyped one and words the best of them as a hint to append to a
 * message. Registered names are gathered afresh on each call and passed to the general ranking,
 * which combines an edit distance with a containment test. No state is kept between calls.
 */
#include "name_suggestions.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <utility>

#include "cli_support.h"
#include "core/datum_registry.h"
#include "core/local_datum.h"

namespace datumshift::cli {
namespace {

// The cast matters because tolower is undefined for negative values, which bytes of non-ASCII text
// can have where char is signed.
char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// True when `text` holds `part` in any letter case: at its start for a part of two or three
// characters ("RD" for "RDNAP2018"), anywhere for a longer one ("CSRS").
bool ContainsFolded(std::string_view text, std::string_view part) {
    if (part.size() < 2 || part.size() > text.size()) {
        return false;
    }
    // The size check above keeps this subtraction from wrapping. For "CSRS" in "NAD83CSRS" the
    // last start is 9 - 4 = 5, where it matches.
    const std::size_t last = part.size() < 4 ? 0 : text.size() - part.size();
    for (std::size_t at = 0; at <= last; ++at) {
        if (std::equal(part.begin(), part.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char x, char y) { return Folded(x) == Folded(y); })) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::size_t CaseInsensitiveEditDistance(std::string_view a, std::string_view b) {
    // One row of the distance table at a time: row[j] is the distance between the first i bytes
    // of a and the first j bytes of b.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which the inner loop overwrites before it is
        // needed. For "RD" against "RT" the row goes from 0 1 2 to 1 0 1 to 2 1 1, giving 1.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> ClosestNames(std::string_view wanted, const std::vector<std::string>& candidates,
                                      std::size_t limit) {
    std::vector<std::pair<std::size_t, std::size_t>> close;  // distance, index
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& name = candidates[i];
        const std::size_t distance = CaseInsensitiveEditDistance(wanted, name);
        const std::size_t longer = std::max(wanted.size(), name.size());
        // The floor of 2 decides up to 8 bytes; 9 bytes allow 3.
        const bool near = distance <= std::max<std::size_t>(2, longer / 3);
        // "RD" is 7 edits from "RDNAP2018", so only containment keeps it.
        if (near || ContainsFolded(name, wanted) || ContainsFolded(wanted, name)) {
            close.emplace_back(distance, i);
        }
    }
    // Names kept by containment still rank by their full distance, so nearer ones can push them
    // past the limit.
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> names;
    for (std::size_t k = 0; k < close.size() && k < limit; ++k) {
        names.push_back(candidates[close[k].second]);
    }
    return names;
}

std::vector<std::string> ClosestRegisteredNames(std::string_view wanted) {
    std::vector<std::string> names;
    GetRegistry().ForEach([&names](const std::u16string&, LocalDatum& datum) { names.push_back(DatumName(datum)); });
    return ClosestNames(wanted, names);
}

std::string DidYouMean(const std::vector<std::string>& names) {
    if (names.empty()) {
        return {};
    }
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The last name gets " or " and earlier ones a comma; two names therefore have no
            // comma.
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += '"';
        text += names[i];
        text += '"';
    }
    text += "?)";
    return text;
}

}  // namespace datumshift::cli
