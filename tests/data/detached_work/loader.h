/*
 * Declares task-returning calls beside void namesakes, which loader.cpp mixes.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

class Loader {
public:
    QCoro::Task<> load();
    QCoro::Task<int> count();
    void show();
    /* Here show(1) returns a task, while show() returns nothing. */
    QCoro::Task<> show(int when);
    std::function<QCoro::Task<>()> onDone;
};

class Window {
public:
    void show();
    void push(int);
};
