#pragma once

// What the benchmark programs share besides their ratios: running a
// coroutine to its end from a benchmark loop, and the command line every
// program starts its runs with.

#include <qcoro/qcorotask.h>

#include <QEventLoop>

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Runs a coroutine to its end on a nested event loop (the store answers on
// the loop) and returns its result; its failure is rethrown here.
template <class T> T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto drive = [&]() -> QCoro::Task<> {
        try {
            T value = co_await task;
            result.emplace(std::move(value));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto driver = drive();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task)
{
    runTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await t;
        co_return 0;
    }(std::move(task)));
}

// A brief smoke run (CI gives --benchmark_min_time=0.0...) checks that the
// benchmarks work and judges nothing.
inline bool isSmokeRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=0.0", 24) == 0)
            return true;
    return false;
}

// Whether the first `count` arguments hold the flag (with or without a value).
inline bool hasFlag(const std::vector<char*>& args, int count, const char* flag)
{
    const size_t n = std::strlen(flag);
    for (int i = 0; i < count && i < int(args.size()); ++i)
        if (args[size_t(i)] && std::strncmp(args[size_t(i)], flag, n) == 0)
            return true;
    return false;
}

// The command line with a number of repetitions added when none is given:
// `normal` for a measuring run, `brief` for a smoke run. The strings live in
// `storage`; the result ends with a null pointer, not counted in `count`.
inline std::vector<char*> argumentsWithRepetitions(int argc, char** argv, int normal, int brief, std::string& storage,
                                                   int& count)
{
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    for (char* a : args)
        given = given || std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    storage = "--benchmark_repetitions=" + std::to_string(isSmokeRun(argc, argv) ? brief : normal);
    if (!given)
        args.push_back(storage.data());
    count = int(args.size());
    args.push_back(nullptr);
    return args;
}

}  // namespace bench
