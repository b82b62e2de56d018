/*
 * Turns an EPSG code into the coordinate kind it stands for with a given datum and, for a
 * projected CRS, into a pool of PROJ objects that run its map projection. ResolveEpsgEnd looks the
 * code up, reduces it to its geodetic CRS, checks meridian and units, then compares datums with
 * the local and the global side. What passes yields a kind; a projected CRS also hands its PROJ
 * context and conversion to a MapProjection. Threads then call Acquire, convert through the Lease,
 * and its destructor returns the object under the mutex. Refusals in resolving are exceptions,
 * while a point that fails to convert gives false.
 */
#include "api/crs_endpoint.h"

#include <proj.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace datumshift {
namespace {

// A PROJ context of our own: no network (grids are never fetched), no messages on standard error
// (every failure is reported by us, with what to do).
PJ_CONTEXT* NewContext() {
    PJ_CONTEXT* context = proj_context_create();
    if (context == nullptr) {
        throw std::runtime_error("PROJ could not create a context");
    }
    proj_context_set_enable_network(context, 0);
    proj_log_level(context, PJ_LOG_NONE);
    return context;
}

// Owns a PROJ context until Release hands it on. Declare it before the objects created in it:
// locals are destroyed in reverse order, so the objects go while their context still exists.
class Context {
public:
    Context() : context_(NewContext()) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() {
        // Null after Release, when the new owner destroys the context.
        if (context_ != nullptr) {
            proj_context_destroy(context_);
        }
    }
    PJ_CONTEXT* Get() const { return context_; }
    PJ_CONTEXT* Release() { return std::exchange(context_, nullptr); }

private:
    PJ_CONTEXT* context_;
};

// Lets unique_ptr free PROJ objects, so each throw in this file cleans up what was created before
// it.
struct Destroy {
    void operator()(PJ* pj) const { proj_destroy(pj); }
};
using Object = std::unique_ptr<PJ, Destroy>;

// Gives an empty Object when the lookup fails; callers test for null rather than catch.
Object FromDatabase(PJ_CONTEXT* context, int code) {
    const std::string text = std::to_string(code);
    return Object(proj_create_from_database(context, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
}

// Copies the name into a string because PROJ's pointer belongs to the object. That makes it fine
// to pass a temporary, as the refusal messages do. A null object gives "unnamed".
std::string NameOf(const PJ* object) {
    const char* name = object != nullptr ? proj_get_name(object) : nullptr;
    return name != nullptr ? name : "unnamed";
}

// For 4258 and "ETRS89" this gives "EPSG:4258 (ETRS89)". ResolveEpsgEnd removes the last character
// to extend the text inside the parentheses, so the label has to end with the closing one.
std::string Label(int code, const std::string& name) { return "EPSG:" + std::to_string(code) + " (" + name + ")"; }

// Reads the object's first identifier, and gives an empty string when there is none, which the
// caller leaves out of its label. Unlike NameOf it has no null check of its own, so the object
// must exist.
std::string CodeOf(const PJ* object) {
    const char* authority = proj_get_id_auth_name(object, 0);
    const char* code = proj_get_id_code(object, 0);
    if (authority == nullptr || code == nullptr) {
        return {};
    }
    return std::string(authority) + ":" + code;
}

// Words for the refusal in ResolveEpsgEnd, which calls it after geographic, geocentric and
// projected types have been let through; those would fall to the default here.
const char* TypeName(PJ_TYPE type) {
    switch (type) {
        case PJ_TYPE_COMPOUND_CRS: return "compound";
        case PJ_TYPE_VERTICAL_CRS: return "vertical";
        case PJ_TYPE_ENGINEERING_CRS: return "engineering";
        case PJ_TYPE_BOUND_CRS: return "bound";
        case PJ_TYPE_TEMPORAL_CRS: return "temporal";
        default: return "non-geodetic";
    }
}

// Geocentric is left out on purpose: it is geodetic too, but its axes are lengths, and a projected
// CRS may not have it as its base here.
bool IsGeographic(PJ_TYPE type) {
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// Refuses a geodetic CRS whose coordinates are not those of the kinds: longitudes counted from
// another meridian than Greenwich, angles in another unit than the degree, or lengths in another
// unit than the metre. Taken as they are, such numbers would be plausible and wrong.
void RequireGreenwichDegrees(PJ_CONTEXT* context, const PJ* crs, const std::string& label) {
    // The meridian is a separate object that the caller of PROJ must free, hence the Object around
    // it.
    const Object meridian(proj_get_prime_meridian(context, crs));
    double longitude = 0.0;
    double factor = 0.0;
    if (meridian == nullptr ||
        proj_prime_meridian_get_parameters(context, meridian.get(), &longitude, &factor, nullptr) == 0) {
        throw std::invalid_argument(label + ": PROJ gives no prime meridian for it");
    }
    // An exact comparison is enough, since Greenwich is the zero of the scale and any offset,
    // however small, is another meridian.
    if (longitude != 0.0) {
        throw std::invalid_argument(label + " counts longitudes from the " + NameOf(meridian.get()) +
                                    " meridian, not from Greenwich: choose a CRS of the same datum whose "
                                    "longitudes are counted from Greenwich");
    }
    const Object system(proj_crs_get_coordinate_system(context, crs));
    // A missing coordinate system and a failed axis count both end up as -1, so one test covers
    // them.
    const int axes = system != nullptr ? proj_cs_get_axis_count(context, system.get()) : -1;
    if (axes < 0) {
        throw std::invalid_argument(label + ": PROJ gives no coordinate system for it");
    }
    const bool geographic = IsGeographic(proj_get_type(crs));
    constexpr double kDegree = std::numbers::pi / 180.0;
    for (int i = 0; i < axes; ++i) {
        double unit = 0.0;
        const char* unitName = nullptr;
        // PROJ gives the unit as a factor to the SI unit: radians for an angle, metres for a
        // length. The null arguments are details not needed here.
        if (proj_cs_get_axis_info(context, system.get(), i, nullptr, nullptr, nullptr, &unit, &unitName, nullptr,
                                  nullptr) == 0) {
            throw std::invalid_argument(label + ": PROJ gives no axis " + std::to_string(i + 1) + " for it");
        }
        // The first two axes of a geographic CRS are angles; a third, in the 3D case, is a height
        // in metres. A geocentric CRS has three lengths, so all of its axes are held to a factor
        // of 1.
        const bool angle = geographic && i < 2;
        const double wanted = angle ? kDegree : 1.0;
        // The tolerance is relative and absorbs rounding in the stored factor. A degree is about
        // 0.0174533 rad and a grad about 0.0157080, far outside it; a foot of 0.3048 fails against
        // 1 likewise. Written as a negated "<=" so that a NaN factor is refused too.
        if (!(std::fabs(unit - wanted) <= 1e-12 * wanted)) {
            throw std::invalid_argument(label + " gives its axis " + std::to_string(i + 1) + " in " +
                                        (unitName != nullptr ? unitName : "another unit") + ", not in " +
                                        (angle ? "degrees" : "metres") + ": choose a CRS of the same datum in " +
                                        (angle ? "degrees" : "metres"));
        }
    }
}

// A null on either side counts as different. ResolveEpsgEnd relies on this: a datum without a
// local or global CRS passes null here and simply matches nothing.
bool SameDatum(const PJ* a, const PJ* b) {
    return a != nullptr && b != nullptr && proj_is_equivalent_to(a, b, PJ_COMP_EQUIVALENT) != 0;
}

// The datum (or datum ensemble) of the CRS EPSG:code.
Object DatumOfCode(PJ_CONTEXT* context, int code) {
    // Freed on return; the datum is an object of its own and outlives it. An unknown code gives
    // null. "Forced" makes PROJ return a datum even where the CRS is defined on an ensemble, as
    // WGS 84 and ETRS89 are.
    const Object crs = FromDatabase(context, code);
    return Object(crs != nullptr ? proj_crs_get_datum_forced(context, crs.get()) : nullptr);
}

}  // namespace

// Takes ownership of both pointers once construction succeeds. The original is put in both lists,
// so the first Acquire leases it without cloning.
MapProjection::MapProjection(int code, std::string name, pj_ctx* context, PJconsts* operation)
    : code_(code), name_(std::move(name)), original_{context, operation} {
    free_.push_back(original_);
    all_.push_back(original_);
}

// Goes through all_, which also holds what is leased, and destroys each object before its context.
// A lease keeps a plain pointer to its owner, so every lease must end before the projection does.
MapProjection::~MapProjection() {
    for (const Handle& handle : all_) {
        proj_destroy(handle.pj);
        proj_context_destroy(handle.context);
    }
}

// Reuses a free object or makes a clone when none is left, so the pool grows to the largest number
// of leases held at once: three together need the original and two clones. The lock also covers
// the cloning, as all_ is changed there.
MapProjection::Lease MapProjection::Acquire() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
        const Handle handle = free_.back();
        free_.pop_back();
        return Lease(*this, handle.context, handle.pj);
    }
    // Another thread holds every object so far: a clone for this one, in a context of its own.
    Context context;
    // Should this fail, the local Context still owns the new context and frees it on the throw.
    PJ* clone = proj_clone(context.Get(), original_.pj);
    if (clone == nullptr) {
        throw std::runtime_error("PROJ could not copy the map projection of EPSG:" + std::to_string(code_));
    }
    // Entered in all_ but not in free_: it is already leased, and joins the free ones when its
    // lease ends.
    all_.push_back(Handle{context.Get(), clone});
    // From here the entry in all_ stands for the ownership; the lease merely borrows both
    // pointers.
    return Lease(*this, context.Release(), clone);
}

// A lease hands back just its PJ, so all_ is searched for the handle that also carries the
// matching context.
void MapProjection::Release(PJconsts* pj) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Handle& handle : all_) {
        if (handle.pj == pj) {
            free_.push_back(handle);
            return;
        }
    }
}

