#include "platform/store/leftover_log.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QUrl>

#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStoreFiles, "platform.store.files")

namespace cloud::detail {

namespace {

// The write-ahead log's format (sqlite.org/fileformat.html, "WAL file format").
constexpr quint32 kLogMagicLittleEndian = 0x377f0682;
constexpr quint32 kLogMagicBigEndian = 0x377f0683;
constexpr quint32 kLogVersion = 3007000;
constexpr int kLogHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
constexpr int kDatabaseHeaderBytes = 100;
// Every connection that has the log open holds a read lock on this byte of
// the -shm file; the first one to come takes it for writing and rebuilds the
// index from the log.
constexpr off_t kConnectedLockByte = 128;

// Names of the program's data beside the database file: a folder holding any
// of them has been used, so an empty database file in it lost its content.
const char* const kProgramData[] = {"preferences.ini", "accounts.json", "kalvento.lock",
                                    "storage",         "image_cache",   "crash"};
const char* const kDatabaseCompanions[] = {"-wal", "-shm", "-txturn"};

std::mutex& openingMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: a store that lives until the process ends (one the
// program registers) closes its connection after static objects are gone.
QHash<const void*, QString>& openConnections()
{
    static auto* connections = new QHash<const void*, QString>;
    return *connections;
}

QString keyOf(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// A descriptor of the -shm file kept for the life of the process. Closing a
// descriptor of a file drops every lock this process holds on it, SQLite's
// included, should a connection opened outside the store hold some; so the
// one used for looking is never closed while the file it names is there.
int shmDescriptorFor(const QString& shmPath)
{
    static std::mutex mutex;
    static QHash<QString, int> descriptors;
    std::lock_guard lock(mutex);
    const QByteArray name = QFile::encodeName(shmPath);
    struct stat named {};
    const bool exists = ::stat(name.constData(), &named) == 0;
    auto it = descriptors.find(shmPath);
    if (it != descriptors.end()) {
        struct stat held {};
        if (exists && ::fstat(it.value(), &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return it.value();
        // The file it named is gone (SQLite removes it with the last
        // connection): no lock can be held on that one any more.
        ::close(it.value());
        descriptors.erase(it);
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        descriptors.insert(shmPath, fd);
    return fd;
}

bool setConnectedLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kConnectedLockByte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 be16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

// SQLite's log checksum: two running sums over 32-bit words read in the
// byte order the log's magic number names.
void addChecksum(const uchar* data, qsizetype n, bool bigEndian, quint32& s0, quint32& s1)
{
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        const uchar* w = data + i;
        const quint32 a =
            bigEndian ? be32(w) : (quint32(w[3]) << 24) | (quint32(w[2]) << 16) | (quint32(w[1]) << 8) | w[0];
        const uchar* v = w + 4;
        const quint32 b =
            bigEndian ? be32(v) : (quint32(v[3]) << 24) | (quint32(v[2]) << 16) | (quint32(v[1]) << 8) | v[0];
        s0 += a + s1;
        s1 += b + s0;
    }
}

int pageSizeOf(const uchar* twoBytes)
{
    const int v = be16(twoBytes);
    return v == 1 ? 65536 : v;
}

bool validPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// SQLite's variable-length integer: 7 bits a byte, the ninth byte whole.
bool readVarint(const uchar*& p, const uchar* end, quint64& out)
{
    out = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= end)
            return false;
        const uchar c = *p++;
        if (i == 8) {
            out = (out << 8) | c;
            return true;
        }
        out = (out << 7) | (c & 0x7f);
        if (!(c & 0x80))
            return true;
    }
    return true;
}

// The store's own rows of one image of its store_meta table (a one-page
// table without row ids: an index leaf page).
struct MetaRows {
    bool readable = false;
    std::optional<QByteArray> fileId;
    std::optional<qint64> seq;
    // The mark of the commit that wrote this image: the mark before it,
    // then its own (8 bytes each); none before the store kept marks.
    std::optional<QByteArray> commitMark;
};

constexpr int kMarkBytes = 8;

// The mark a commit left, and the one its commit found; zeros stand for a
// state with none.
QByteArray ownMark(const MetaRows& rows)
{
    return rows.commitMark && rows.commitMark->size() == 2 * kMarkBytes ? rows.commitMark->right(kMarkBytes)
                                                                        : QByteArray(kMarkBytes, '\0');
}

QByteArray markBefore(const MetaRows& rows)
{
    return rows.commitMark && rows.commitMark->size() == 2 * kMarkBytes ? rows.commitMark->left(kMarkBytes)
                                                                        : QByteArray(kMarkBytes, '\0');
}

MetaRows readMetaPage(const QByteArray& page)
{
    MetaRows rows;
    const auto* base = reinterpret_cast<const uchar*>(page.constData());
    const uchar* end = base + page.size();
    if (page.size() < 8 || base[0] != 0x0a)
        return rows;
    const int cells = be16(base + 3);
    if (8 + 2 * cells > page.size())
        return rows;
    for (int i = 0; i < cells; ++i) {
        const int at = be16(base + 8 + 2 * i);
        if (at <= 0 || at >= page.size())
            return rows;
        const uchar* p = base + at;
        quint64 payload = 0;
        if (!readVarint(p, end, payload) || payload > quint64(end - p))
            return rows;
        const uchar* recordEnd = p + payload;
        const uchar* header = p;
        quint64 headerSize = 0;
        if (!readVarint(p, recordEnd, headerSize) || headerSize > payload)
            return rows;
        const uchar* headerEnd = header + headerSize;
        QList<quint64> types;
        while (p < headerEnd) {
            quint64 t = 0;
            if (!readVarint(p, headerEnd, t))
                return rows;
            types.append(t);
        }
        if (types.size() != 2 || types[0] < 13 || !(types[0] & 1))
            continue;
        const uchar* value = headerEnd;
        const quint64 keyBytes = (types[0] - 13) / 2;
        if (keyBytes > quint64(recordEnd - value))
            return rows;
        const QByteArray key(reinterpret_cast<const char*>(value), qsizetype(keyBytes));
        value += keyBytes;
        const quint64 t = types[1];
        if (key == "file-id" && t >= 13 && (t & 1)) {
            const quint64 n = (t - 13) / 2;
            if (n > quint64(recordEnd - value))
                return rows;
            rows.fileId = QByteArray(reinterpret_cast<const char*>(value), qsizetype(n));
        } else if (key == "commit" && t >= 12 && !(t & 1)) {
            const quint64 n = (t - 12) / 2;
            if (n > quint64(recordEnd - value))
                return rows;
            rows.commitMark = QByteArray(reinterpret_cast<const char*>(value), qsizetype(n));
        } else if (key == "seq" && ((t >= 1 && t <= 6) || t == 8 || t == 9)) {
            static const int widths[] = {0, 1, 2, 3, 4, 6, 8};
            qint64 v = t == 9 ? 1 : 0;
            if (t <= 6) {
                const int w = widths[t];
                if (w > recordEnd - value)
                    return rows;
                quint64 u = 0;
                for (int b = 0; b < w; ++b)
                    u = (u << 8) | value[b];
                if (w < 8 && (value[0] & 0x80))
                    u |= ~quint64(0) << (8 * w);  // sign extension
                v = qint64(u);
            }
            rows.seq = v;
        }
    }
    rows.readable = true;
    return rows;
}

// What the main file holds, read with the log left out of it.
struct MainFile {
    QByteArray header;  // the first 100 bytes
    int pageSize = 0;
    quint32 pages = 0;  // as its header records them; 0: the header does not keep it
    quint32 metaRoot = 0;  // the store_meta table's page; 0: not one of ours
    MetaRows meta;
};

std::optional<MainFile> readMainFile(const QString& path)
{
    MainFile main;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        main.header = file.read(kDatabaseHeaderBytes);
        if (main.header.size() < kDatabaseHeaderBytes || !main.header.startsWith(QByteArrayLiteral("SQLite format 3")))
            return std::nullopt;
        main.pageSize = pageSizeOf(reinterpret_cast<const uchar*>(main.header.constData()) + 16);
        const auto* h = reinterpret_cast<const uchar*>(main.header.constData());
        // The size in the header counts only when written by a version that
        // keeps it (its "valid for" number matches the change counter).
        main.pages = be32(h + 92) == be32(h + 24) ? be32(h + 28) : 0;
    }
    // "immutable" reads the main file alone: no log, no locks, nothing
    // written next to it.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type='table' AND name='store_meta'", -1,
                               &stmt, nullptr)
                == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            main.metaRoot = quint32(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        stmt = nullptr;
        if (main.metaRoot > 0
            && sqlite3_prepare_v2(db, "SELECT key, value FROM store_meta WHERE key IN ('file-id','seq','commit')", -1,
                                  &stmt, nullptr)
                   == SQLITE_OK) {
            main.meta.readable = true;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const QByteArray key(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
                if (key == "file-id" && sqlite3_column_type(stmt, 1) == SQLITE_TEXT)
                    main.meta.fileId = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                                  sqlite3_column_bytes(stmt, 1));
                else if (key == "seq" && sqlite3_column_type(stmt, 1) == SQLITE_INTEGER)
                    main.meta.seq = sqlite3_column_int64(stmt, 1);
                else if (key == "commit" && sqlite3_column_type(stmt, 1) == SQLITE_BLOB)
                    main.meta.commitMark = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                                                      sqlite3_column_bytes(stmt, 1));
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return main;
}

// One transaction of the log, as far as telling whose it is goes.
struct LoggedCommit {
    quint32 size = 0;  // the database's pages after it
    std::optional<QByteArray> header;  // the first 100 bytes of its image of page 1
    std::optional<MetaRows> meta;  // its image of the store_meta page
};

// What SQLite would apply from a log: its transactions up to the last commit
// among the frames whose salts and running checksum hold. Frames left from
// before the log started over carry the old salts and end it.
struct LogContent {
    int pageSize = 0;
    QList<LoggedCommit> commits;
};

std::optional<LogContent> readLog(const QString& logPath, quint32 metaRoot)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(kLogHeaderBytes);
    if (header.size() < kLogHeaderBytes)
        return std::nullopt;
    const auto* h = reinterpret_cast<const uchar*>(header.constData());
    const quint32 magic = be32(h);
    const quint32 pageSize = be32(h + 8);
    if ((magic != kLogMagicLittleEndian && magic != kLogMagicBigEndian) || be32(h + 4) != kLogVersion
        || !validPageSize(pageSize))
        return std::nullopt;
    const bool bigEndian = magic == kLogMagicBigEndian;
    quint32 s0 = 0;
    quint32 s1 = 0;
    addChecksum(h, 24, bigEndian, s0, s1);
    if (s0 != be32(h + 24) || s1 != be32(h + 28))
        return std::nullopt;

    LogContent log;
    log.pageSize = int(pageSize);
    // A transaction may write a page more than once before its commit
    // frame; only its last image is what the commit holds.
    LoggedCommit pending;
    QByteArray frame;
    while (true) {
        frame = file.read(kFrameHeaderBytes + pageSize);
        if (frame.size() < qsizetype(kFrameHeaderBytes + pageSize))
            break;
        const auto* f = reinterpret_cast<const uchar*>(frame.constData());
        const quint32 page = be32(f);
        const quint32 commitSize = be32(f + 4);
        if (page == 0 || std::memcmp(f + 8, h + 16, 8) != 0)
            break;
        addChecksum(f, 8, bigEndian, s0, s1);
        addChecksum(f + kFrameHeaderBytes, pageSize, bigEndian, s0, s1);
        if (s0 != be32(f + 16) || s1 != be32(f + 20))
            break;
        if (page == 1)
            pending.header = frame.mid(kFrameHeaderBytes, kDatabaseHeaderBytes);
        if (metaRoot > 1 && page == metaRoot)
            pending.meta = readMetaPage(frame.mid(kFrameHeaderBytes));
        if (commitSize != 0) {
            pending.size = commitSize;
            log.commits.append(std::exchange(pending, {}));
        }
    }
    return log;
}

struct Judgement {
    enum class Verdict { Belongs, Foreign, Undecided };
    Verdict verdict = Verdict::Belongs;
    QString reason;
};

// Whether the log was written for this main file, as far as what both hold
// tells. A log SQLite may apply starts from the state the file had when the
// log last started over (every page of it copied into the file), and each
// checkpoint since copied into the file, page by page, the latest image the
// log held of some pages up to some commit, and may have stopped part way.
// So each page of the file is either the one the log started from or one of
// the log's images of it: every rule below holds for every such state, and
// no rule asks the file to hold the log's last image of anything.
Judgement judge(const MainFile& main, const LogContent& log)
{
    const auto foreign = [](QString why) { return Judgement{Judgement::Verdict::Foreign, std::move(why)}; };
    const auto undecided = [](QString why) { return Judgement{Judgement::Verdict::Undecided, std::move(why)}; };
    if (log.pageSize != main.pageSize)
        return foreign(
            QStringLiteral("pages of %1 bytes in the log, %2 in the file").arg(log.pageSize).arg(main.pageSize));
    // Fields of the file's header that never change once it is made: page
    // size, format versions, reserved space, payload fractions, schema
    // format, text encoding, application id.
    const auto sameFixedFields = [&main](const QByteArray& image) {
        static const struct {
            int from, to;
        } fixed[] = {{16, 24}, {44, 48}, {56, 60}, {68, 72}};
        for (const auto& f : fixed)
            if (image.mid(f.from, f.to - f.from) != main.header.mid(f.from, f.to - f.from))
                return false;
        return true;
    };
    for (const LoggedCommit& c : log.commits)
        if (c.header && !sameFixedFields(*c.header))
            return foreign(QStringLiteral("the log's first page comes from another database file"));

    if (main.metaRoot > 1 && main.meta.readable) {
        // Every commit of the store writes its store_meta rows, so each
        // transaction of a log written for this file carries an image of
        // that page with the file's identity, its change number and its
        // commit mark.
        QList<const MetaRows*> images;
        for (const LoggedCommit& c : log.commits)
            if (c.meta)
                images.append(&*c.meta);
        if (images.isEmpty())
            return foreign(QStringLiteral("no commit of the log wrote the store's own rows"));
        std::optional<QByteArray> identity = main.meta.fileId;
        for (const MetaRows* image : std::as_const(images)) {
            if (!image->readable)
                return foreign(QStringLiteral("the log's store_meta page is not this file's"));
            if (identity && image->fileId != identity)
                return foreign(
                    QStringLiteral("the log belongs to the database %1, the file is %2")
                        .arg(QString::fromLatin1(image->fileId.value_or("(none)")), QString::fromLatin1(*identity)));
            // A file made before identities were kept gets one at its first
            // opening, which its log may still hold.
            if (!identity && image->fileId)
                identity = image->fileId;
        }
        const std::optional<qint64> fileSeq = main.meta.seq;
        const std::optional<qint64> lastSeq = images.last()->seq;
        if (fileSeq && lastSeq && *lastSeq < *fileSeq)
            return foreign(QStringLiteral("the log ends at change %1, the file already holds change %2")
                               .arg(*lastSeq)
                               .arg(*fileSeq));
        // The same database from here on: the log is this file's own unless
        // the file is at another point of its history than the log starts
        // from or passed through (a copy put back, or a copy that went its
        // own way). Neither can be applied, nor set aside on a guess.
        const QByteArray fileMark = ownMark(main.meta);
        bool markFound = fileMark == markBefore(*images.first());
        for (const MetaRows* image : std::as_const(images))
            markFound = markFound || fileMark == ownMark(*image);
        if (!markFound)
            return undecided(QStringLiteral("the file's last commit (%1) is neither the one the log starts from (%2) "
                                            "nor one of the log's")
                                 .arg(QString::fromLatin1(fileMark.toHex()),
                                      QString::fromLatin1(markBefore(*images.first()).toHex())));
        if (fileSeq) {
            bool seqFound = !images.first()->seq || *fileSeq <= *images.first()->seq;
            for (const MetaRows* image : std::as_const(images))
                seqFound = seqFound || image->seq == fileSeq;
            if (!seqFound)
                return undecided(
                    QStringLiteral("the file holds change %1, which no commit of the log ends at").arg(*fileSeq));
        }
    }

    // A commit that changes the size of the database (or its list of free
    // pages) writes page 1, whose header records the size. The file's page 1
    // is either one of the log's images of it, or the one the log started
    // from, of the size of the commits before the log's first image of it.
    // The header's change counter tells nothing here: in this mode SQLite
    // does not add to it with every commit that writes the page.
    const LoggedCommit* firstPageOne = nullptr;
    for (const LoggedCommit& c : log.commits) {
        if (!c.header)
            continue;
        if (*c.header == main.header)
            return {};
        if (!firstPageOne)
            firstPageOne = &c;
    }
    if (main.pages > 0)
        for (const LoggedCommit& c : log.commits) {
            if (&c == firstPageOne)
                break;
            if (c.size != main.pages)
                return undecided(QStringLiteral("a commit of %1 pages before the log's first header, the file has %2")
                                     .arg(c.size)
                                     .arg(main.pages));
        }
    return {};
}

QString freeAsideName(const QString& logPath)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("%1.set-aside-%2").arg(logPath, stamp);
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1.set-aside-%2-%3").arg(logPath, stamp).arg(n);
    return name;
}

}  // namespace

