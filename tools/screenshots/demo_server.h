#pragma once

#include <functional>

namespace brivana::shots {

// Starts the bundled server with its demo data on a free loopback port, points the staff
// session at it and signs the administrator in. Call once, before any scene is built.
bool startDemoServer();
void stopDemoServer();

// Runs the event loop until `done` holds or `ms` milliseconds have passed.
bool waitUntil(const std::function<bool()> &done, int ms);

} // namespace brivana::shots