MapProjection::Lease::~Lease() {
    // Null in a lease that was moved from; without the test the same object would enter free_
    // twice and serve two threads at once.
    if (pj_ != nullptr) {
        owner_->Release(pj_);
    }
}

namespace {

// Converts one point with height and time set to zero. The outputs are written on success alone,
// so a caller's values survive a failure.
bool Run(PJ_CONTEXT* context, PJ* pj, PJ_DIRECTION direction, double x, double y, double& outX, double& outY, std::string* why) {
    // PROJ keeps an error number on the object until it is reset. Without this, one failed point
    // would make the test below reject the good points after it.
    proj_errno_reset(pj);
    const PJ_COORD out = proj_trans(pj, direction, proj_coord(x, y, 0.0, 0.0));
    // PROJ marks a failed point with HUGE_VAL in its coordinates, and the error number catches
    // failures that still leave finite ones.
    if (std::isfinite(out.xy.x) && std::isfinite(out.xy.y) && out.xy.x != HUGE_VAL && out.xy.y != HUGE_VAL &&
        proj_errno(pj) == 0) {
        outX = out.xy.x;
        outY = out.xy.y;
        return true;
    }
    if (why != nullptr) {
        const int error = proj_errno(pj);
        const char* text = error != 0 ? proj_context_errno_string(context, error) : nullptr;
        *why = text != nullptr ? text : "no finite result";
    }
    return false;
}

}  // namespace

