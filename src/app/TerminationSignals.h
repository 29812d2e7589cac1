#pragma once

#include <functional>

class AppDelegate;
class QObject;

// SIGTERM (logout, shutdown) and SIGINT end the application through the delegate's quit
// request, so the store is saved as on a quit from the menu.

// Catches the signals from the start of the process; until a delegate watches them they are
// only remembered (terminationRequested()).
void catchTerminationSignals();
bool terminationRequested();
// Hands the signals (also one caught earlier) to the delegate's quit request. Main thread.
void watchTerminationSignals(AppDelegate *delegate);
// Hands them to a handler instead, while `context` exists (before there is a delegate).
void watchTerminationSignals(QObject *context, std::function<void()> handler);
