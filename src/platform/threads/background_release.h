#pragma once

#include <functional>

namespace platform {

// Runs `release` on the one thread kept for letting go of large values (a
// busy day's rows, a long answer), so that freeing them never takes a turn
// of the caller's event loop. The lambda should own what it frees (moved
// into its captures) and hold nothing that must die on the caller's thread.
// Frees run one after another, in the order they were handed over.
void releaseInBackground(std::function<void()> release);

// Whether the caller runs on that thread: what must not end there (an
// object that belongs to another thread) is sent back from it.
bool onReleaseThread();

}  // namespace platform
