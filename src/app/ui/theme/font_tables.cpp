#include "theme/font_tables.h"

#include "platform/fonts/font_match.h"
#include "platform/threads/processor_hint.h"

#include <QFontDatabase>

#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace font_tables {
namespace {

// Written by the reading thread only, read once it has ended; the family
// to look for goes the other way, once.
struct Reading {
    std::optional<std::thread> thread;
    std::promise<std::optional<QString>> familyToFind;
    bool familyGiven = false;
    QString asked;
    bool tablesRead = false;
    QString installed;
    QStringList families;

    // A program that ends without its application object ending first
    // (exit() from inside it) still lets a waiting thread go.
    ~Reading()
    {
        if (!thread || !thread->joinable())
            return;
        if (!familyGiven)
            familyToFind.set_value(std::nullopt);
        thread->join();
    }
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

// The configuration needs no application object, Qt's tables do: the
// thread reads the first at once and waits for the family, which comes once
// the application exists, to go on with the second. No family (nullopt)
// ends it.
void startReading(Reading& state)
{
    state.thread.emplace(
        [hint = platform::ProcessorHint::awayFromCaller(), family = state.familyToFind.get_future(), &state]() mutable {
            const platform::ProcessorHint::Applied away = hint.apply();
            platform::loadFontConfiguration();
            const std::optional<QString> asked = family.get();
            if (!asked)
                return;
            state.families = QFontDatabase::families();
            state.installed = familyAmong(*asked, state.families);
            state.tablesRead = true;
        });
}

void giveFamily(Reading& state, std::optional<QString> family)
{
    if (state.familyGiven)
        return;
    state.familyGiven = true;
    if (family)
        state.asked = *family;
    state.familyToFind.set_value(std::move(family));
}

}  // namespace

void readConfigurationAhead()
{
    Reading& state = reading();
    if (!state.thread)
        startReading(state);
}

void readAhead(const QString& family)
{
    Reading& state = reading();
    if (!state.thread)
        startReading(state);
    giveFamily(state, family);
}

void awaitRead()
{
    Reading& state = reading();
    if (!state.thread)
        return;
    giveFamily(state, std::nullopt);
    if (state.thread->joinable())
        state.thread->join();
}

QStringList families()
{
    awaitRead();
    return reading().tablesRead ? reading().families : QFontDatabase::families();
}

QString installedFamily(const QString& family)
{
    awaitRead();
    const Reading& state = reading();
    if (state.tablesRead && family == state.asked)
        return state.installed;
    return familyAmong(family, families());
}

}  // namespace font_tables
