#include "theme/font_tables.h"

#include "platform/fonts/font_match.h"
#include "platform/threads/processor_hint.h"

#include <QFontDatabase>
#include <QThread>

#include <memory>

namespace font_tables {
namespace {

// Written by the reading thread only, read once it has ended.
struct Reading {
    std::unique_ptr<QThread> thread;
    QString asked;
    QString installed;
    QStringList families;
};

Reading& reading()
{
    static Reading state;
    return state;
}

// The list of families also holds Qt's generic names ("Sans Serif"), which
// no face answers to. fontconfig's match names the face for any name, a
// family's own name included, so it comes first: asking hasFamily before it
// ran the name through fontconfig's substitution rules a second time, nearly
// a million instructions at every start. hasFamily, which resolves a name as
// the platform does, remains for a system without fontconfig. It reads the
// tables without their lock: it runs on the reading thread once the tables
// are read, or on the UI thread after the reading.
QString familyAmong(const QString& family, const QStringList& installed)
{
    if (family.isEmpty())
        return {};
    const QString matched = platform::matchedFontFamily(family);
    if (!matched.isEmpty() && installed.contains(matched, Qt::CaseInsensitive))
        return matched;
    return QFontDatabase::hasFamily(family) ? family : QString();
}

}  // namespace

void readAhead(const QString& family)
{
    Reading& state = reading();
    if (state.thread)
        return;
    state.asked = family;
    state.thread.reset(QThread::create([hint = platform::ProcessorHint::awayFromCaller(), family, &state] {
        const platform::ProcessorHint::Applied away = hint.apply();
        state.families = QFontDatabase::families();
        state.installed = familyAmong(family, state.families);
    }));
    state.thread->start();
}

void awaitRead()
{
    if (reading().thread)
        reading().thread->wait();
}

QStringList families()
{
    awaitRead();
    return reading().thread ? reading().families : QFontDatabase::families();
}

QString installedFamily(const QString& family)
{
    awaitRead();
    const Reading& state = reading();
    if (state.thread && family == state.asked)
        return state.installed;
    return familyAmong(family, families());
}

}  // namespace font_tables
