// The vector kernels, compiled once for each instruction set Highway targets here (foreach_target:
// on x86-64 SSSE3, SSE4, AVX2 and AVX-512, with Highway's one-lane scalar target as the baseline
// any processor runs) and dispatched at run time to the best one the processor has. The sine, cosine and arctangent come
// from SLEEF's 1-ulp vector functions for the same instruction set (SSE2/SSE4.1, AVX2, AVX-512F);
// the baseline calls the C library per lane. The latitude's arctangent is SLEEF's 3.5-ulp one
// (see Atan2).
//
// This file is compiled with -ffp-contract=off: a multiplication and an addition stay two
// roundings, as in the per-point code, so that the seven-parameter kernel gives its results bit
// for bit and the conversions differ from theirs only by the transcendental functions' last bits.

#include "geodesy/vector/kernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "geodesy/vector/kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

// SLEEF's functions for the instruction sets used here, declared once: sleef.h declares the AVX
// and AVX-512 ones only in code compiled with -mavx or -mavx512f, whereas each target here gets
// its instructions from Highway's target attributes. The structures are SLEEF's pairs (x: sine,
// y: cosine), returned as its ABI returns them.
#if HWY_ARCH_X86 && !defined(DATUMSHIFT_SLEEF_DECLARED)
#define DATUMSHIFT_SLEEF_DECLARED
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
// Each function carries the instruction set it is built for, so that its vectors pass in
// registers of that set (the ABI SLEEF was compiled with).
#define DATUMSHIFT_AVX2 __attribute__((target("avx2,fma")))
#define DATUMSHIFT_AVX512 __attribute__((target("avx512f")))
extern "C" {
struct DatumshiftSleefPair128 {
    __m128d x, y;
};
struct DatumshiftSleefPair256 {
    __m256d x, y;
};
struct DatumshiftSleefPair512 {
    __m512d x, y;
};
DatumshiftSleefPair128 Sleef_sincosd2_u10sse2(__m128d);
__m128d Sleef_atan2d2_u10sse2(__m128d, __m128d);
__m128d Sleef_atan2d2_u35sse2(__m128d, __m128d);
DatumshiftSleefPair128 Sleef_sincosd2_u10sse4(__m128d);
__m128d Sleef_atan2d2_u10sse4(__m128d, __m128d);
__m128d Sleef_atan2d2_u35sse4(__m128d, __m128d);
DATUMSHIFT_AVX2 DatumshiftSleefPair256 Sleef_sincosd4_u10avx2(__m256d);
DATUMSHIFT_AVX2 __m256d Sleef_atan2d4_u10avx2(__m256d, __m256d);
DATUMSHIFT_AVX2 __m256d Sleef_atan2d4_u35avx2(__m256d, __m256d);
DATUMSHIFT_AVX512 DatumshiftSleefPair512 Sleef_sincosd8_u10avx512f(__m512d);
DATUMSHIFT_AVX512 __m512d Sleef_atan2d8_u10avx512f(__m512d, __m512d);
DATUMSHIFT_AVX512 __m512d Sleef_atan2d8_u35avx512f(__m512d, __m512d);
}
#undef DATUMSHIFT_AVX2
#undef DATUMSHIFT_AVX512
// Whether SLEEF's 256- and 512-bit functions can be called: GCC passes their vectors as the target
// attributes of the declarations say, clang 14 as the file's own instruction set (SSE2) would and
// so passes them wrongly. With clang the AVX2 and AVX-512 targets call SLEEF's SSE4.1 functions
// on each pair of lanes instead (same formulas, fewer lanes a call).
#if defined(__clang__)
#define DATUMSHIFT_SLEEF_WIDE 0
#else
#define DATUMSHIFT_SLEEF_WIDE 1
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

