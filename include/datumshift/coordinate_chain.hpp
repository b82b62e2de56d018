// The four coordinate kinds (global and local, Cartesian and geodetic) and the chain of
// conversions between two of them, which the batch interface and `datumshift transform` run.
// Header-only and free of the library's exports, so that the tests can check it directly; part of
// the installed batch interface (datumshift/batch.hpp includes it) and needing nothing else.
//
// The kinds form a tree around global-xyz, each conversion joining two neighbours. For most
// datums (GeodeticChain::kThroughLocalCartesian) it is a line:
//
//   global-llh  <-- GRS 1980 -->  global-xyz  <-- directions 0 / 1 -->  local-xyz
//                                                                           ^
//                                                          directions 2 / 3 |
//                                                                           v
//                                                                       local-llh
//
// A datum whose directions 2 and 3 take and give global Cartesian coordinates themselves
// (GeodeticChain::kFromGlobalCartesian) hangs local-llh on global-xyz instead:
//
//   global-llh  <-- GRS 1980 -->  global-xyz  <-- directions 0 / 1 -->  local-xyz
//                                     ^
//                    directions 2 / 3 |
//                                     v
//                                 local-llh
//
// so going from one kind to another climbs from the first towards global-xyz until it meets the
// path down to the second, and takes every conversion on the way.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace datumshift {

// Which of a datum's conversions link global geodetic coordinates (GRS 1980) to its local
// geodetic ones, the global frame's own conversions on GRS 1980 joining geodetic and Cartesian.
enum class GeodeticChain {
    // Global Cartesian -> direction 0 -> local Cartesian -> direction 3 -> local geodetic, and
    // back by direction 2 then direction 1: directions 2 and 3 work on the local ellipsoid.
    kThroughLocalCartesian,
    // Global Cartesian -> direction 3 -> local geodetic, back by direction 2: directions 2 and 3
    // take and give global Cartesian coordinates themselves, and directions 0 and 1 stand apart
    // (global to local Cartesian and back).
    kFromGlobalCartesian,
};

enum class CoordinateKind { kGlobalXyz, kGlobalLlh, kLocalXyz, kLocalLlh };

inline constexpr std::array<CoordinateKind, 4> kAllCoordinateKinds = {
    CoordinateKind::kGlobalXyz, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalXyz,
    CoordinateKind::kLocalLlh};

inline const char* CoordinateKindName(CoordinateKind kind) {
    switch (kind) {
        case CoordinateKind::kGlobalXyz: return "global-xyz";
        case CoordinateKind::kGlobalLlh: return "global-llh";
        case CoordinateKind::kLocalXyz: return "local-xyz";
        case CoordinateKind::kLocalLlh: return "local-llh";
    }
    return "?";
}

