#include "theme/font_tables.h"

#include "platform/fonts/font_match.h"
#include "platform/threads/processor_hint.h"

#include <QFontDatabase>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace font_tables {
namespace {

// Written by the reading thread only, read once it has ended; the word to
// go on (or not) goes the other way, once.
struct Reading {
    std::optional<std::thread> thread;
    std::promise<bool> goOn;
    bool told = false;
    std::promise<void> configurationRead;
    std::future<void> configurationReadSeen = configurationRead.get_future();
    bool tablesRead = false;
    QStringList families;
    // The UI thread's last answer, kept for the next theme change.
    QString asked;
    QString installed;

    // A program that ends without its application object ending first
    // (exit() from inside it) still lets a waiting thread go.
    ~Reading()
    {
        if (!thread || !thread->joinable())
            return;
        if (!told)
            goOn.set_value(false);
        thread->join();
    }
};

Reading& reading()
{
    static Reading state;
    return state;
}

// The list of families also holds Qt's generic names ("Sans Serif"), which
// no face answers to. fontconfig's match (`matched`) names the face for any
// name, a family's own name included, so it comes first: asking hasFamily
// before it ran the name through fontconfig's substitution rules a second
// time, nearly a million instructions at every start. hasFamily, which
// resolves a name as the platform does, remains for a system without
// fontconfig. It reads the tables without their lock: it runs once they are
// read.
QString familyAmong(const QString& family, const QString& matched, const QStringList& installed)
{
    if (family.isEmpty())
        return {};
    if (!matched.isEmpty() && installed.contains(matched, Qt::CaseInsensitive))
        return matched;
    return QFontDatabase::hasFamily(family) ? family : QString();
}

// The configuration needs no application object, Qt's tables do: the
// thread reads the first at once and waits for the word that the
// application exists to go on with the second.
void startReading(Reading& state)
{
    auto hint = std::make_shared<const platform::ProcessorHint>(platform::ProcessorHint::awayFromCaller());
    state.thread.emplace([hint, goOn = state.goOn.get_future(), &state]() mutable {
        const platform::ProcessorHint::Applied away = hint->apply();
        platform::loadFontConfiguration();
        state.configurationRead.set_value();
        if (!goOn.get())
            return;
        state.families = QFontDatabase::families();
        state.tablesRead = true;
    });
    // The thread waits for the word to go on before it can end.
    hint->place(*state.thread);
}

void tell(Reading& state, bool goOn)
{
    if (state.told)
        return;
    state.told = true;
    state.goOn.set_value(goOn);
}

}  // namespace

void readConfigurationAhead()
{
    Reading& state = reading();
    if (!state.thread)
        startReading(state);
}

void readAhead()
{
    Reading& state = reading();
    if (!state.thread)
        startReading(state);
    tell(state, true);
}

void awaitRead()
{
    Reading& state = reading();
    if (!state.thread)
        return;
    tell(state, false);
    if (state.thread->joinable()) {
        platform::ProcessorHint::release(*state.thread);
        state.thread->join();
    }
}

QStringList families()
{
    awaitRead();
    return reading().tablesRead ? reading().families : QFontDatabase::families();
}

QString installedFamily(const QString& family)
{
    Reading& state = reading();
    if (!family.isEmpty() && family == state.asked)
        return state.installed;
    // fontconfig's match needs none of Qt's tables: asked here, on the UI
    // thread, while the reading thread may still be filling them. Not
    // before the configuration is read, which the match would read again.
    if (state.thread) {
        if (state.configurationReadSeen.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            platform::ProcessorHint::release(*state.thread);
        state.configurationReadSeen.wait();
    }
    const QString matched = platform::matchedFontFamily(family);
    state.installed = familyAmong(family, matched, families());
    state.asked = family;
    return state.installed;
}

}  // namespace font_tables
