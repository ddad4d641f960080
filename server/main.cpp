// brivana-server: the development back end. Parses the command line and runs the server.

#include "brivana_server/server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

constexpr const char *kHelp = R"(Uso: brivana-server [opciones]

Servidor de desarrollo de Brivana. Escucha solo en 127.0.0.1.

Opciones:
  --port N               puerto (por omisión 8443)
  --db ARCHIVO           base de datos SQLite; se crea con los datos de demostración
                         si no existe (por omisión brivana-demo.db en la carpeta actual)
  --tls-dir CARPETA      CA y certificado del servidor, generados al primer arranque
                         (por omisión "tls" junto a la base de datos)
  --http                 HTTP sin cifrar en lugar de HTTPS (solo en la interfaz local)
  --seed ARCHIVO         datos de demostración (JSON)
  --uploads CARPETA      archivos subidos (por omisión "uploads" junto a la base de datos)
  --session-idle SEG     segundos de inactividad tras los que vence una sesión (por omisión 1440)
  --generate-people N    mantiene N personas sintéticas además de las de demostración:
                         añade las que falten (pruebas de carga)
  --mail-by-log          escribe en el registro los códigos de recuperación e invitación
                         en lugar de enviarlos por correo (solo para desarrollo)
  --log-file ARCHIVO     escribe el registro en ARCHIVO (por omisión, la salida de errores);
                         al pasar de 8 MB pasa a ARCHIVO.1 y empieza uno nuevo
  --help                 muestra esta ayuda
)";

// Ends the process with status 2. Being noreturn, it lets the callers below end a failing branch
// without returning a value.
[[noreturn]] void usageError(const std::string &message)
{
    std::cerr << "brivana-server: " << message << "\nPrueba 'brivana-server --help'.\n";
    std::exit(2);
}

// Accepts a decimal number from min to max, both included; anything else ends in the usage error,
// so a caller only ever sees a value in range.
long parseNumber(const std::string &option, const std::string &text, long min, long max)
{
    // stol throws when there is no number or it does not fit a long. Both cases fall through to
    // the same message as a value out of range.
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used);
        // stol stops at the first character it cannot use: "8443x" leaves used at 4 while the text
        // has 5, so it is refused.
        if (used == text.size() && value >= min && value <= max)
            return value;
    } catch (const std::exception &) {
    }
    usageError(option + " espera un número entre " + std::to_string(min) + " y " +
               std::to_string(max));
}

brivana::server::Options parseOptions(int argc, char **argv)
{
    brivana::server::Options o;
    // Set before the loop so that --db can replace it; options not given keep the defaults of
    // Options. A repeated option takes its last value.
    o.dbPath = "brivana-demo.db";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i onto it, so each option must call this at most once.
        // With "--port 9000", i ends on "9000" and the loop goes on after it.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(arg + " necesita un valor");
            return argv[++i];
        };
        // Acts as soon as it is reached: later arguments are not looked at, but a mistake before
        // it has already ended the program.
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            std::exit(0);
        } else if (arg == "--port") {
            // The range starts at 1, so the 0 that Options takes for a free port is refused here.
            // It also makes the cast to int lossless.
            o.port = static_cast<int>(parseNumber(arg, value(), 1, 65535));
        } else if (arg == "--db") {
            o.dbPath = value();
        } else if (arg == "--tls-dir") {
            o.tlsDir = value();
        } else if (arg == "--http") {
            o.http = true;
        } else if (arg == "--seed") {
            o.seedFile = value();
        } else if (arg == "--uploads") {
            o.uploadsDir = value();
        } else if (arg == "--session-idle") {
            // At most 30 days, which is 2,592,000 seconds.
            o.sessionIdle = std::chrono::seconds(parseNumber(arg, value(), 1, 30L * 24 * 3600));
        } else if (arg == "--log-file") {
            o.logFile = value();
        } else if (arg == "--mail-by-log") {
            o.mailByLog = true;
        } else if (arg == "--generate-people") {
            o.generatePeople = static_cast<int>(parseNumber(arg, value(), 0, 1000000));
        } else {
            usageError("opción desconocida: " + arg);
        }
    }
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    auto options = parseOptions(argc, argv);

    // SIGINT and SIGTERM go to one waiting thread (blocked before any other thread exists, so
    // every thread inherits the mask) and stop the server cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A blocked signal stays pending instead of ending the process, so one that arrives during
    // start() is still there when the waiter asks for it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    brivana::server::Server server(options);
    // Leaves before the waiter thread exists, so there is nothing to stop or join.
    if (!server.start()) {
        std::cerr << "brivana-server: " << server.errorText() << "\n";
        return 1;
    }

    std::cout << "brivana-server escuchando en " << server.baseUrl() << "\n";
    // Empty with plain HTTP. Made absolute because the path may be relative to the current folder,
    // and a client may run from another one.
    if (!server.caFile().empty())
        std::cout << "CA de desarrollo: " << std::filesystem::absolute(server.caFile()).string()
                  << "\n";
    std::cout << "Cuentas de demostración:\n";
    for (const auto &a : server.demoAccounts())
        std::cout << "  " << a.email << "  (" << a.rol << ")  "
                  << (a.password.empty() ? "invitada: se activa con el código de invitación"
                                         : "contraseña " + a.password)
                  << "\n";
    std::cout << "Portal de estudiantes y modelos:\n";
    for (const auto &a : server.demoPortalAccounts()) {
        std::string roles;
        // The separator goes before every role but the first: "a" and "b" give "a, b".
        for (const auto &r : a.roles)
            roles += (roles.empty() ? "" : ", ") + r;
        std::cout << "  " << (a.correo.empty() ? "(sin correo)" : a.correo) << "  (" << roles
                  << ")  documento " << a.documento << "  "
                  << (a.password.empty() ? "sin activar: se activa con el documento"
                                         : "contraseña " + a.password)
                  << "\n";
    }
    // Redirected output is usually buffered in full, and main blocks below; without this the
    // banner could stay unseen until the server ends.
    std::cout.flush();

    // sigwait returns in an ordinary thread, so stop() may take locks and allocate, which a signal
    // handler must not do. Either signal has the same effect.
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    server.wait();
    // The server may also have stopped on its own; wake the waiter either way.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter uses server and signals by reference, so it must end before they are destroyed;
    // destroying a thread still joinable would also terminate the program.
    waiter.join();
    return 0;
}
