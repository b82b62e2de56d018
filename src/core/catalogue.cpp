// The built-in datums. Every object below lives in static storage and is constructed when the
// library is loaded, in the order written here (one translation unit keeps that order); each datum
// registers itself from its constructor. Unloading destroys them in reverse order, before the
// shared frames and the registry, which were created during the first construction that used them.
//
// Each family adds its objects at its place in this list; the order is part of the behaviour.

#include "core/datum_registry.h"
#include "core/shared_frames.h"
#include "datums/closed_form/amersfoort_datum.h"
#include "datums/closed_form/sjtsk_datum.h"
#include "datums/closed_form/soldner_datum.h"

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

// [8-11]  Germany MV S42_83 (3), Germany MV RD_83 (grid)
// [12]    EGSA87 (grid)
// [13]    Ireland1965 (national)
// [14-27] Malaysian ellipsoids, parameter sets, BT68(SABAH), BT68(SARAWAK), MRT48, GDM2009, GDM2006
// [28-29] NZGD49 shift datum, NZGD49 (grid)
// [30]    PL_ETRF2000 (grid)
// [31-33] Clarke 1880 IGN, NTF datum, NTFgrille (national)
// [34-42] NADCON areas and shift datums, NAD27, AK27, PRVI27 (national)
// [43-46] GDA94(2020)_CON_DIST, GDA94(2020)_CON, GDA94(2020)_CON_CHRI, GDA94(2020)_CON_COCO (ntv2)
// [47-50] NAD27(CSRS), NAD83(CSRS), ATS77(CSRS), DHDN90 (ntv2)
// [51-52] NTV2D73, NTV2DLx (ntv2)
// [53]    NTV2_USER (ntv2)
// [54-56] Spanish height datum, NTV2SPAIN, NTV2BALE (ntv2)
// [57-62] container NTv2 frames, TH_PD83, SA_S4283 (ntv2)
// [63-64] HS2TN15, HS2TN02 (ntv2)
// [65-66] RDNAP2018, RDCON2018 (national)

}  // namespace
}  // namespace datumshift