HWY_BEFORE_NAMESPACE();
namespace datumshift::vector {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2
#define DATUMSHIFT_AVX_TARGET 1
#else
#define DATUMSHIFT_AVX_TARGET 0
#endif

// SLEEF's 128-bit SSE4.1 functions on each pair of lanes of a wider vector (see
// DATUMSHIFT_SLEEF_WIDE).
HWY_INLINE HWY_MAYBE_UNUSED void PairwiseSinCos(D d, V x, V& s, V& c) {
#if HWY_ARCH_X86
    HWY_ALIGN double in[hn::MaxLanes(d)];
    HWY_ALIGN double so[hn::MaxLanes(d)];
    HWY_ALIGN double co[hn::MaxLanes(d)];
    hn::Store(x, d, in);
    for (std::size_t i = 0; i + 2 <= hn::Lanes(d); i += 2) {
        const DatumshiftSleefPair128 r = Sleef_sincosd2_u10sse4(_mm_load_pd(in + i));
        _mm_store_pd(so + i, r.x);
        _mm_store_pd(co + i, r.y);
    }
    s = hn::Load(d, so);
    c = hn::Load(d, co);
#else
    (void)d;
    (void)x;
    (void)s;
    (void)c;
#endif
}

template <bool kFast>
HWY_INLINE HWY_MAYBE_UNUSED V PairwiseAtan2(D d, V y, V x) {
#if HWY_ARCH_X86
    HWY_ALIGN double yi[hn::MaxLanes(d)];
    HWY_ALIGN double xi[hn::MaxLanes(d)];
    hn::Store(y, d, yi);
    hn::Store(x, d, xi);
    for (std::size_t i = 0; i + 2 <= hn::Lanes(d); i += 2) {
        const __m128d a = _mm_load_pd(yi + i);
        const __m128d b = _mm_load_pd(xi + i);
        _mm_store_pd(yi + i, kFast ? Sleef_atan2d2_u35sse4(a, b) : Sleef_atan2d2_u10sse4(a, b));
    }
    return hn::Load(d, yi);
#else
    (void)x;
    (void)d;
    return y;
#endif
}

// sin x and cos x, each within 1 ulp.
HWY_INLINE void SinCos(D d, V x, V& s, V& c) {
#if DATUMSHIFT_AVX_TARGET && !DATUMSHIFT_SLEEF_WIDE
    PairwiseSinCos(d, x, s, c);
#elif HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    (void)d;
    const DatumshiftSleefPair512 r = Sleef_sincosd8_u10avx512f(x.raw);
    s = V{r.x};
    c = V{r.y};
#elif HWY_TARGET == HWY_AVX2
    (void)d;
    const DatumshiftSleefPair256 r = Sleef_sincosd4_u10avx2(x.raw);
    s = V{r.x};
    c = V{r.y};
#elif HWY_TARGET == HWY_SSE4
    (void)d;
    const DatumshiftSleefPair128 r = Sleef_sincosd2_u10sse4(x.raw);
    s = V{r.x};
    c = V{r.y};
#elif HWY_TARGET == HWY_SSSE3
    (void)d;
    const DatumshiftSleefPair128 r = Sleef_sincosd2_u10sse2(x.raw);
    s = V{r.x};
    c = V{r.y};
#else
    // The baseline: lane by lane through the C library.
    HWY_ALIGN double in[hn::MaxLanes(d)];
    HWY_ALIGN double so[hn::MaxLanes(d)];
    HWY_ALIGN double co[hn::MaxLanes(d)];
    hn::Store(x, d, in);
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
        so[i] = std::sin(in[i]);
        co[i] = std::cos(in[i]);
    }
    s = hn::Load(d, so);
    c = hn::Load(d, co);
#endif
}

