#pragma once

#include <QString>

#include <functional>

// Log lines of the network layer: written verbatim to standard error (the process log).
namespace netlog {

void write(const QString &line);
// Tests: receives each line as well; nullptr removes it.
void setObserver(std::function<void(const QString &line)> observer);

} // namespace netlog
