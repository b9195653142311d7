#pragma once
// Worker threads kept for the life of the process: starting a dozen threads costs about as much
// as drawing a small frame. Work that is split over them must give the same result for any
// number of threads; the callers cut it into pieces that do not depend on who runs them.
#include <cstddef>
#include <functional>

// Runs `work` on `count` threads at once (the caller's included) and returns when every one
// has returned. One run at a time; runs from several threads wait for each other.
void KelRunOnWorkers(int count, const std::function<void()>& work);

// Calls body(begin, end) for consecutive pieces of 0..count, about `piece` long, on every
// hardware thread.
void KelParallelFor(std::size_t count, std::size_t piece, const std::function<void(std::size_t, std::size_t)>& body);