// atan2(y, x) within 1 ulp, or with kFast within 3.5 ulp (under 2 ulp as measured) and twice as
// fast: for the latitude, whose ulp of at most 2.2e-16 rad keeps even 3.5 ulp within 5 nm on the
// ground.
template <bool kFast>
HWY_INLINE V Atan2(D d, V y, V x) {
#if DATUMSHIFT_AVX_TARGET && !DATUMSHIFT_SLEEF_WIDE
    return PairwiseAtan2<kFast>(d, y, x);
#elif HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    (void)d;
    return V{kFast ? Sleef_atan2d8_u35avx512f(y.raw, x.raw) : Sleef_atan2d8_u10avx512f(y.raw, x.raw)};
#elif HWY_TARGET == HWY_AVX2
    (void)d;
    return V{kFast ? Sleef_atan2d4_u35avx2(y.raw, x.raw) : Sleef_atan2d4_u10avx2(y.raw, x.raw)};
#elif HWY_TARGET == HWY_SSE4
    (void)d;
    return V{kFast ? Sleef_atan2d2_u35sse4(y.raw, x.raw) : Sleef_atan2d2_u10sse4(y.raw, x.raw)};
#elif HWY_TARGET == HWY_SSSE3
    (void)d;
    return V{kFast ? Sleef_atan2d2_u35sse2(y.raw, x.raw) : Sleef_atan2d2_u10sse2(y.raw, x.raw)};
#else
    // The baseline: lane by lane through the C library.
    HWY_ALIGN double yi[hn::MaxLanes(d)];
    HWY_ALIGN double xi[hn::MaxLanes(d)];
    hn::Store(y, d, yi);
    hn::Store(x, d, xi);
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
        yi[i] = std::atan2(yi[i], xi[i]);
    }
    return hn::Load(d, yi);
#endif
}

#undef DATUMSHIFT_AVX_TARGET

HWY_INLINE M AllFinite(V x, V y, V z) { return hn::And(hn::IsFinite(x), hn::And(hn::IsFinite(y), hn::IsFinite(z))); }

// The lanes of one group whose ok is 1 (all of them, mostly).
HWY_INLINE M Wanted(D d, const std::uint8_t* ok) {
    const std::size_t lanes = hn::Lanes(d);
    bool all = true;
    for (std::size_t i = 0; i < lanes; ++i) {
        all = all && ok[i] == 1;
    }
    if (all) {
        return hn::FirstN(d, lanes);
    }
    HWY_ALIGN double wanted[hn::MaxLanes(d)];
    for (std::size_t i = 0; i < lanes; ++i) {
        wanted[i] = ok[i] == 1 ? 1.0 : 0.0;
    }
    return hn::Eq(hn::Load(d, wanted), hn::Set(d, 1.0));
}

// Writes a group's results where `done`, and ok 0 (or kLeftToScalar where `left`) to the wanted
// lanes that are not done.
HWY_INLINE void Finish(D d, M wanted, M done, M left, V x, V y, V z, double* a, double* b, double* c,
                       std::uint8_t* ok) {
    const M write = hn::And(wanted, done);
    if (hn::AllTrue(d, write)) {
        hn::StoreU(x, d, a);
        hn::StoreU(y, d, b);
        hn::StoreU(z, d, c);
        return;
    }
    hn::BlendedStore(x, write, d, a);
    hn::BlendedStore(y, write, d, b);
    hn::BlendedStore(z, write, d, c);
    const M refused = hn::AndNot(done, wanted);
    if (hn::AllFalse(d, refused)) {
        return;
    }
    HWY_ALIGN double status[hn::MaxLanes(d)];
    hn::Store(hn::IfThenElse(refused, hn::IfThenElseZero(left, hn::Set(d, 2.0)), hn::Set(d, 1.0)), d, status);
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
        if (status[i] != 1.0) {
            ok[i] = status[i] == 2.0 ? kLeftToScalar : 0;
        }
    }
}

// Runs `group` on each full group of lanes and on the last, partial one through buffers.
template <class Group>
HWY_INLINE void EachGroup(D d, double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, Group group) {
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        group(a + i, b + i, c + i, ok + i);
    }
    if (i == n) {
        return;
    }
    HWY_ALIGN double ta[hn::MaxLanes(d)];
    HWY_ALIGN double tb[hn::MaxLanes(d)];
    HWY_ALIGN double tc[hn::MaxLanes(d)];
    std::uint8_t tok[hn::MaxLanes(d)];
    const std::size_t rest = n - i;
    for (std::size_t j = 0; j < lanes; ++j) {
        ta[j] = j < rest ? a[i + j] : 0.0;
        tb[j] = j < rest ? b[i + j] : 0.0;
        tc[j] = j < rest ? c[i + j] : 0.0;
        tok[j] = j < rest ? ok[i + j] : 0;
    }
    group(ta, tb, tc, tok);
    std::memcpy(a + i, ta, rest * sizeof(double));
    std::memcpy(b + i, tb, rest * sizeof(double));
    std::memcpy(c + i, tc, rest * sizeof(double));
    std::memcpy(ok + i, tok, rest);
}

