// Ends of a transformation named by EPSG code: which of the four coordinate kinds a CRS of PROJ's
// database stands for with a given datum, and, for a projected CRS, the map projection between it
// and its base geographic CRS. PROJ does the map projection only; the datum part is the library's.
// For the batch interface and the front ends, never for the plugin.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datumshift/coordinate_chain.hpp"

struct pj_ctx;
struct PJconsts;

namespace datumshift {

// The map projection of one projected CRS, from its base geographic CRS (longitude, latitude in
// degrees, Greenwich) to easting, northing in the CRS's unit, whatever axis order the CRS
// declares. A PROJ object serves one thread at a time, so each thread leases one of its own
// (cloned into a context of its own) and hands it back.
class MapProjection {
public:
    // One PROJ object, held by one thread between Acquire and the lease's end.
    class Lease {
    public:
        Lease(const MapProjection& owner, pj_ctx* context, PJconsts* pj) : owner_(&owner), context_(context), pj_(pj) {}
        Lease(Lease&& other) noexcept
            : owner_(other.owner_), context_(other.context_), pj_(std::exchange(other.pj_, nullptr)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

        // Degrees in, easting and northing out (and back); false where PROJ fails or gives a value
        // that is not finite. `why` gets PROJ's reason where asked for.
        bool Forward(double latitude, double longitude, double& easting, double& northing,
                     std::string* why = nullptr) const;
        bool Inverse(double easting, double northing, double& latitude, double& longitude,
                     std::string* why = nullptr) const;

    private:
        const MapProjection* owner_;
        pj_ctx* context_;
        PJconsts* pj_;
    };

    MapProjection(int code, std::string name, pj_ctx* context, PJconsts* operation);
    MapProjection(const MapProjection&) = delete;
    MapProjection& operator=(const MapProjection&) = delete;
    ~MapProjection();

    int Code() const { return code_; }
    const std::string& Name() const { return name_; }
    // A PROJ object for this thread until the lease ends; throws std::runtime_error when PROJ
    // cannot make one.
    Lease Acquire() const;

private:
    struct Handle {
        pj_ctx* context;
        PJconsts* pj;
    };
    void Release(PJconsts* pj) const;

    int code_;
    std::string name_;
    Handle original_;
    mutable std::mutex mutex_;
    mutable std::vector<Handle> free_;  // clones no thread holds
    mutable std::vector<Handle> all_;   // every clone, destroyed with the projection
};

// What an EPSG code stands for with one datum.
struct EpsgEnd {
    CoordinateKind kind = CoordinateKind::kGlobalLlh;  // for a projected CRS: its base's kind
    std::string name;                                   // the CRS's name in PROJ's database
    std::shared_ptr<const MapProjection> projection;    // a projected CRS only
};

// The code of "EPSG:NNNN" (any letter case, digits only); nullopt for any other text.
std::optional<int> ParseEpsgCode(std::string_view text);

// What EPSG:code stands for with the datum `datumName` (the registered name), whose local
// geographic CRS is EPSG:localCrs (0 when it has none) and whose global side stands for the
// geographic CRS EPSG:globalCrs: a geographic (2D or 3D) or geocentric CRS of the datum's local
// side or of its global side, or a projected CRS whose base geographic CRS is one of those. The
// global side is globalCrs's datum; where that is ETRS89 (4258), WGS 84's as well. Throws
// std::invalid_argument, saying why and what to choose, for a code PROJ's database does not hold,
// a CRS of another type, one on another datum (naming the datum's two ends), and one whose base
// counts longitudes from another meridian or in another unit. globalCrs 0 means no EPSG CRS
// stands for the global side (a grid naming it neither ETRS89 nor "EPSG:<code>"); `gridNote`,
// where given, completes "datum X ..." in a refusal with the grid the sides were taken from.
EpsgEnd ResolveEpsgEnd(std::string_view datumName, int localCrs, int globalCrs, int code,
                       std::string_view gridNote = {});

}  // namespace datumshift
