// The built-in datums. Every object below lives in static storage and is constructed when the
// library is loaded, in the order written here (one translation unit keeps that order); each datum
// registers itself from its constructor. Unloading destroys them in reverse order, before the
// shared frames and the registry, which were created during the first construction that used them.
//
// Each family adds its objects at its place in this list; the order is part of the behaviour.

#include "core/datum_registry.h"
#include "datums/closed_form/amersfoort_datum.h"
#include "datums/closed_form/malaysian_helmert_datum.h"
#include "datums/closed_form/named_geodetic_datum.h"
#include "datums/closed_form/sjtsk_datum.h"
#include "datums/closed_form/soldner_datum.h"
#include "datums/dff_grid/egsa87_datum.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/ntf_grid_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "datums/nadcon/nadcon_datum.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datums/ntv2/gda_ntv2_datum.h"
#include "datums/ntv2/hs2_ntv2_datum.h"
#include "datums/ntv2/ntv2_d73_datum.h"
#include "datums/ntv2/ntv2_spain_datum.h"
#include "datums/ntv2/sa_s4283_datum.h"
#include "datums/ntv2/th_pd83_datum.h"
#include "datums/ntv2/user_ntv2_datum.h"
#include "datums/polynomial/ireland1965_datum.h"
#include "datums/polynomial/malaysian_polynomial_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"