void GeodeticToCartesian(const EllipsoidConstants& e, double* a, double* b, double* c, std::uint8_t* ok,
                         std::size_t n) {
    const D d;
    const V semiMajor = hn::Set(d, e.a);
    const V e2 = hn::Set(d, e.e2);
    const V oneMinusE2 = hn::Set(d, e.oneMinusE2);
    const V one = hn::Set(d, 1.0);
    const V degreesPerRadian = hn::Set(d, 57.29577951308232);
    const V ninety = hn::Set(d, 90.0);
    const V heightLimit = hn::Set(d, 1e300);
    const V longitudeLimit = hn::Set(d, 15.0);
    EachGroup(d, a, b, c, ok, n, [&](double* pa, double* pb, double* pc, std::uint8_t* pok) {
        const M wanted = Wanted(d, pok);
        if (hn::AllFalse(d, wanted)) {
            return;
        }
        const V lat = hn::LoadU(d, pa);
        const V lon = hn::LoadU(d, pb);
        const V h = hn::LoadU(d, pc);
        // SLEEF reduces the angles of all lanes by a slower method, whose last bits differ, when
        // any lane is large or not a number: the lanes that will not be used are given 0 and
        // longitudes beyond ±15 rad go per point, so that each point's result does not depend on
        // its neighbours (nor on how a batch is split).
        const M finite = AllFinite(lat, lon, h);
        const M smallLongitude = hn::Le(hn::Abs(lon), longitudeLimit);
        const M used = hn::And(wanted, hn::And(finite, smallLongitude));
        V sinLat;
        V cosLat;
        V sinLon;
        V cosLon;
        SinCos(d, hn::IfThenElseZero(used, lat), sinLat, cosLat);
        SinCos(d, hn::IfThenElseZero(used, lon), sinLon, cosLon);
        const V nu = hn::Div(semiMajor, hn::Sqrt(hn::Sub(one, hn::Mul(hn::Mul(e2, sinLat), sinLat))));
        const V q = hn::Mul(hn::Add(nu, h), cosLat);
        const V x = hn::Mul(q, cosLon);
        const V y = hn::Mul(q, sinLon);
        const V z = hn::Mul(hn::Add(hn::Mul(nu, oneMinusE2), h), sinLat);
        // The latitude test as the per-point code makes it, in degrees (NaN fails it).
        const M inRange = hn::Le(hn::Abs(hn::Mul(lat, degreesPerRadian)), ninety);
        const M left = hn::And(finite, hn::Or(hn::Gt(hn::Abs(h), heightLimit), hn::Not(smallLongitude)));
        const M done = hn::AndNot(left, hn::And(hn::And(finite, inRange), AllFinite(x, y, z)));
        Finish(d, wanted, done, left, x, y, z, pa, pb, pc, pok);
    });
}

