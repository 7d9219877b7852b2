/*
 * Checks chooseInitialScreen, which picks the first screen from AuthProvider's static session
 * fields and a callback telling whether an account is signed in. A table of cases fills those
 * fields, runs the choice, and compares both the screen and whether the callback was used at all.
 * A separate test checks the worker data carried by the result. The static fields are reset around
 * each case so that none inherits a session.
 */
#include "session/auth_provider.h"
#include "session/initial_screen.h"

#include <gtest/gtest.h>

namespace {

using Kind = InitialScreenChoice::Kind;

// One table row: the session fields to set, the answer the account callback gives, then the two
// expected results. Rows are filled by position, so reordering fields silently changes their
// meaning, above all among the bools.
struct ChoiceCase {
    const char* name;
    bool esAdmin;
    bool superAdminRecordada;
    bool workspace;
    std::optional<QString> empresaId;
    bool sesionIniciada;
    // Optional, so that a row can tell an absent id ({}) from an empty one (QString("")); the
    // empty one does not count as a worker.
    std::optional<QString> workerId;
    std::optional<QString> workerName;
    bool signedIn;
    Kind expected;
    bool asksAccount;
};

class InitialScreenChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
protected:
    void TearDown() override { AuthProvider::resetForTesting(); }
};

TEST_P(InitialScreenChoiceTest, ChoosesFromTheSessionInMemory)
{
    const ChoiceCase& c = GetParam();
    AuthProvider::resetForTesting();
    AuthProvider::esAdmin = c.esAdmin;
    AuthProvider::superAdminSesionRecordada = c.superAdminRecordada;
    AuthProvider::workspaceAdminDisponible = c.workspace;
    AuthProvider::empresaId = c.empresaId;
    AuthProvider::sesionIniciada = c.sesionIniciada;
    AuthProvider::workerId = c.workerId;
    AuthProvider::workerName = c.workerName;

    bool asked = false;
    // The lambda records that it was called, which the returned choice alone would not reveal.
    const InitialScreenChoice choice = chooseInitialScreen([&] {
        asked = true;
        return c.signedIn;
    });
    EXPECT_EQ(choice.kind, c.expected);
    EXPECT_EQ(asked, c.asksAccount) << "the account is asked only when an admin flag is set";
}

// An admin flag alone is not enough. RememberedSuperAdminWithoutAccountButWorker asks the account,
// gets no, and falls back to the open worker session, giving home; without that worker the same
// flags give roleSelection. A workspace with company "e1" gives welcome even without an account,
// while a blank company does not help a supervisor. The final lambda turns the row name into the
// test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Sessions, InitialScreenChoiceTest,
    ::testing::Values(
        ChoiceCase{"NoSession", false, false, false, {}, false, {}, {}, false, Kind::roleSelection, false},
        ChoiceCase{"Worker", false, false, false, QString("e1"), true, QString("w1"), {}, false, Kind::home, false},
        ChoiceCase{"RememberedSuperAdminWithoutAccount", false, true, false, {}, false, {}, {}, false,
                   Kind::roleSelection, true},
        ChoiceCase{"RememberedSuperAdminWithoutAccountButWorker", false, true, false, {}, true, QString("w1"), {},
                   false, Kind::home, true},
        ChoiceCase{"RememberedSuperAdminSignedIn", false, true, false, {}, false, {}, {}, true, Kind::welcome, true},
        ChoiceCase{"SupervisorBlankCompanyNoAccount", true, false, false, QString("  "), false, {}, {}, false,
                   Kind::roleSelection, true},
        ChoiceCase{"WorkspaceWithCompanyNoAccount", false, false, true, QString("e1"), false, {}, {}, false,
                   Kind::welcome, true},
        ChoiceCase{"WorkerWithEmptyId", false, false, false, {}, true, QString(""), {}, false, Kind::roleSelection,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitialScreenChoice, WorkerWithoutNameIsTrabajador)
{
    // workerName stays unset after the reset, so the choice has to supply the fallback name while
    // passing the id and company through.
    AuthProvider::resetForTesting();
    AuthProvider::sesionIniciada = true;
    AuthProvider::workerId = "w1";
    AuthProvider::empresaId = "e9";
    const InitialScreenChoice choice = chooseInitialScreen([] { return false; });
    EXPECT_EQ(choice.kind, Kind::home);
    EXPECT_EQ(choice.workerId, "w1");
    EXPECT_EQ(choice.workerName, "Trabajador");
    EXPECT_EQ(choice.empresaId, QString("e9"));
    AuthProvider::resetForTesting();
}

}  // namespace
