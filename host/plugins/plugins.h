#pragma once

// The native side of the seven platform plug-ins, registered by the host (and by the
// tests, which run the application code without the host).

namespace brivana::engine {
class Registry;
}

namespace brivana::host {

// In this order: file selection, secure storage, version information, printing and
// sharing, preferences, SQL database, URL opening.
void registerPlugins(engine::Registry &registry);

} // namespace brivana::host
