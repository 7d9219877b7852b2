#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>

namespace cloud {
class Database;
}

// Worker documents written before PINs were hashed keep the PIN itself in
// "pin". On the first start of a version that hashes them, every plain PIN
// of every company becomes its Argon2id hash, in one transaction per
// company; a PIN changed meanwhile is left as the change wrote it. Once
// every company went through, a marker in the store says so and later starts
// do nothing; a company whose transaction failed is tried again at the next
// start. A stored value of a length no PIN can have is left alone (it can
// never be typed in, so no check ever compares it).
class LegacyPinMigration {
public:
    // The marker document, with "plainPinsHashed" true once done.
    static inline const QString kMarker = QStringLiteral("app_config/pin_hashing");

    // The registered database when none is given.
    explicit LegacyPinMigration(std::shared_ptr<cloud::Database> db = {});

    struct Result {
        int companies = 0;  // companies whose plain PINs were hashed
        int pins = 0;  // PINs replaced by their hash
        bool done = false;  // the marker is set (now or before)
    };
    QCoro::Task<Result> run();

    // What the program runs after its first frame: the migration on the
    // registered database, its failures logged.
    static QCoro::Task<> atStart();

private:
    std::shared_ptr<cloud::Database> db_;
};
