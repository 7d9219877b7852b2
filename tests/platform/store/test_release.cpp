#include "store_fixture.h"

#include "platform/store/snapshots.h"

using namespace cloud;

namespace {

// Writes `count` documents under "r" and answers them all.
QuerySnapshot answerOf(const std::shared_ptr<Database>& database, int count)
{
    for (int first = 0; first < count; first += 400) {
        WriteBatch batch = database->batch();
        for (int k = first; k < std::min(count, first + 400); ++k)
            batch.set(database->doc(QStringLiteral("r/d%1").arg(k, 5, 10, QLatin1Char('0'))),
                      {{QStringLiteral("n"), k}, {QStringLiteral("texto"), QStringLiteral("valor %1").arg(k)}});
        testsupport::run(batch.commit());
    }
    return testsupport::run(database->collection(QStringLiteral("r")).orderBy(QStringLiteral("n")).get());
}

}  // namespace

// An answer holding the last references to its database closes the database
// here, on the thread that let it go, whatever its size; never on the thread
// that frees the documents.
TEST(ReleaseInBackground, AnAnswerHoldingTheLastDatabaseReferenceClosesItHere)
{
    for (const int count : {3, 1500}) {
        std::shared_ptr<Database> database = testsupport::openTestDatabase();
        QuerySnapshot answer = answerOf(database, count);
        ASSERT_EQ(answer.size(), count);
        const std::weak_ptr<Database> watched = database;
        database.reset();
        ASSERT_FALSE(watched.expired()) << count << ": the answer's documents keep their database";
        releaseInBackground(std::move(answer));
        EXPECT_TRUE(watched.expired()) << count << " documents";
    }
}

// What is kept elsewhere stays whole after the answer is let go: a copy of
// the answer, or a list of its documents made by the caller. Their documents
// can still be read again through their references.
TEST_F(StoreTest, WhatIsKeptOfALetGoAnswerStaysWhole)
{
    const Query all = db->collection(QStringLiteral("r")).orderBy(QStringLiteral("n"));
    ASSERT_EQ(answerOf(db, 1500).size(), 1500);
    for (const bool wholeAnswer : {true, false}) {
        QuerySnapshot mine = run(all.get());
        const QuerySnapshot keptAnswer = wholeAnswer ? mine : QuerySnapshot();
        QList<DocumentSnapshot> keptDocs;
        if (!wholeAnswer) {
            for (const DocumentSnapshot& doc : mine.docs())
                keptDocs.append(doc);
        }
        releaseInBackground(std::move(mine));
        const QList<DocumentSnapshot>& kept = wholeAnswer ? keptAnswer.docs() : keptDocs;
        ASSERT_EQ(kept.size(), 1500) << wholeAnswer;
        for (const int k : {0, 749, 1499}) {
            const DocumentSnapshot& doc = kept.at(k);
            ASSERT_TRUE(doc.reference().isValid()) << wholeAnswer << " " << k;
            EXPECT_EQ(run(doc.reference().get()).value(QStringLiteral("n")).toInt(), k);
            EXPECT_EQ(doc.value(QStringLiteral("texto")).toString(), QStringLiteral("valor %1").arg(k));
            if (wholeAnswer) {
                EXPECT_TRUE(keptAnswer.docChanges().at(k).doc.reference().isValid()) << k;
            }
        }
    }
}