void CartesianToGeodetic(const EllipsoidConstants& e, double* a, double* b, double* c, std::uint8_t* ok,
                         std::size_t n) {
    const D d;
    const V semiMajor = hn::Set(d, e.a);
    const V e2 = hn::Set(d, e.e2);
    const V oneMinusE2 = hn::Set(d, e.oneMinusE2);
    const V oneMinusF = hn::Set(d, e.oneMinusF);
    const V oneMinusF2 = hn::Set(d, e.oneMinusF2);
    const V e2A = hn::Set(d, e.e2A);
    const V ep2B = hn::Set(d, e.ep2B);
    const V minRadius2 = hn::Set(d, e.minRadius2);
    const V maxRadius2 = hn::Set(d, e.maxRadius2);
    const V one = hn::Set(d, 1.0);
    const V halfPi = hn::Set(d, 1.5707963267948966);
    EachGroup(d, a, b, c, ok, n, [&](double* pa, double* pb, double* pc, std::uint8_t* pok) {
        const M wanted = Wanted(d, pok);
        if (hn::AllFalse(d, wanted)) {
            return;
        }
        const V x0 = hn::LoadU(d, pa);
        const V y0 = hn::LoadU(d, pb);
        const V z0 = hn::LoadU(d, pc);
        const M finite = AllFinite(x0, y0, z0);
        const V r2 = hn::Add(hn::Add(hn::Mul(x0, x0), hn::Mul(y0, y0)), hn::Mul(z0, z0));
        const M closed = hn::And(hn::Ge(r2, minRadius2), hn::Le(r2, maxRadius2));
        // The lanes that will not be used get a point on the equator, so that no value of theirs
        // reaches the functions of the others.
        const M used = hn::And(wanted, hn::And(finite, closed));
        const V x = hn::IfThenElse(used, x0, semiMajor);
        const V y = hn::IfThenElseZero(used, y0);
        const V z = hn::IfThenElseZero(used, z0);
        const V p2 = hn::Add(hn::Mul(x, x), hn::Mul(y, y));
        // Ellipsoid::ClosedFormToGeodetic (see there for the method).
        const V p = hn::Sqrt(p2);
        const V scale1 = hn::Div(one, hn::Sqrt(hn::Add(hn::Mul(z, z), hn::Mul(oneMinusF2, p2))));
        const V sinBeta1 = hn::Mul(z, scale1);
        const V cosBeta1 = hn::Mul(hn::Mul(oneMinusF, p), scale1);
        const V num1 = hn::Add(z, hn::Mul(ep2B, hn::Mul(hn::Mul(sinBeta1, sinBeta1), sinBeta1)));
        const V den1 = hn::Sub(p, hn::Mul(e2A, hn::Mul(hn::Mul(cosBeta1, cosBeta1), cosBeta1)));
        const V tanNum = hn::Mul(oneMinusF, num1);
        const V scale2 = hn::Div(one, hn::Sqrt(hn::Add(hn::Mul(tanNum, tanNum), hn::Mul(den1, den1))));
        const V sinBeta2 = hn::Mul(tanNum, scale2);
        const V cosBeta2 = hn::Mul(den1, scale2);
        const V num = hn::Add(z, hn::Mul(ep2B, hn::Mul(hn::Mul(sinBeta2, sinBeta2), sinBeta2)));
        const V den = hn::Sub(p, hn::Mul(e2A, hn::Mul(hn::Mul(cosBeta2, cosBeta2), cosBeta2)));
        // Within ±π/2 as double rounds it, where a last-bit error could step beyond.
        const V lat = hn::Min(hn::Max(Atan2<true>(d, num, den), hn::Neg(halfPi)), halfPi);
        const V lon = Atan2<false>(d, y, x);
        // As there, but with one division: sin φ and cos φ through 1 / ρ, and sin²φ from sin φ
        // (a rounding or two more, well inside the tolerance, for two divisions fewer).
        const V inverseRho = hn::Div(one, hn::Sqrt(hn::Add(hn::Mul(num, num), hn::Mul(den, den))));
        const V sinLat = hn::Mul(num, inverseRho);
        const V cosLat = hn::Mul(den, inverseRho);
        const V nu = hn::Div(semiMajor, hn::Sqrt(hn::Sub(one, hn::Mul(e2, hn::Mul(sinLat, sinLat)))));
        const V h = hn::Add(hn::Mul(hn::Sub(p, hn::Mul(nu, cosLat)), cosLat),
                            hn::Mul(hn::Sub(z, hn::Mul(hn::Mul(nu, oneMinusE2), sinLat)), sinLat));
        const M left = hn::AndNot(closed, finite);
        const M done = hn::And(hn::And(finite, closed), AllFinite(lat, lon, h));
        Finish(d, wanted, done, left, lat, lon, h, pa, pb, pc, pok);
    });
}

