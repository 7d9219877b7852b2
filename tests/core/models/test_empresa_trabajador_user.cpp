/*
 * Tests how company, worker, user and membership models are built from stored maps: which defaults
 * fill absent keys, which wrongly typed values raise TypeError and which are tolerated. The
 * fixture's manual clock supplies the date for rows stored without one, so those defaults can be
 * compared exactly. Other tests cover colour text, access codes, copies with changed fields, and
 * writing permissions back in a fixed key order.
 */
#include "clock_fixture.h"

#include "errors/app_exception.h"
#include "models/company_member_model.h"
#include "models/empresa_model.h"
#include "models/trabajador_model.h"
#include "models/user_model.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Inherits the set-up that installs a fresh manual clock before each test, so moving the clock in
// one test does not affect the next. Tests that read a default date need it, hence TEST_F
// throughout.
class DomainModelTest : public ManualClockTest {};

// --- Company -----------------------------------------------------------------

TEST_F(DomainModelTest, EmpresaReadsKeptKeysAndDefaults)
{
    const EmpresaModel empty = EmpresaModel::fromMap("E1", {});
    EXPECT_EQ(empty.id, "E1");
    EXPECT_EQ(empty.nombre, "");
    EXPECT_EQ(empty.codigo, "");
    // A company with no stored flag counts as active, and optional fields stay without a value
    // instead of becoming empty text.
    EXPECT_TRUE(empty.activo);
    EXPECT_FALSE(empty.colorHex.has_value());
    EXPECT_FALSE(empty.emailAdmin.has_value());

    // A stored null, as in logoLightUrl, reads the same as an absent key. Keys such as admins and
    // radio_km are not compared below, but their values still have to be of an accepted kind or
    // the read would throw.
    const EmpresaModel full =
        EmpresaModel::fromMap("E2", {{"nombre", "Acme"},
                                     {"codigo", "ACM1234"},
                                     {"activo", false},
                                     {"colorHex", "#6D39D9"},
                                     {"logoLightUrl", cloud::nullValue()},
                                     {"emailAdmin", "a@b.c"},
                                     {"admins", QVariantList{"u1"}},
                                     {"radio_km", 2},
                                     {"payrollCycle", QVariantMap{}},
                                     {"fechaCreacion", QVariant::fromValue(cloud::Timestamp(0))}});
    EXPECT_EQ(full.nombre, "Acme");
    EXPECT_EQ(full.codigo, "ACM1234");
    EXPECT_FALSE(full.activo);
    EXPECT_EQ(full.colorHex, "#6D39D9");
    EXPECT_FALSE(full.logoLightUrl.has_value());
    EXPECT_EQ(full.emailAdmin, "a@b.c");
}

TEST_F(DomainModelTest, EmpresaRejectsWrongKindsAlsoInKeysItDoesNotKeep)
{
    // Each bad value is alone in its map, so the throw can only come from that key. QVariant would
    // quietly convert "true" to a bool, so the reader has to check the stored kind first. Lists
    // are checked by element: "u1" is fine, but the 3 after it rejects the whole map.
    const struct {
        const char* key;
        QVariant value;
    } cases[] = {
        {"nombre", 5},
        {"activo", "true"},
        {"admins", QVariantList{"u1", 3}},
        {"admins", "u1"},
        {"zona_trabajo", 1},
        {"fechaCreacion", "hoy"},
        {"config", "x"},
        {"payrollCycle", QVariantList{}},
        {"superAdminUid", 9},
        {"nombreLowercase", true},
    };
    for (const auto& c : cases)
        EXPECT_THROW(EmpresaModel::fromMap("E", {{c.key, c.value}}), TypeError) << c.key;
    // Zone numbers stored as text are left to the zone check.
    EXPECT_NO_THROW(EmpresaModel::fromMap("E", {{"radio_km", "7"}, {"latitud_centro", "x"}}));
}

