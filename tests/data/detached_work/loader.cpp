#include "loader.h"

#include "async/report_failures.h"

QCoro::Task<> save(Loader& loader);

void Loader::show()
{
    load();  // refused
    this->load();  // refused
    if (true)
        count();  // refused
    else
        (void)load();  // refused
    auto task = load();  // refused
    Q_UNUSED(task);
    auto again = count();  // refused
    (void)again;
    onDone();  // refused
    [](Loader* self) -> QCoro::Task<> { co_await self->load(); }(this);  // refused
    auto kept = [](Loader* self) -> QCoro::Task<> { co_await self->load(); }(this);  // refused
    Q_UNUSED(kept);
    auto later = [](Loader* self) -> QCoro::Task<> { co_await self->load(); };
    later(this);  // refused
    show(1);  // refused

    // The one way, awaited work, and tasks handed on are fine.
    async::reportingFailures(load());
    async::reportingFailures(count());
    async::reportingFailures(later(this));
    auto handed = load();
    async::reportingFailures(std::move(handed));
    Window window;
    window.show();
    window.push(3);
    // Comments and texts do not count: load();
    const char* text = "load();";
    Q_UNUSED(text);
}

QCoro::Task<> Loader::load()
{
    co_await count();
    const int n = co_await count();
    Q_UNUSED(n);
    co_await save(*this);
    auto pending = count();
    co_await pending;
    co_return;
}

void run(Loader* loader, Window* window)
{
    loader->load();  // refused
    Loader::load();  // refused
    save(*loader);  // refused
    window->show();
}
