// The rights of one actor in one company, from the documents alone: the
// decision the program's AccessPolicy and the server both take.

#include "services/access_rules.h"

#include <gtest/gtest.h>

namespace {

using access_rules::Actor;
using access_rules::CompanyFacts;

QVariantMap companyA()
{
    return {{"superAdminUid", "owner"}, {"admins", QVariantList{"sup"}}, {"adminWorkerIds", QVariantList{"jefe"}}};
}

struct RightsCase {
    const char* what;
    Actor actor;
    CompanyFacts facts;
    bool supervises;  // isCompanyAdmin
    bool edits;  // canEditRecords
    bool owns;  // isSuperAdmin
};

}  // namespace

TEST(AccessRules, RightsComeFromTheCompanysOwnDocumentsOnly)
{
    const Actor owner{"owner", "owner@x.com", true, {}, {}};
    const Actor sup{"sup", "sup@x.com", true, {}, {}};
    const Actor other{"other", "other@x.com", true, {}, {}};
    const Actor jefeSession{{}, {}, false, "A", "jefe"};
    const Actor accountBesideJefe{"other", "other@x.com", true, "A", "jefe"};
    const QVariantMap activeJefe{{"activo", true}};
    const QVariantMap member{{"role", "superUser"}, {"status", "active"}};
    const QVariantMap wrongMember{{"role", "superUser"}, {"status", 5}};
    const QList<RightsCase> cases{
        {"the owner by the company's key", owner, {"A", companyA(), {}, {}, {}}, true, true, true},
        {"a supervisor by the company's list", sup, {"A", companyA(), {}, {}, {}}, true, false, false},
        {"a supervisor by his own profile", other,
         {"A", companyA(), QVariantMap{{"empresasAdmin", QVariantList{"A"}}}, {}, {}}, true, false, false},
        {"a profile naming another company", other,
         {"A", companyA(), QVariantMap{{"empresasAdmin", QVariantList{"B"}}}, {}, {}}, false, false, false},
        {"an active super user", other, {"A", companyA(), {}, member, {}}, false, true, false},
        {"a membership that cannot be read grants nothing", other, {"A", companyA(), {}, wrongMember, {}}, false,
         false, false},
        {"a PIN supervisor whose worker is active", jefeSession, {"A", companyA(), {}, {}, activeJefe}, true, false,
         false},
        {"a PIN supervisor whose worker was deactivated", jefeSession,
         {"A", companyA(), {}, {}, QVariantMap{{"activo", false}}}, false, false, false},
        {"a PIN supervisor beside an account his worker does not name", accountBesideJefe,
         {"A", companyA(), {}, {}, activeJefe}, false, false, false},
        {"a PIN supervisor beside the account his worker names", accountBesideJefe,
         {"A", companyA(), {}, {}, QVariantMap{{"uid", "other"}}}, true, false, false},
        {"the owner of a company that is missing", owner, {"A", std::nullopt, {}, {}, {}}, false, false, false},
    };
    for (const RightsCase& c : cases) {
        const CompanyPermissions rights = access_rules::sourcesOf(c.actor, c.facts).combined();
        EXPECT_EQ(rights.isCompanyAdmin, c.supervises) << c.what;
        EXPECT_EQ(rights.canEditRecords, c.edits) << c.what;
        EXPECT_EQ(rights.isSuperAdmin, c.owns) << c.what;
    }
}
