/*
 * Fixes the rules of three groups of small helpers: building and matching worker ids, billing
 * worked time in half hours, and normalising position type names. Ids are trimmed when lookup keys
 * are built but not when they are matched, so the two steps belong together. Hours are first
 * turned into whole minutes and then follow the minute rule.
 */
#include "utils/billing_rounding.h"
#include "utils/ubicacion_tipo.h"
#include "utils/worker_identity.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(WorkerIdentity, LookupKeys)
{
    // Values are trimmed before blanks and repeats are dropped, so " w1 " and "w1" leave one key.
    // The id comes before the uid.
    const struct {
        std::optional<QString> id;
        std::optional<QString> uid;
        QStringList expected;
    } cases[] = {
        {QStringLiteral(" w1 "), QStringLiteral("w1"), {"w1"}},
        {QStringLiteral("w1"), QStringLiteral(""), {"w1"}},
        {QStringLiteral(""), std::nullopt, {}},
        {std::nullopt, QStringLiteral(" a@b.c "), {"a@b.c"}},
        {QStringLiteral("w1"), QStringLiteral("W1"), {"w1", "W1"}},  // case is kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildWorkerLookupKeys(c.id, c.uid), c.expected);

    // The list form keeps the order of first appearance, and the second "u1" adds nothing.
    EXPECT_EQ(buildWorkerLookupKeys({QStringLiteral("w1"), QStringLiteral("u1"), QStringLiteral("u1"),
                                     QStringLiteral("a@b.c")}),
              (QStringList{"w1", "u1", "a@b.c"}));
}

TEST(WorkerIdentity, MatchingIsExact)
{
    const QStringList keys = {"w1", "a@b.c"};
    EXPECT_TRUE(workerIdentifierMatches(QStringLiteral("w1"), keys));
    EXPECT_TRUE(workerIdentifierMatches(QStringLiteral("a@b.c"), keys));
    EXPECT_FALSE(workerIdentifierMatches(QStringLiteral("W1"), keys));
    EXPECT_FALSE(workerIdentifierMatches(QStringLiteral(" w1"), keys));
    EXPECT_FALSE(workerIdentifierMatches(QStringLiteral(""), keys));
    // A blank identifier fails even against a blank key, so two missing ids do not count as the
    // same worker.
    EXPECT_FALSE(workerIdentifierMatches(QStringLiteral(""), {""}));
    EXPECT_FALSE(workerIdentifierMatches(std::nullopt, keys));
}

TEST(WorkerIdentity, CanonicalUidTakesAccountOnlyWhenItIsTheWorkers)
{
    // The account is used only if, once trimmed, it equals the worker's uid: " u9 " against "u9"
    // gives u9. Otherwise the trimmed document id is returned, also when the worker has no uid to
    // compare with.
    const struct {
        const char* name;
        QString docId;
        std::optional<QString> account;
        std::optional<QString> workerUid;
        QString expected;
    } cases[] = {
        {"own account", "w1", QStringLiteral(" u9 "), QStringLiteral("u9"), "u9"},
        {"blank account", " w1 ", QStringLiteral("   "), QStringLiteral(""), "w1"},
        {"no account", "w1", std::nullopt, QStringLiteral("u9"), "w1"},
        // An administrator signed in on the device does not take the record.
        {"other account", "w1", QStringLiteral("admin7"), QStringLiteral("u9"), "w1"},
        {"worker uid is an e-mail", "w1", QStringLiteral("u9"), QStringLiteral("ana@x.es"), "w1"},
        {"worker without uid", "w1", QStringLiteral("u9"), std::nullopt, "w1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveCanonicalWorkerUid(c.docId, c.account, c.workerUid), c.expected) << c.name;
}

TEST(BillingRounding, FromMinutes)
{
    // Any positive time bills at least half an hour. Beyond that, a new half hour starts once 10
    // minutes of it are worked: 39 is 30 + 9 and bills 0.5, 40 is 30 + 10 and bills 1.0. The
    // largest value must not overflow, so nothing may be added to the minutes before dividing.
    const struct {
        long long minutes;
        double billed;
    } cases[] = {
        {-5, 0.0}, {0, 0.0},   {1, 0.5},   {9, 0.5},   {10, 0.5},  {29, 0.5},   {39, 0.5},
        {40, 1.0}, {69, 1.0},  {70, 1.5},  {99, 1.5},  {245, 4.0}, {480, 8.0},  {489, 8.0},
        {490, 8.5}, {std::numeric_limits<long long>::max(), 153722867280912930.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(roundedBilledHoursFromWorkedMinutes(c.minutes), c.billed) << c.minutes;
}

TEST(BillingRounding, FromHours)
{
    // Rounding to the nearest minute comes first, so the half-hour minimum applies only from 30
    // seconds up. NaN fails every comparison and needs its own path to reach 0.
    const struct {
        double hours;
        double billed;
    } cases[] = {
        {0.0, 0.0},  {-1.0, 0.0},
        {0.001, 0.0},                            // 3.6 seconds -> 0 minutes, nothing billed
        {29.9 / 3600.0, 0.0},                    // just under half a minute
        {31.0 / 3600.0, 0.5},                    // 31 seconds -> 1 minute -> half an hour
        {7.99, 8.0},                             // 479.4 minutes -> 479
        {8.1583, 8.0},                           // 489.498 -> 489
        {8.1584, 8.5},                           // 489.504 -> 490
        {0.675, 1.0},                            // 40.5 minutes, half rounds up to 41
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(roundedBilledHoursFromWorkedHours(c.hours), c.billed) << c.hours;
    // In minutes this is far beyond the range of long long, where a plain conversion from double
    // is undefined. Only a positive result is required, not an exact figure.
    EXPECT_GT(roundedBilledHoursFromWorkedHours(1e30), 0.0);
}

TEST(UbicacionTipoTest, Normalisation)
{
    const struct {
        std::optional<QString> tipo;
        QString normal;
        std::optional<QString> known;
        double offset;
    } cases[] = {
        {QStringLiteral(" entrada "), "INICIO", QStringLiteral("INICIO"), 0.00002},
        {QStringLiteral("inicio"), "INICIO", QStringLiteral("INICIO"), 0.00002},
        {QStringLiteral("Salida"), "FIN", QStringLiteral("FIN"), -0.00002},
        {QStringLiteral("fin"), "FIN", QStringLiteral("FIN"), -0.00002},
        {QStringLiteral("otro"), "OTRO", std::nullopt, 0.0},
        {std::nullopt, "", std::nullopt, 0.0},
    };
    // For an unknown name, normalize still returns the trimmed upper-case text, while tryNormalize
    // gives no value. Code that needs a known type should use the latter.
    for (const auto& c : cases) {
        EXPECT_EQ(UbicacionTipo::normalize(c.tipo), c.normal);
        EXPECT_EQ(UbicacionTipo::tryNormalize(c.tipo), c.known);
        EXPECT_DOUBLE_EQ(UbicacionTipo::visualOffset(c.tipo), c.offset);
        // The old name "entrada" must pass as well, so the expectation is taken from the
        // normalised name and not from the raw text.
        EXPECT_EQ(UbicacionTipo::isInicio(c.tipo), c.normal == "INICIO");
        EXPECT_EQ(UbicacionTipo::isFin(c.tipo), c.normal == "FIN");
    }
}

TEST(UbicacionTipoTest, Filter)
{
    // Both the type and the filter are normalised before comparing, so the old name matches the
    // new one.
    EXPECT_TRUE(UbicacionTipo::matchesFilter(QStringLiteral("ENTRADA"), "inicio"));
    EXPECT_TRUE(UbicacionTipo::matchesFilter(QStringLiteral("cualquiera"), "todos"));
    EXPECT_TRUE(UbicacionTipo::matchesFilter(std::nullopt, "todos"));
    EXPECT_FALSE(UbicacionTipo::matchesFilter(QStringLiteral("INICIO"), "Todos"));
    EXPECT_FALSE(UbicacionTipo::matchesFilter(QStringLiteral("INICIO"), "fin"));
    // Types outside the known two can still be filtered by their trimmed upper-case text.
    EXPECT_TRUE(UbicacionTipo::matchesFilter(QStringLiteral("otro"), " OTRO "));
}

}  // namespace
