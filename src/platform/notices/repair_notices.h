#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {

// Something a platform layer found damaged or foreign on disk and set aside
// by itself, which the person must hear about once: the layers know what
// happened, the screens know how to say it.
struct RepairNotice {
    enum class Kind {
        // A leftover write-ahead log that did not belong to the database
        // file was moved aside unapplied.
        ForeignLogSetAside,
        // The preferences file could not be read; the program runs on
        // defaults.
        PreferencesReset,
        // The accounts file could not be read; `accounts` (e-mail addresses
        // or names, possibly none) must sign in again.
        AccountsReset,
        // A leftover write-ahead log that may or may not belong to the
        // database file was left where it is (`setAsideAs`), unapplied: the
        // database stays closed until the operator applies it or sets it
        // aside with the operator tool.
        LeftoverLogHeld,
    };
    Kind kind = Kind::ForeignLogSetAside;
    QString setAsideAs;  // where the damaged file went (a held log: where it lies)
    QStringList accounts;  // AccountsReset only

    friend bool operator==(const RepairNotice&, const RepairNotice&) = default;
};

// The notices posted and not yet shown. Layers post from any thread (the
// store opens on a thread of its own); the screens take them on the event
// loop, so each one is shown once.
class RepairNotices : public QObject {
    Q_OBJECT
public:
    static RepairNotices& instance();

    static void post(RepairNotice notice);
    // Every notice waiting, oldest first; they are no longer waiting after.
    static QList<RepairNotice> take();
    static bool pending();

signals:
    // Emitted on the instance's thread after a post.
    void posted();

private:
    RepairNotices() = default;
};

}  // namespace platform