std::unique_lock<std::mutex> lockStoreOpening()
{
    return std::unique_lock<std::mutex>(openingMutex());
}

void noteConnectionOpened(const QString& path, const void* connection)
{
    std::lock_guard lock(registryMutex());
    openConnections().insert(connection, keyOf(path));
}

void noteConnectionClosed(const void* connection)
{
    std::lock_guard lock(registryMutex());
    openConnections().remove(connection);
}

LeftoverCheck::LeftoverCheck(const QString& path) : path_(path)
{
    {
        std::lock_guard lock(registryMutex());
        const QString key = keyOf(path);
        for (const QString& open : std::as_const(openConnections()))
            if (open == key)
                return;  // one of ours: its log was looked at when it opened
    }
    if (!QFileInfo::exists(path + QStringLiteral("-wal"))) {
        unused_ = true;
        return;
    }
    // SQLite takes this lock before it reads the log; holding it keeps other
    // processes from connecting until the log has been looked at. The lock
    // belongs to this open file description, so it also meets the locks
    // SQLite's connections of this very process hold.
    shmFd_ = shmDescriptorFor(keyOf(path) + QStringLiteral("-shm"));
    unused_ = shmFd_ >= 0 && setConnectedLock(shmFd_, F_WRLCK);
}

LeftoverCheck::~LeftoverCheck()
{
    if (shmFd_ >= 0 && unused_)
        setConnectedLock(shmFd_, F_UNLCK);
}