bool MapProjection::Lease::Forward(double latitude, double longitude, double& easting, double& northing,
                                   std::string* why) const {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
        return false;
    }
    // The normalised operation takes longitude first, so the two arguments change places here.
    return Run(context_, pj_, PJ_FWD, longitude, latitude, easting, northing, why);
}

bool MapProjection::Lease::Inverse(double easting, double northing, double& latitude, double& longitude,
                                   std::string* why) const {
    if (!std::isfinite(easting) || !std::isfinite(northing)) {
        if (why != nullptr) {
            *why = "a value that is not finite";
        }
        return false;
    }
    // The first output is the longitude, the reverse of this method's own parameter order.
    return Run(context_, pj_, PJ_INV, easting, northing, longitude, latitude, why);
}

// "epsg:4258" gives 4258; "EPSG:", "EPSG:0", "EPSG:42x" and "EPSG: 42" give nullopt.
std::optional<int> ParseEpsgCode(std::string_view text) {
    constexpr std::string_view kPrefix = "EPSG:";
    // At least one digit and at most nine. The largest, 999999999, fits an int of 32 bits, so the
    // conversion below cannot overflow and its result needs no check.
    if (text.size() <= kPrefix.size() || text.size() > kPrefix.size() + 9) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        // The cast matters because toupper is undefined for negative values, which a plain char
        // may hold for bytes above 127.
        if (std::toupper(static_cast<unsigned char>(text[i])) != kPrefix[i]) {
            return std::nullopt;
        }
    }
    text.remove_prefix(kPrefix.size());
    int code = 0;
    // Checked before converting, since from_chars would accept a minus sign and stop quietly at
    // the first other character, reading "42x" as 42.
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::from_chars(text.data(), text.data() + text.size(), code);
    if (code <= 0) {
        return std::nullopt;
    }
    return code;
}