void ApplyAffine(const Affine& f, double* a, double* b, double* c, std::uint8_t* ok, std::size_t n) {
    const D d;
    V m[9];
    for (int i = 0; i < 9; ++i) {
        m[i] = hn::Set(d, f.m[i]);
    }
    const V t1x = hn::Set(d, f.t1[0]);
    const V t1y = hn::Set(d, f.t1[1]);
    const V t1z = hn::Set(d, f.t1[2]);
    const V t2x = hn::Set(d, f.t2[0]);
    const V t2y = hn::Set(d, f.t2[1]);
    const V t2z = hn::Set(d, f.t2[2]);
    const V k1 = hn::Set(d, f.k1);
    const V k2 = hn::Set(d, f.k2);
    const M none = hn::FirstN(d, 0);
    EachGroup(d, a, b, c, ok, n, [&](double* pa, double* pb, double* pc, std::uint8_t* pok) {
        const M wanted = Wanted(d, pok);
        if (hn::AllFalse(d, wanted)) {
            return;
        }
        const V bx = hn::Mul(hn::Sub(hn::LoadU(d, pa), t1x), k1);
        const V by = hn::Mul(hn::Sub(hn::LoadU(d, pb), t1y), k1);
        const V bz = hn::Mul(hn::Sub(hn::LoadU(d, pc), t1z), k1);
        const V x = hn::Add(t2x, hn::Mul(k2, hn::Add(hn::Add(hn::Mul(m[0], bx), hn::Mul(m[1], by)), hn::Mul(m[2], bz))));
        const V y = hn::Add(t2y, hn::Mul(k2, hn::Add(hn::Add(hn::Mul(m[3], bx), hn::Mul(m[4], by)), hn::Mul(m[5], bz))));
        const V z = hn::Add(t2z, hn::Mul(k2, hn::Add(hn::Add(hn::Mul(m[6], bx), hn::Mul(m[7], by)), hn::Mul(m[8], bz))));
        Finish(d, wanted, AllFinite(x, y, z), none, x, y, z, pa, pb, pc, pok);
    });
}

int64_t ThisTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace datumshift::vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace datumshift::vector {

HWY_EXPORT(GeodeticToCartesian);
HWY_EXPORT(CartesianToGeodetic);
HWY_EXPORT(ApplyAffine);
HWY_EXPORT(ThisTarget);

namespace {

// Read once: DATUMSHIFT_SIMD=off turns the kernels off.
bool& EnabledFlag() {
    static bool enabled = [] {
        const char* value = std::getenv("DATUMSHIFT_SIMD");
        return value == nullptr || std::strcmp(value, "off") != 0;
    }();
    return enabled;
}

}  // namespace

void GeodeticToCartesian(const EllipsoidConstants& e, double* a, double* b, double* c, std::uint8_t* ok,
                         std::size_t n) {
    HWY_DYNAMIC_DISPATCH(GeodeticToCartesian)(e, a, b, c, ok, n);
}

void CartesianToGeodetic(const EllipsoidConstants& e, double* a, double* b, double* c, std::uint8_t* ok,
                         std::size_t n) {
    HWY_DYNAMIC_DISPATCH(CartesianToGeodetic)(e, a, b, c, ok, n);
}

void ApplyAffine(const Affine& f, double* a, double* b, double* c, std::uint8_t* ok, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ApplyAffine)(f, a, b, c, ok, n);
}

bool Enabled() { return EnabledFlag(); }

void SetEnabled(bool enabled) { EnabledFlag() = enabled; }

std::string ActiveTarget() { return TargetName(HWY_DYNAMIC_DISPATCH(ThisTarget)()); }

std::vector<std::int64_t> RunnableTargets() { return hwy::SupportedAndGeneratedTargets(); }

std::string TargetName(std::int64_t target) { return hwy::TargetName(target); }

void ForceTarget(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }

}  // namespace datumshift::vector
#endif  // HWY_ONCE