TEST_F(DomainModelTest, ColourReadAndWrite)
{
    EXPECT_EQ(EmpresaModel::colorToHex(EmpresaModel::kBrandColor), "#6D39D9");
    EXPECT_EQ(EmpresaModel::colorToHex(0x800a0b0c), "#0A0B0C");  // alpha is not stored

    // Six digits get full alpha, so "6d39d9" gives 0xFF6D39D9. Eight digits are read alpha first,
    // so "#806D39D9" keeps 0x80. Leading # signs are optional and may repeat. A wrong length or a
    // non-hex digit gives no value instead of a substitute colour.
    const struct {
        const char* text;
        std::optional<QRgb> expected;
    } cases[] = {
        {"6d39d9", 0xFF6D39D9},   {"#6D39D9", 0xFF6D39D9},   {"##6D39D9", 0xFF6D39D9}, {"#806D39D9", 0x806D39D9},
        {"#6D39D", std::nullopt}, {"#GG39D9", std::nullopt}, {"", std::nullopt},       {"#", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmpresaModel::parseColorHex(c.text), c.expected) << c.text;

    // The worker login takes the first usable key among the aliases.
    EXPECT_EQ(EmpresaModel::firstStoredColor({{"colorHex", "  "},
                                              {"hexColor", "zz"},
                                              {"primaryColor", 5},
                                              {"brandColor", "#112233"},
                                              {"color", "#445566"}}),
              0xFF112233);
    // Unusable entries are passed over without a throw, as the blank text, "zz" and the number 5
    // are above. When no key is left, the result is no value, not the brand colour.
    EXPECT_FALSE(EmpresaModel::firstStoredColor({}).has_value());
}

TEST_F(DomainModelTest, IdAndAccessCodeRule)
{
    // For a 13-digit value this equals clock / 100 % 10000: 17654321098 leaves 1098. Two clock
    // values within the same hundred therefore give the same digits.
    const qint64 clock = 1765432109876;  // digits 8 to 11: "1098"
    // The prefix is the first three usable letters in upper case, with accents folded and spaces
    // and punctuation dropped: "A/B Corp" gives ABC and "Ça va" gives CAV. A short name keeps a
    // short prefix, as YO does, and a name with no usable letter gets EMP.
    const struct {
        const char* nombre;
        const char* expected;
    } cases[] = {
        {"Acme", "ACM1098"},     {"  acme sl ", "ACM1098"}, {"Yo", "YO1098"}, {"ñandú", "NAN1098"},
        {"A/B Corp", "ABC1098"}, {"///", "EMP1098"},        {"", "EMP1098"},  {"北京公司", "EMP1098"},
        {".Net", "NET1098"},     {"Ça va", "CAV1098"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmpresaModel::generarCodigo(QString::fromUtf8(c.nombre), clock), QString::fromUtf8(c.expected))
            << c.nombre;
    // The number is padded with zeros to four digits, so 42 becomes 0042.
    EXPECT_EQ(EmpresaModel::codigoConDigitos("Acme", 42), "ACM0042");
}

// --- Worker ------------------------------------------------------------------

TEST_F(DomainModelTest, TrabajadorReadsDefaults)
{
    const TrabajadorModel t = TrabajadorModel::fromMap("w1", {});
    EXPECT_EQ(t.id, "w1");
    // The id passed to fromMap is not copied into uid; a worker stored without one keeps it empty.
    EXPECT_EQ(t.uid, "");
    EXPECT_EQ(t.pin, "");
    EXPECT_TRUE(t.activo);
    // Exact equality works because the manual clock stands still until a test advances it.
    EXPECT_EQ(t.fechaCreacion, clock_->nowUtc());
    EXPECT_TRUE(t.empresasAsignadas.isEmpty());
    EXPECT_EQ(t.minimoHoras, 0.0);
    EXPECT_EQ(t.sortOrder, 0);
    EXPECT_FALSE(t.config.has_value());
    EXPECT_FALSE(t.tieneFoto());
}

TEST_F(DomainModelTest, TrabajadoresReadTogetherTakeTheirReadingInstantForAMissingDate)
{
    // The clock has moved on since the workers were read: only a worker
    // stored without a date takes the instant of the read.
    const QDateTime leidos = clock_->nowUtc();
    // Without this step both instants would be equal, and the test would pass whichever one the
    // model used.
    clock_->advanceMs(60'000);
    const QVariantMap conFecha{{"fechaCreacion", QVariant::fromValue(cloud::Timestamp(0))}};
    // Without a date, the single read gives 09:31 UTC and the read with an instant gives 09:30.
    // With a stored date the instant is ignored and both give the stored one.
    const struct {
        const char* caso;
        QVariantMap data;
    } cases[] = {{"without a date", {}}, {"with a stored date", conFecha}};
    for (const auto& c : cases) {
        const TrabajadorModel solo = TrabajadorModel::fromMap("w1", c.data);
        const TrabajadorModel juntos = TrabajadorModel::fromMap("w1", c.data, leidos);
        EXPECT_EQ(juntos.fechaCreacion, c.data.isEmpty() ? leidos : solo.fechaCreacion) << c.caso;
        if (c.data.isEmpty()) {
            EXPECT_EQ(solo.fechaCreacion, clock_->nowUtc()) << c.caso;
        }
        // Keeps the comparison above meaningful: if the single read also gave the earlier instant,
        // the two ways of reading could not be told apart.
        EXPECT_NE(solo.fechaCreacion, leidos) << c.caso;
    }
}

TEST_F(DomainModelTest, TrabajadorNumbersAndCategoryMaps)
{
    const TrabajadorModel t = TrabajadorModel::fromMap(
        "w1", {{"sortOrder", 2500.9},
               {"minimoHoras", 4},
               {"categoria", "Global"},
               {"categoriaIdPorEmpresa", QVariantMap{{"E1", cloud::nullValue()}, {"E2", "c2"}}},
               {"categoriaPorEmpresa", QVariantMap{{"E1", ""}, {"E2", "Caja"}, {"E3", 7}}},
               {"empresasAsignadas", QVariantList{"E1", "E2"}},
               {"fotoUrl", "https://x/p.jpg"}});
    // The fraction is cut off, not rounded: 2500.9 gives 2500. In the other direction, a whole
    // number is accepted for the decimal field minimoHoras.
    EXPECT_EQ(t.sortOrder, 2500);
    EXPECT_EQ(t.minimoHoras, 4.0);
    // A null stored for a company is held as an empty string, while a company absent from the map,
    // such as E9, gives no value. Callers can tell the two apart.
    EXPECT_EQ(t.categoriaIdParaEmpresa("E1"), QString());
    EXPECT_EQ(t.categoriaIdParaEmpresa("E2"), "c2");
    EXPECT_FALSE(t.categoriaIdParaEmpresa("E9").has_value());
    EXPECT_EQ(t.categoriaParaEmpresa("E1"), "");  // held as "", not the global category
    EXPECT_EQ(t.categoriaParaEmpresa("E2"), "Caja");
    // A number inside this map becomes text, whereas a number in nombre throws.
    EXPECT_EQ(t.categoriaParaEmpresa("E3"), "7");
    // Only a company missing from the map falls back to the global category.
    EXPECT_EQ(t.categoriaParaEmpresa("E9"), "Global");
    EXPECT_EQ(t.empresasAsignadas, (QStringList{"E1", "E2"}));
    EXPECT_TRUE(t.tieneFoto());

    // If either category field is not a map at all, it reads as empty instead of throwing.
    const TrabajadorModel lenient =
        TrabajadorModel::fromMap("w1", {{"categoriaIdPorEmpresa", QVariantList{"E1"}}, {"categoriaPorEmpresa", "x"}});
    EXPECT_TRUE(lenient.categoriaIdPorEmpresa.isEmpty());
    EXPECT_TRUE(lenient.categoriaPorEmpresa.isEmpty());
}

TEST_F(DomainModelTest, TrabajadorWrongKinds)
{
    // Numbers are not parsed from text and 1 is not taken as true. The same strictness applies to
    // list elements and to dates.
    const struct {
        const char* key;
        QVariant value;
    } cases[] = {
        {"nombre", 3},
        {"pin", 1234},
        {"minimoHoras", "4"},
        {"activo", 1},
        {"config", "x"},
        {"sortOrder", "1"},
        {"empresasAsignadas", QVariantList{1}},
        {"fechaCreacion", 5},
    };
    for (const auto& c : cases)
        EXPECT_THROW(TrabajadorModel::fromMap("w", {{c.key, c.value}}), TypeError) << c.key;
}

TEST_F(DomainModelTest, TrabajadorEmptyAndCopyWith)
{
    const TrabajadorModel e = TrabajadorModel::empty();
    EXPECT_TRUE(e.activo);
    EXPECT_EQ(e.fechaCreacion, clock_->nowUtc());

    TrabajadorModel t = TrabajadorModel::fromMap("w1", {{"nombre", "Ana"}, {"pin", "1234"}, {"fotoUrl", "u"}});
    // The second argument is an explicit empty optional, which clears the photo. Leaving it out,
    // as the last check does, keeps it, so clearing and keeping are separate requests.
    const TrabajadorModel c = t.copyWith(QStringLiteral("9999"), std::optional<QString>(), std::nullopt, 3);
    EXPECT_EQ(c.pin, "9999");
    EXPECT_FALSE(c.fotoUrl.has_value());
    EXPECT_EQ(c.sortOrder, 3);
    EXPECT_EQ(c.nombre, "Ana");
    // Reading "u" here also shows that making the earlier copy left the source unchanged.
    EXPECT_EQ(t.copyWith().fotoUrl, "u");
}

// --- Profile and memberships ---------------------------------------------------

TEST_F(DomainModelTest, RoleReading)
{
    // Role names match exactly, including case, and "owner" is read as superAdmin. Anything else,
    // even a number, falls back to worker instead of throwing as other profile fields do.
    const struct {
        QVariant stored;
        UserRole role;
    } cases[] = {
        {"owner", UserRole::superAdmin},  {"superAdmin", UserRole::superAdmin},
        {"admin", UserRole::admin},       {"Admin", UserRole::worker},
        {"worker", UserRole::worker},     {QVariant(), UserRole::worker},
        {"SuperAdmin", UserRole::worker}, {3, UserRole::worker},
    };
    for (const auto& c : cases) {
        QVariantMap data;
        // An invalid QVariant stands for an absent key, so the key is left out instead of being
        // stored with an empty value.
        if (c.stored.isValid())
            data["rol"] = c.stored;
        EXPECT_EQ(UserModel::fromMap("u", data).rol, c.role) << c.stored.toString().toStdString();
    }
    EXPECT_EQ(userRoleName(UserRole::superAdmin), "superAdmin");
    EXPECT_TRUE(UserModel::fromMap("u", {{"rol", "owner"}}).isSuperAdmin());
}

TEST_F(DomainModelTest, ProfileReading)
{
    const UserModel u = UserModel::fromMap("u1", {});
    EXPECT_EQ(u.uid, "u1");
    EXPECT_TRUE(u.activo);
    EXPECT_EQ(u.fechaRegistro, clock_->nowUtc());
    EXPECT_FALSE(u.creadoPor.has_value());

    const UserModel full = UserModel::fromMap(
        "u1", {{"email", "A@B.c"}, {"empresasAdmin", QVariantList{"E1"}}, {"telefono", "600"}, {"activo", false}});
    EXPECT_EQ(full.email, "A@B.c");
    EXPECT_EQ(full.empresasAdmin, QStringList{"E1"});
    EXPECT_EQ(full.telefono, "600");
    EXPECT_FALSE(full.activo);

    // A date written as text is refused too, even in ISO form.
    const struct {
        const char* key;
        QVariant value;
    } bad[] = {
        {"email", 1},     {"empresasAdmin", "E1"},         {"empresasTrabajo", QVariantList{2}},
        {"activo", "no"}, {"fechaRegistro", "2026-01-01"},
    };
    for (const auto& c : bad)
        EXPECT_THROW(UserModel::fromMap("u", {{c.key, c.value}}), TypeError) << c.key;

    const UserModel sup = UserModel::empty().copyWith(UserRole::admin, QStringList{"E1"}, QStringList{"E1"});
    EXPECT_EQ(sup.rol, UserRole::admin);
    EXPECT_EQ(sup.empresasTrabajo, QStringList{"E1"});
}

TEST_F(DomainModelTest, MembershipReading)
{
    const CompanyMemberModel bare = CompanyMemberModel::fromMap("u9", {});
    EXPECT_EQ(bare.uid, "u9");
    // An empty record already has the superUser role, so it is the inactive status that keeps it
    // from counting as an active super user.
    EXPECT_EQ(bare.role, "superUser");
    EXPECT_EQ(bare.status, "inactive");
    EXPECT_FALSE(bare.isActiveSuperUser());
    EXPECT_EQ(bare.permissions, CompanyMemberPermissions());
    EXPECT_TRUE(bare.permissions.canManageWorkers);
    EXPECT_FALSE(bare.permissions.canCreateCompanies);

    // Status and email are trimmed on reading, so " active " still passes the active check. The
    // role is left out and comes from the default.
    const CompanyMemberModel active = CompanyMemberModel::fromMap(
        "u9", {{"status", " active "},
               {"email", "  x@y.z "},
               {"displayName", cloud::nullValue()},
               {"permissions", QVariantMap{{"canManageAdmins", true}, {"canViewReports", cloud::nullValue()}}}});
    EXPECT_TRUE(active.isActiveSuperUser());
    EXPECT_EQ(active.email, "x@y.z");
    EXPECT_FALSE(active.displayName.has_value());
    EXPECT_TRUE(active.permissions.canManageAdmins);
    // A null permission takes that permission's default, which is true here, and not false.
    EXPECT_TRUE(active.permissions.canViewReports);

    // One wrongly typed flag inside permissions rejects the whole membership.
    const struct {
        const char* key;
        QVariant value;
    } bad[] = {
        {"permissions", QVariantMap{{"canManageWorkers", "true"}}},
        {"permissions", "all"},
        {"source", 1},
        {"createdAt", "ayer"},
        {"updatedBy", false},
    };
    for (const auto& c : bad)
        EXPECT_THROW(CompanyMemberModel::fromMap("u", {{c.key, c.value}}), TypeError) << c.key;
}

TEST_F(DomainModelTest, PermissionsWriteNineKeysInOrder)
{
    // The order can be checked because FieldList keeps its keys as written; a QVariantMap would
    // sort them by name.
    const FieldList m = CompanyMemberPermissions().toMap();
    EXPECT_EQ(m.keys(), (QStringList{"canManageWorkers", "canApproveRecords", "canViewReports", "canViewTeamLocations",
                                     "canManageCategories", "canManageAdmins", "canManageBilling",
                                     "canEditCompanySettings", "canCreateCompanies"}));
    // The key list above is what would reveal a key left out of toMap, since a missing key reads
    // back as its default.
    EXPECT_EQ(CompanyMemberPermissions::fromMap(m.toMap()), CompanyMemberPermissions());
}

}  // namespace