// The checks run from the code itself to its base, its units and then its datum, so each refusal
// can rely on what the earlier ones established and name it in its message.
EpsgEnd ResolveEpsgEnd(std::string_view datumName, int localCrs, int globalCrs, int code,
                       std::string_view gridNote) {
    Context context;
    PJ_CONTEXT* ctx = context.Get();
    const Object crs = FromDatabase(ctx, code);
    if (crs == nullptr) {
        const char* database = proj_context_get_database_path(ctx);
        throw std::invalid_argument("EPSG:" + std::to_string(code) + " is not a CRS in PROJ's database (" +
                                    (database != nullptr ? database : "proj.db not found") + ")");
    }
    EpsgEnd end;
    end.name = NameOf(crs.get());
    const std::string label = Label(code, end.name);
    const PJ_TYPE type = proj_get_type(crs.get());
    const bool projected = type == PJ_TYPE_PROJECTED_CRS;
    if (!projected && !IsGeographic(type) && type != PJ_TYPE_GEOCENTRIC_CRS) {
        throw std::invalid_argument(label + " is a " + TypeName(type) +
                                    " CRS: an end is a geographic, geocentric or projected CRS");
    }
    // Cloned when not projected, so that geodetic is an owned object in both cases and the steps
    // below need no distinction.
    const Object geodetic(projected ? proj_crs_get_geodetic_crs(ctx, crs.get()) : proj_clone(ctx, crs.get()));
    if (geodetic == nullptr || (projected && !IsGeographic(proj_get_type(geodetic.get())))) {
        throw std::invalid_argument(label + " is not projected from a geographic CRS");
    }
    // A projected CRS is named with its base: "EPSG:31467 (DHDN / 3-degree Gauss-Kruger zone 3,
    // based on EPSG:4314 DHDN)".
    std::string fullLabel = label;
    if (projected) {
        const std::string baseCode = CodeOf(geodetic.get());
        // Drops the closing parenthesis of the label; the next statement adds the base and closes
        // it again.
        fullLabel.pop_back();
        fullLabel += ", based on " + (baseCode.empty() ? std::string() : baseCode + " ") + NameOf(geodetic.get()) + ")";
    }
    RequireGreenwichDegrees(ctx, geodetic.get(), fullLabel);

    const Object datum(proj_crs_get_datum_forced(ctx, geodetic.get()));
    // Without a local CRS this stays null, and so it does for a code the database lacks. In either
    // case nothing matches the local side, and the messages below take their wording without a
    // local CRS.
    const Object localDatum = localCrs != 0 ? DatumOfCode(ctx, localCrs) : Object();
    const bool local = SameDatum(datum.get(), localDatum.get());
    // The global side. Where it is ETRS89, GRS 1980 as WGS 84 and ETRS89 both stand for it, to
    // the metre the same frame (EPSG's null transformation 1149); other frames on GRS 1980 (NAD83,
    // GDA2020, ITRF...) are not taken for it. Where the datum leads to another frame (NAD83 for
    // NAD27, GDA2020 for the GDA94 grids...) only that frame's datum is, never WGS 84: its
    // coordinates labelled WGS 84 would be a metre or two off and look right.
    const bool etrs89 = globalCrs == 4258;
    const Object globalDatum = globalCrs != 0 ? DatumOfCode(ctx, globalCrs) : Object();
    if (globalCrs != 0 && globalDatum == nullptr) {
        throw std::invalid_argument("the global CRS EPSG:" + std::to_string(globalCrs) + " of datum \"" +
                                    std::string(datumName) + "\" is not in PROJ's database");
    }
    // The local side is tried first, so a code on both datums counts as local. For example, 4326
    // is global when globalCrs is 4258, through the second comparison, but not when it is 4269,
    // where that comparison is skipped.
    const bool global = !local && (SameDatum(datum.get(), globalDatum.get()) ||
                                   (etrs89 && SameDatum(datum.get(), DatumOfCode(ctx, 4326).get())));
    // Handled apart from the refusal below, which looks globalCrs up to name it and so needs a
    // real code.
    if (!local && !global && globalCrs == 0) {
        // No EPSG CRS is taken for the global side: its name says no frame the program knows.
        std::string message = fullLabel + " is on the datum " + NameOf(datum.get()) + ", but datum \"" +
                              std::string(datumName) + "\" " + std::string(gridNote) +
                              ": its global side is named neither ETRS89 nor EPSG:<code>, so no EPSG CRS stands "
                              "for it; choose the kind global-llh or global-xyz";
        if (localDatum != nullptr) {
            message += ", or a CRS on its local CRS EPSG:" + std::to_string(localCrs) + " " +
                       NameOf(FromDatabase(ctx, localCrs).get()) + " (datum " + NameOf(localDatum.get()) + ")";
        } else {
            message += " (and local-llh or local-xyz for its local side)";
        }
        throw std::invalid_argument(message);
    }
    if (!local && !global) {
        const Object globalGeographic = FromDatabase(ctx, globalCrs);
        const std::string globalText = etrs89 ? std::string("the global frame (ETRS89 or WGS 84)")
                                              : "its global side " + NameOf(globalGeographic.get()) + " (EPSG:" +
                                                    std::to_string(globalCrs) + ", datum " +
                                                    NameOf(globalDatum.get()) + ")";
        // WGS 84 where the global side is another frame: say so, it is the likely mistake.
        const bool wgs84 = !etrs89 && SameDatum(datum.get(), DatumOfCode(ctx, 4326).get());
        std::string message = fullLabel + " is on the datum " + NameOf(datum.get()) +
                              (wgs84 ? " (not " + NameOf(globalGeographic.get()) + ")" : std::string()) +
                              ", but datum \"" + std::string(datumName) + "\" ";
        if (localDatum != nullptr) {
            const Object localGeographic = FromDatabase(ctx, localCrs);
            message += "leads between " + globalText + " and its local CRS EPSG:" + std::to_string(localCrs) + " " +
                       NameOf(localGeographic.get()) + " (datum " + NameOf(localDatum.get()) +
                       "): choose a CRS on one of those, or the kinds global-llh, local-llh";
        } else if (etrs89) {
            message += "has no EPSG code for its local CRS: only the global frame's CRSs (ETRS89, WGS 84) serve, "
                       "or the kinds local-llh and local-xyz";
        } else {
            message += "has no EPSG code for its local CRS: only CRSs on " + globalText +
                       " serve, or the kinds local-llh and local-xyz";
        }
        // Added last, so the reader learns which grid the two sides named above were taken from.
        if (!gridNote.empty()) {
            message += " (datum \"" + std::string(datumName) + "\" " + std::string(gridNote) + ")";
        }
        throw std::invalid_argument(message);
    }
    const bool cartesian = type == PJ_TYPE_GEOCENTRIC_CRS;
    // A projected CRS is not geocentric, so it always gets one of the two Llh kinds, that of its
    // base; the projection returned with it covers the step to easting and northing.
    end.kind = local ? (cartesian ? CoordinateKind::kLocalXyz : CoordinateKind::kLocalLlh)
                     : (cartesian ? CoordinateKind::kGlobalXyz : CoordinateKind::kGlobalLlh);
    // Nothing returned here refers to PROJ: the context and its objects are freed on leaving, and
    // projection stays null.
    if (!projected) {
        return end;
    }
    // The conversion from the base geographic CRS to the projected one (no datum change: the
    // two share their datum), with longitude, latitude and easting, northing as the axes.
    const Object operation(proj_create_crs_to_crs_from_pj(ctx, geodetic.get(), crs.get(), nullptr, nullptr));
    // Gives a second object and leaves the first alone, so operation is still freed on return
    // while normalized lives on.
    Object normalized(operation != nullptr ? proj_normalize_for_visualization(ctx, operation.get()) : nullptr);
    if (normalized == nullptr) {
        throw std::invalid_argument("PROJ gives no map projection for " + label);
    }
    // The context and the conversion are the projection's from here on.
    auto projection = std::make_shared<const MapProjection>(code, end.name, ctx, normalized.get());
    // Both owners let go only after make_shared has succeeded. Had it thrown, they would still
    // free the conversion and the context. The other PROJ objects of this function are destroyed
    // on return, while the projection in the result keeps their context alive.
    normalized.release();
    context.Release();
    end.projection = std::move(projection);
    return end;
}

}  // namespace datumshift
