#include "store_fixture.h"

#include "platform/store/snapshots.h"
#include "platform/threads/background_release.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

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

// Notes the thread on which the last copy of it goes.
struct FreedOn {
    std::shared_ptr<std::atomic<QThread*>> where = std::make_shared<std::atomic<QThread*>>(nullptr);
    struct Mark {
        std::shared_ptr<std::atomic<QThread*>> where;
        ~Mark()
        {
            where->store(QThread::currentThread());
        }
    };
    std::shared_ptr<Mark> mark = std::make_shared<Mark>(Mark{where});
};

// An answer of `count` documents, each holding the same mark in its data,
// as the store would hand it over (every document also a change).
QuerySnapshot markedAnswer(int count, FreedOn& freed)
{
    QList<DocumentSnapshot> docs;
    QList<DocumentChange> changes;
    for (int k = 0; k < count; ++k) {
        docs.append(
            DocumentSnapshot(DocumentReference(), true,
                             {{QStringLiteral("n"), k}, {QStringLiteral("m"), QVariant::fromValue(freed.mark)}}));
        changes.append({DocumentChange::Type::Added, docs.last(), -1, k});
    }
    freed.mark.reset();
    return QuerySnapshot(Query(), std::move(docs), std::move(changes));
}

// Returns once everything handed to the release thread so far is freed.
void awaitReleases()
{
    QSemaphore done;
    platform::releaseInBackground([&done] { done.release(); });
    done.acquire();
}

}  // namespace

// Whoever lets go of the last copy of an answer, by letting it go out of
// scope or by assigning over it: a large answer's documents are freed on the
// release thread, a small one's where they are let go. Nobody asks for it.
TEST(ReleaseInBackground, TheLastHolderOfALargeAnswerFreesItsDocumentsOffItsThread)
{
    enum class LetGo { OutOfScope, AssignedOver };
    struct Case {
        int count;
        LetGo how;
        bool elsewhere;
    };
    for (const Case c : {Case{3, LetGo::OutOfScope, false}, Case{999, LetGo::AssignedOver, false},
                         Case{1500, LetGo::OutOfScope, true}, Case{20000, LetGo::AssignedOver, true}}) {
        FreedOn freed;
        {
            QuerySnapshot answer = markedAnswer(c.count, freed);
            ASSERT_EQ(answer.size(), c.count);
            const QuerySnapshot copy = answer;  // a copy gone first does not free them
            if (c.how == LetGo::AssignedOver)
                answer = QuerySnapshot();
        }
        awaitReleases();
        ASSERT_NE(freed.where->load(), nullptr) << c.count << " documents never freed";
        EXPECT_EQ(freed.where->load() != QThread::currentThread(), c.elsewhere) << c.count << " documents";
    }
}

// An answer holding the last references to its database: a small one closes
// it as it goes. A large one's documents go to the release thread with their
// references, and the database closes on the thread it was opened on once
// they are freed, never on the release thread.
TEST(ReleaseInBackground, AnAnswerHoldingTheLastDatabaseReferenceClosesItOnItsOwnThread)
{
    for (const int count : {3, 1500}) {
        std::shared_ptr<DocumentBackend> backend = testsupport::makeTestBackend();
        const std::weak_ptr<DocumentBackend> open = backend;
        std::shared_ptr<Database> database = Database::create(std::move(backend));
        QuerySnapshot answer = answerOf(database, count);
        ASSERT_EQ(answer.size(), count);
        database.reset();
        ASSERT_FALSE(open.expired()) << count << ": the answer's documents keep their database";
        answer = QuerySnapshot();
        if (count >= 1000) {
            awaitReleases();
            EXPECT_FALSE(open.expired()) << "closed on the release thread";
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_TRUE(open.expired()) << count << " documents";
    }
}

// Letting go of a large answer hands its lists over whole: the thread letting
// go touches none of its documents, not even their database references, so
// its cost does not grow with the answer.
TEST(ReleaseInBackground, LettingGoOfALargeAnswerLeavesItsDocumentsUntouched)
{
    const std::shared_ptr<Database> database = testsupport::openTestDatabase();
    QuerySnapshot answer = answerOf(database, 1500);
    ASSERT_EQ(answer.size(), 1500);
    const long held = database.use_count();
    ASSERT_GE(held, 1 + 2 * 1500) << "every document and change refers to its database";
    QSemaphore started, go;
    platform::releaseInBackground([&] {
        started.release();
        go.acquire();
    });
    started.acquire();
    answer = QuerySnapshot();
    // Only the answer's query lets go of its reference here.
    EXPECT_GE(database.use_count(), held - 1) << "the documents were walked on this thread";
    go.release();
    awaitReleases();
    EXPECT_EQ(database.use_count(), 1);
}

// What is kept of a let-go answer stays whole: a copy of the answer, or a
// list of its documents made by the caller. Their documents can still be read
// again through their references.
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
        mine = QuerySnapshot();
        awaitReleases();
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