namespace datumshift {
namespace {

// [1-2]   Amersfoort2004, Amersfoort2008 (closed form), each with its parameter set
AmersfoortDatum amersfoort2004(u"Amersfoort2004", Amersfoort2004Parameters());
AmersfoortDatum amersfoort2008(u"Amersfoort2008", Amersfoort2008Parameters());

// [3-4]   Soldner Netz88 and the Netz88 frame datum (closed form); the frame datum is created
//         here, after the datum, so that it is destroyed before it
SoldnerDatum soldnerNetz88(u"Soldner Netz88");
const GeodeticDatum& netz88FrameDatum = Netz88FrameDatum();

// [5-7]   S_JTSK, S_JTSK05, SJTSK_SK (closed form)
SjtskDatum sjtsk(u"S_JTSK");
SjtskDatum sjtsk05(u"S_JTSK05");
SjtskDatum sjtskSk(u"SJTSK_SK");

// [8-11]  Germany MV (.dff grid): the two name strings, then the two datums
const std::u16string kGermanyMvS42Name = u"Germany MV S42_83 (3)";
const std::u16string kGermanyMvRdName = u"Germany MV RD_83";
GridCorrectionDatum germanyMvS42(kGermanyMvS42Name);
GridCorrectionDatum germanyMvRd(kGermanyMvRdName);

// [12]    EGSA87 (.dff grid)
Egsa87Datum egsa87(u"EGSA87");

// [13]    Ireland1965 (polynomial)
Ireland1965Datum ireland1965(u"Ireland1965");

// [14-16] Everest Borneo and Everest peninsular ellipsoids, the reference datum of the Malaysian
//         polynomial datums
const Ellipsoid everestBorneo(6377298.556, 300.8017);
const Ellipsoid everestPeninsular(6377304.063, 300.8017);
const GeodeticDatum malaysianReference(Grs1980Ellipsoid());

// [17-22] Malaysian seven-parameter sets: global to local first, local to global second
const NamedGeodeticDatum mrt48ToLocal(u"MRT48", everestPeninsular, 381.46888, -777.31353, 88.68038,
                                      2.63189, 2.07355, -12.11994, 0.24859 / 1000000.0);
const NamedGeodeticDatum mrt48ToGlobal(u"MRT48", everestPeninsular, -381.42407, 777.33682,
                                       -88.66677, -2.63177, -2.0737, 12.11991,
                                       -0.24859 / 1000000.0);
const NamedGeodeticDatum bt68SabahToLocal(u"BT68(SABAH)", everestBorneo, 596.08297, -624.51105,
                                          2.77458, -1.44639, -0.88308, 1.82849, -1.045511e-05);
const NamedGeodeticDatum bt68SabahToGlobal(u"BT68(SABAH)", everestBorneo, -596.09491, 624.51262,
                                           -2.7815, 1.4464, 0.88308, -1.82849, 1.045516e-05);
const NamedGeodeticDatum bt68SarawakToLocal(u"BT68(SARAWAK)", everestBorneo, 519.24719, -676.1241,
                                            83.69672, 1.2844, -0.51514, 4.79005,
                                            -9.3945 / 1000000.0);
const NamedGeodeticDatum bt68SarawakToGlobal(u"BT68(SARAWAK)", everestBorneo, -519.26763,
                                             676.11908, -83.69458, -1.28439, 0.51517, -4.79004,
                                             9.39456e-06);

// The sets as the Malaysian Helmert datums look them up (addresses only: constant-initialised).
constexpr MalaysianHelmertSets malaysianSets{
    &bt68SabahToLocal, &bt68SabahToGlobal, &bt68SarawakToLocal,
    &bt68SarawakToGlobal, &mrt48ToLocal, &mrt48ToGlobal,
};

// [23-27] BT68(SABAH), BT68(SARAWAK), MRT48 (closed form), GDM2009, GDM2006 (polynomial)
MalaysianHelmertDatum bt68Sabah(u"BT68(SABAH)", malaysianSets);
MalaysianHelmertDatum bt68Sarawak(u"BT68(SARAWAK)", malaysianSets);
MalaysianHelmertDatum mrt48(u"MRT48", malaysianSets);
MalaysianPolynomialDatum gdm2009(u"GDM2009", malaysianReference);
MalaysianPolynomialDatum gdm2006(u"GDM2006", malaysianReference);

// [28-29] NZGD49 shift datum, NZGD49 (.dff grid)
const GeodeticDatum nzgd49ShiftDatum = MakeNzgd49ShiftDatum();
Nzgd49Datum nzgd49(u"NZGD49", nzgd49ShiftDatum);

// [30]    PL_ETRF2000 (.dff grid)
PlEtrf2000Datum plEtrf2000(u"PL_ETRF2000");

// [31-33] Clarke 1880 IGN, NTF datum, NTFgrille (.dff grid)
const Ellipsoid clarke1880Ign(kNtfEllipsoidA, kNtfEllipsoidInverseF);
const GeodeticDatum ntfDatum(clarke1880Ign, kNtfTranslationX, kNtfTranslationY, kNtfTranslationZ, 0.0,
                             0.0, 0.0, 0.0);
NtfGridDatum ntfGrille(u"NTFgrille", ntfDatum);

// [34-35] NADCON area names (kNadconAreaNames) and the seven areas, filled by each NADCON datum
NadconAreaTable nadconAreas;

// [36-39] Clarke 1866 and the three NAD27 shift datums (translations only)
const Ellipsoid clarke1866(6378206.4, 294.9786982, 0, Ellipsoid::kInverseFlattening);
const GeodeticDatum nad27ShiftDatum(clarke1866, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0);
const GeodeticDatum ak27ShiftDatum(clarke1866, -5.0, 135.0, 172.0, 0.0, 0.0, 0.0, 0.0);
const GeodeticDatum prvi27ShiftDatum(clarke1866, 11.0, 72.0, -101.0, 0.0, 0.0, 0.0, 0.0);

// [40-42] NAD27, AK27, PRVI27 (NADCON)
NadconDatum nad27(u"NAD27", nadconAreas, nad27ShiftDatum, ak27ShiftDatum, prvi27ShiftDatum);
NadconDatum ak27(u"AK27", nadconAreas, nad27ShiftDatum, ak27ShiftDatum, prvi27ShiftDatum);
NadconDatum prvi27(u"PRVI27", nadconAreas, nad27ShiftDatum, ak27ShiftDatum, prvi27ShiftDatum);

// [43-46] GDA94(2020) conformal grids; the GDA94(2020) height datum is created by the first.
GdaNtv2Datum gdaConDist(u"GDA94(2020)_CON_DIST");
GdaNtv2Datum gdaCon(u"GDA94(2020)_CON");
GdaNtv2Datum gdaConChri(u"GDA94(2020)_CON_CHRI");
GdaNtv2Datum gdaConCoco(u"GDA94(2020)_CON_COCO");

// [47-50] configurable NTv2 tables
ConfigurableNtv2Datum nad27Csrs(u"NAD27(CSRS)", true);
ConfigurableNtv2Datum nad83Csrs(u"NAD83(CSRS)", true);
ConfigurableNtv2Datum ats77Csrs(u"ATS77(CSRS)", true);
ConfigurableNtv2Datum dhdn90(u"DHDN90", true);

// [51-52] Portuguese NTv2 grids, each with a copy of its height datum
Ntv2D73Datum ntv2D73(u"NTV2D73", D73HeightDatum());
Ntv2D73Datum ntv2DLx(u"NTV2DLx", DlxHeightDatum());

// [53]    the built-in user table
UserNtv2Datum ntv2User(u"NTV2_USER", true);

// [54-56] Spanish height datum, then the Spanish and Balearic grids that share it
const GeodeticDatum& spanishHeightDatum = SpanishHeightDatum();
Ntv2SpainDatum ntv2Spain(u"NTV2SPAIN");
Ntv2SpainDatum ntv2Bale(u"NTV2BALE");

// [57-60] Bessel 1841 and Krassowsky 1940, then the TH and SA height datums of the two
//         container NTv2 grids
const Ellipsoid& bessel1841 = Bessel1841Ellipsoid();
const Ellipsoid& krassowsky1940 = Krassowsky1940Ellipsoid();
const GeodeticDatum& thHeightDatum = ThHeightDatum();
const GeodeticDatum& saHeightDatum = SaHeightDatum();

// [61-62] NTv2 grids from containers (SA_S4283 prefers a .gsb file of its name)
ThPd83Datum thPd83(u"TH_PD83");
SaS4283Datum saS4283(u"SA_S4283");

// [63-64] HS2 grids
Hs2Ntv2Datum hs2Tn15(u"HS2TN15");
Hs2Ntv2Datum hs2Tn02(u"HS2TN02");

// [65-66] RDNAP2018, RDCON2018 (.dff grid)
Rdnap2018Datum rdnap2018(u"RDNAP2018");
Rdnap2018Datum rdcon2018(u"RDCON2018");

}  // namespace
}  // namespace datumshift
