#include "theme/font_tables.h"

#include "platform/threads/processor_hint.h"

#include <QFontDatabase>
#include <QThread>

#include <memory>

namespace font_tables {
namespace {

std::unique_ptr<QThread>& reader()
{
    static std::unique_ptr<QThread> thread;
    return thread;
}

}  // namespace

void readAhead()
{
    if (reader())
        return;
    reader().reset(QThread::create([hint = platform::ProcessorHint::awayFromCaller()] {
        const platform::ProcessorHint::Applied away = hint.apply();
        QFontDatabase::families();
    }));
    reader()->start();
}

void awaitRead()
{
    if (reader())
        reader()->wait();
}

}  // namespace font_tables
