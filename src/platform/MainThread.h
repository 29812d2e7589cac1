#pragma once

#include <functional>

// Hands work to the application's main thread.
namespace MainThread {

bool isCurrent();
// Runs fn on the main thread and returns after it has run; on the main thread it runs at once.
// Without a QCoreApplication fn runs on the calling thread.
void runAndWait(const std::function<void()> &fn);
// Queues fn to the main thread's event loop and returns at once.
void post(std::function<void()> fn);

} // namespace MainThread
