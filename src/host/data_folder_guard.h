#pragma once

#include <QString>

// Keeps the program's data folder private and to one running copy.
//
// The folder is made readable by its owner only (0700) and the program's
// files in it (database with its -wal/-shm files, preferences, accounts,
// crash reports) 0600; the process creates everything after this with
// owner-only permissions too. A second copy of the program on the same
// folder does not start: two copies would each hold their own view of the
// session, the queue and the caches. The hold is a lock the system drops
// when the process ends, however it ends, so a copy that crashed leaves
// nothing to clear; it is taken without waiting on the disk.
class DataFolderGuard {
public:
    explicit DataFolderGuard(QString folder);
    ~DataFolderGuard();
    DataFolderGuard(const DataFolderGuard&) = delete;
    DataFolderGuard& operator=(const DataFolderGuard&) = delete;

    // Sets the process's file-creation mask to owner-only, creates the folder
    // if missing and tightens what is already there. Returns false when
    // another running copy holds the folder, or when the folder cannot be
    // created or written (nothing is changed then).
    bool acquire();

    enum class Refusal { None, HeldByAnotherCopy, NotWritable };
    Refusal refusal() const
    {
        return refusal_;
    }

    // The sentence a refused start shows before it exits, in the language the
    // folder's preferences name.
    QString refusalMessage() const;

    static constexpr const char* kLockFileName = "kalvento.lock";

    // Tightens the folder and the program's files in it; for an existing
    // folder written by an older version.
    static void tighten(const QString& folder);

private:
    void release();

    QString folder_;
    QString lockPath_;
    int lockFd_ = -1;
    Refusal refusal_ = Refusal::None;
};
