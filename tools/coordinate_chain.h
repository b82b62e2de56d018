// The coordinate kinds of `datumshift transform` and the chain of conversions between two of
// them. Header-only and free of the library, so that the tests can check it directly.
//
// The four kinds lie on one line, each conversion joining two neighbours:
//
//   global-llh  <-- GRS 1980 -->  global-xyz  <-- directions 0 / 1 -->  local-xyz
//                                                                           ^
//                                                          directions 2 / 3 |
//                                                                           v
//                                                                       local-llh
//
// so going from one kind to another walks the line and takes every conversion on the way.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace datumshift::cli {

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

namespace detail {

// Position on the line drawn at the top of this file.
inline int LinePosition(CoordinateKind kind) {
    switch (kind) {
        case CoordinateKind::kGlobalLlh: return 0;
        case CoordinateKind::kGlobalXyz: return 1;
        case CoordinateKind::kLocalXyz: return 2;
        case CoordinateKind::kLocalLlh: return 3;
    }
    return 0;
}

// The conversion from position p to p + 1 (up) or to p - 1 (down).
inline Step Edge(int p, bool up) {
    switch (p) {
        case 0: return {StepKind::kGlobalGeodeticToCartesian, 0};          // 0 -> 1
        case 1: return up ? Step{StepKind::kDatum, 0}                       // 1 -> 2
                          : Step{StepKind::kGlobalCartesianToGeodetic, 0};  // 1 -> 0
        case 2: return up ? Step{StepKind::kDatum, 3} : Step{StepKind::kDatum, 1};
        default: return {StepKind::kDatum, 2};                              // 3 -> 2
    }
}

}  // namespace detail

// The conversions that turn `from` into `to`, in order (none when they are equal).
inline Chain PlanChain(CoordinateKind from, CoordinateKind to) {
    Chain chain;
    int p = detail::LinePosition(from);
    const int target = detail::LinePosition(to);
    while (p != target) {
        const bool up = target > p;
        chain.steps[chain.count++] = detail::Edge(p, up);
        p += up ? 1 : -1;
    }
    return chain;
}

}  // namespace datumshift::cli
