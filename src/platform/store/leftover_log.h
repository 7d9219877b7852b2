#pragma once

#include <QString>

#include <mutex>

namespace cloud::detail {

// SQLite applies whatever write-ahead log it finds next to a database file,
// whether or not it was written for that file: a log copied in from another
// database, or one left from before a backup was put back, would replace
// pages of this file with pages of another. The store therefore looks at
// what lies next to a file before its first connection opens it.

// Within this process, store files are opened one at a time, so no store
// connects to a file while another one looks at its leftovers.
std::unique_lock<std::mutex> lockStoreOpening();

// This process's open connections, by file: a log one of them is writing is
// never taken for a leftover.
void noteConnectionOpened(const QString& path, const void* connection);
void noteConnectionClosed(const void* connection);

// What was found in a leftover log with committed changes, and done with it.
struct LeftoverLog {
    enum class Outcome {
        // None there, or this file's own: SQLite applies it.
        Applies,
        // Written for another file, or older than the file: moved to
        // `movedTo` unapplied.
        SetAside,
        // Written for another file, but it could not be moved: no connection
        // may open the file while it lies there.
        NotMoved,
        // Whose it is cannot be told: left where it is, unapplied, and the
        // file is not opened until the operator decides.
        Held,
    };
    Outcome outcome = Outcome::Applies;
    QString reason;  // what the log and the file hold that decided it
    QString movedTo;
};

// Holds, while it lives, SQLite's own "someone is connected" lock of the file
// (so no other process connects meanwhile), when nobody holds it already.
class LeftoverCheck {
public:
    explicit LeftoverCheck(const QString& path);
    ~LeftoverCheck();
    LeftoverCheck(const LeftoverCheck&) = delete;
    LeftoverCheck& operator=(const LeftoverCheck&) = delete;

    // No connection of this or another process has the file open.
    bool unused() const
    {
        return unused_;
    }

    // The file exists but is empty, and the folder holds other data of the
    // program: a database that lost its content, not a new one.
    bool emptyBesideProgramData() const;

    // Looks at a leftover log and moves it aside when it was certainly not
    // written for the file; a log that may be the file's own is never moved.
    // Only when unused(); never raises (a log that cannot be read is left to
    // SQLite, which ignores what it cannot check).
    LeftoverLog lookAtLog();

    // The operator's choice for a held log: moves it aside whatever it
    // holds. The new name, or empty when there is no log or it could not be
    // moved. Only when unused().
    QString setLogAside();

private:
    QString path_;
    int shmFd_ = -1;
    bool unused_ = false;
};

}  // namespace cloud::detail