bool LeftoverCheck::emptyBesideProgramData() const
{
    const QFileInfo file(path_);
    if (!unused_ || !file.exists() || file.size() != 0)
        return false;
    const QDir folder = file.absoluteDir();
    for (const char* name : kProgramData)
        if (folder.exists(QString::fromLatin1(name)))
            return true;
    for (const char* suffix : kDatabaseCompanions)
        if (QFileInfo::exists(path_ + QLatin1String(suffix)))
            return true;
    return false;
}

LeftoverLog LeftoverCheck::lookAtLog()
{
    LeftoverLog out;
    const QString logPath = path_ + QStringLiteral("-wal");
    if (!unused_ || !QFileInfo::exists(logPath))
        return out;
    const std::optional<MainFile> main = readMainFile(path_);
    if (!main)
        return out;  // SQLite will say what the file is
    const std::optional<LogContent> log = readLog(logPath, main->metaRoot);
    if (!log || log->commits.isEmpty())
        return out;  // SQLite applies nothing from it
    const Judgement judgement = judge(*main, *log);
    out.reason = judgement.reason;
    switch (judgement.verdict) {
    case Judgement::Verdict::Belongs:
        return out;
    case Judgement::Verdict::Undecided:
        out.outcome = LeftoverLog::Outcome::Held;
        qCCritical(lcStoreFiles).noquote() << "leftover log" << logPath << "may or may not belong to" << path_
                                           << "(" + out.reason + "); left as it is, the file is not opened";
        return out;
    case Judgement::Verdict::Foreign:
        break;
    }
    out.movedTo = setLogAside();
    if (out.movedTo.isEmpty()) {
        // Left in place, SQLite would apply it: better no connection at all.
        out.outcome = LeftoverLog::Outcome::NotMoved;
        qCCritical(lcStoreFiles).noquote() << "a foreign log could not be moved aside:" << logPath << out.reason;
        return out;
    }
    out.outcome = LeftoverLog::Outcome::SetAside;
    qCWarning(lcStoreFiles).noquote() << "leftover log" << logPath << "does not belong to" << path_
                                      << "(" + out.reason + "); moved to" << out.movedTo;
    return out;
}

QString LeftoverCheck::setLogAside()
{
    const QString logPath = path_ + QStringLiteral("-wal");
    if (!unused_ || !QFileInfo::exists(logPath))
        return {};
    const QString aside = freeAsideName(logPath);
    return QFile::rename(logPath, aside) ? aside : QString();
}

}  // namespace cloud::detail
