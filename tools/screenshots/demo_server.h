#pragma once

namespace brivana::shots {

// Starts the bundled server with its demo data on a free loopback port, points the staff
// session at it and signs the administrator in. Call once, before any scene is built.
bool startDemoServer();
void stopDemoServer();

} // namespace brivana::shots