inline std::optional<CoordinateKind> ParseCoordinateKind(std::string_view text) {
    for (const CoordinateKind kind : kAllCoordinateKinds) {
        if (text == CoordinateKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// Latitude, longitude, height (the other kinds are X, Y, Z).
inline bool IsGeodetic(CoordinateKind kind) {
    return kind == CoordinateKind::kGlobalLlh || kind == CoordinateKind::kLocalLlh;
}

// The names of the four directions of TransformDatum, by number.
inline constexpr std::array<const char*, 4> kDirectionNames = {
    "global-to-local", "local-to-global", "local-geodetic-to-cartesian",
    "local-cartesian-to-geodetic"};

inline const char* DirectionName(int direction) {
    return direction >= 0 && direction < 4 ? kDirectionNames[static_cast<std::size_t>(direction)]
                                           : "?";
}

// A direction given by its name or its number 0 to 3.
inline std::optional<int> ParseDirection(std::string_view text) {
    for (std::size_t i = 0; i < kDirectionNames.size(); ++i) {
        if (text == kDirectionNames[i] || (text.size() == 1 && text[0] == static_cast<char>('0' + i))) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// The kinds a direction converts from and to.
inline std::pair<CoordinateKind, CoordinateKind> DirectionKinds(int direction) {
    switch (direction) {
        case 0: return {CoordinateKind::kGlobalXyz, CoordinateKind::kLocalXyz};
        case 1: return {CoordinateKind::kLocalXyz, CoordinateKind::kGlobalXyz};
        case 2: return {CoordinateKind::kLocalLlh, CoordinateKind::kLocalXyz};
        default: return {CoordinateKind::kLocalXyz, CoordinateKind::kLocalLlh};
    }
}

enum class StepKind {
    kGlobalGeodeticToCartesian,  // GRS 1980 latitude, longitude, height -> X, Y, Z
    kGlobalCartesianToGeodetic,  // GRS 1980 X, Y, Z -> latitude, longitude, height
    kDatum,                      // TransformDatum in `direction`
};

struct Step {
    StepKind kind = StepKind::kDatum;
    int direction = 0;

    bool operator==(const Step&) const = default;
};

inline std::string StepName(const Step& step) {
    switch (step.kind) {
        case StepKind::kGlobalGeodeticToCartesian: return "global geodetic to Cartesian (GRS 1980)";
        case StepKind::kGlobalCartesianToGeodetic: return "global Cartesian to geodetic (GRS 1980)";
        case StepKind::kDatum: break;
    }
    return std::string("direction ") + std::to_string(step.direction) + " (" +
           DirectionName(step.direction) + ")";
}

struct Chain {
    std::array<Step, 3> steps{};
    std::size_t count = 0;
};

namespace chain_detail {

// The neighbour of a kind on the way to global-xyz (global-xyz itself has none).
inline std::optional<CoordinateKind> Parent(CoordinateKind kind, GeodeticChain link) {
    switch (kind) {
        case CoordinateKind::kGlobalLlh:
        case CoordinateKind::kLocalXyz: return CoordinateKind::kGlobalXyz;
        case CoordinateKind::kLocalLlh:
            return link == GeodeticChain::kFromGlobalCartesian ? CoordinateKind::kGlobalXyz
                                                               : CoordinateKind::kLocalXyz;
        case CoordinateKind::kGlobalXyz: break;
    }
    return std::nullopt;
}

// The conversion from a kind to its parent (up) or from the parent to the kind (down). Whatever
// the parent of local-llh, directions 2 and 3 join the two.
inline Step Edge(CoordinateKind kind, bool up) {
    switch (kind) {
        case CoordinateKind::kGlobalLlh:
            return {up ? StepKind::kGlobalGeodeticToCartesian : StepKind::kGlobalCartesianToGeodetic, 0};
        case CoordinateKind::kLocalXyz: return {StepKind::kDatum, up ? 1 : 0};
        case CoordinateKind::kLocalLlh: return {StepKind::kDatum, up ? 2 : 3};
        case CoordinateKind::kGlobalXyz: break;
    }
    return {};
}

// `kind` and its ancestors up to global-xyz, in that order (at most three).
inline std::array<CoordinateKind, 3> PathToRoot(CoordinateKind kind, GeodeticChain link, std::size_t& length) {
    std::array<CoordinateKind, 3> path{};
    length = 0;
    std::optional<CoordinateKind> k = kind;
    while (k) {
        path[length++] = *k;
        k = Parent(*k, link);
    }
    return path;
}

}  // namespace chain_detail

// The conversions that turn `from` into `to`, in order (none when they are equal), for a datum
// whose geodetic coordinates are linked as `link` says.
inline Chain PlanChain(CoordinateKind from, CoordinateKind to,
                       GeodeticChain link = GeodeticChain::kThroughLocalCartesian) {
    std::size_t upLength = 0;
    std::size_t downLength = 0;
    const auto up = chain_detail::PathToRoot(from, link, upLength);
    const auto down = chain_detail::PathToRoot(to, link, downLength);
    // Drop the common part of the two paths (their shared end at global-xyz and above).
    while (upLength > 0 && downLength > 0 && up[upLength - 1] == down[downLength - 1]) {
        --upLength;
        --downLength;
    }
    Chain chain;
    for (std::size_t i = 0; i < upLength; ++i) {
        chain.steps[chain.count++] = chain_detail::Edge(up[i], true);
    }
    for (std::size_t i = downLength; i > 0; --i) {
        chain.steps[chain.count++] = chain_detail::Edge(down[i - 1], false);
    }
    return chain;
}

}  // namespace datumshift
