/*
 * Runs the web server on the local interface, from opening and seeding the database to answering
 * requests and logging them. start() prepares uploads and database, binds the listener, and then
 * lets requests in. The listener hands a request to dispatch, which calls route for the session,
 * access, token and body checks and the handler, then completes the reply and logs it. Impl holds
 * the state the handlers and the control methods share, with separate mutexes for the log, the
 * captured requests and the running flag. stop() ends the listener and wakes wait().
 */
#include "brivana_server/server.h"

#include "academia.h"
#include "crypto.h"
#include "fotos.h"
#include "listener.h"
#include "pages.h"
#include "routes.h"
#include "seed.h"
#include "text.h"
#include "tls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivana::server {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Paths the staff session protects as a whole: everything under them needs a signed-in session,
// unless its route says otherwise.
constexpr std::string_view kStaffApiFolders[] = {"/desktop/api/", "/desktop/personas/api/",
                                                 "/desktop/usuarios/api/"};

// Used by route for paths that match no route. The folders end in a slash, so "/desktop/apis" is
// not taken for part of "/desktop/api/".
bool isStaffApi(std::string_view path)
{
    for (auto folder : kStaffApiFolders)
        if (path.starts_with(folder))
            return true;
    return false;
}

bool wantsJson(std::string_view path)
{
    return path.starts_with("/desktop/");
}

bool isLoopback(const std::string &host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// Control characters become '?', so a path holding a line break cannot start a second line in the
// log. The loop variable is unsigned because bytes of UTF-8 letters could otherwise be negative,
// fall below 0x20 and be replaced too.
std::string printable(std::string_view s)
{
    std::string out;
    for (unsigned char c : s)
        out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    return out;
}

// A body for replies that have none yet (the front's own 400, 413 and 431, our bare statuses).
void fillErrorBody(const std::string &path, Response &res)
{
    if (!res.body.empty())
        return;
    const char *text = res.status == 404   ? "No encontrado"
                       : res.status == 413 ? "La solicitud es demasiado grande"
                       : res.status == 431 ? "Los encabezados de la solicitud son demasiado grandes"
                       : res.status == 400 ? "Solicitud no válida"
                       : res.status == 401 ? kNotSignedIn
                                           : "Error del servidor";
    if (wantsJson(path))
        replyError(res, res.status, text);
    else
        replyHtml(res, res.status, messagePage(res.status, text, "Vuelve a la página de inicio."));
}

std::string contentTypeOf(const Response &res)
{
    for (const auto &[name, value] : res.headers)
        if (asciiLower(name) == "content-type")
            return value;
    return {};
}

// JSON replies carry personal data and are never stored by a cache; pages are never framed.
void addSafetyHeaders(Response &res)
{
    // contentTypeOf returns a copy, so the value stays valid while setHeader changes the headers
    // below. The tests use starts_with because a charset may follow the type.
    const std::string type = contentTypeOf(res);
    if (type.starts_with("application/json") && !res.hasHeader("Cache-Control"))
        res.setHeader("Cache-Control", "no-store");
    if (type.starts_with("text/html")) {
        res.setHeader("X-Frame-Options", "DENY");
        res.setHeader("Content-Security-Policy", "frame-ancestors 'none'");
    }
}

// The uploads and everything in them are for the server's user alone.
void makeOwnerOnly(const fs::path &dir)
{
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    // A failed permission change does not end the walk, since increment sets `ec` afresh; a failed
    // step or status does. A directory gets its permissions before the increment that descends
    // into it. symlink_status looks at a link itself, so links match neither branch:
    // fs::permissions would follow them and change their target.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_directory(status))
            fs::permissions(it->path(), fs::perms::owner_all, ec);
        else if (fs::is_regular_file(status))
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, ec);
    }
}

} // namespace

bool CapturedRequest::hasHeader(const std::string &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return true;
    return false;
}

// Gives the first match, and empty text both for a missing header and for an empty one; hasHeader
// tells these apart.
std::string CapturedRequest::header(const std::string &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

void Router::get(std::string path, Access access, Handler handler)
{
    _routes.push_back({"GET", std::move(path), false, access, Csrf::Exempt, std::move(handler)});
}

// The folder is compared as a plain prefix, so it should end in a slash: "/fotos" would match
// "/fotos2" as well.
void Router::getBelow(std::string folder, Access access, Handler handler)
{
    _routes.push_back({"GET", std::move(folder), true, access, Csrf::Exempt, std::move(handler)});
}

void Router::post(std::string path, Access access, Csrf csrf, Handler handler)
{
    _routes.push_back({"POST", std::move(path), false, access, csrf, std::move(handler)});
}

// The first match in order of registration wins, so an exact path has to be added before a folder
// that contains it. HEAD is looked up as GET and runs the same handler. The pointer leads into
// _routes and stays valid as long as no route is added.
const Route *Router::find(const std::string &method, const std::string &path) const
{
    const std::string &m = method == "HEAD" ? std::string("GET") : method;
    for (const auto &r : _routes)
        if (r.method == m && (r.below ? path.starts_with(r.path) : path == r.path))
            return &r;
    return nullptr;
}

// The checks run from left to right, so the store is not asked to spend a token unless there is
// both a session and a "csrf" field.
bool spendCsrf(SessionStore &store, const std::optional<Session> &session, const Request &req)
{
    return session && req.hasField("csrf") && store.spendToken(session->id, req.field("csrf"));
}

// On false the refusal is already written, with status 200, and the caller must stop. A refused
// request returns before count, so it does not add to the tally. An admitted one is counted and
// its reply carries the wait from the verdict as a delay.
bool admitCodeRequest(Context &c, Throttle &requests, const std::string &key)
{
    const Verdict verdict = requests.ask(key);
    if (!verdict.allowed) {
        replyError(c.res, 200, tooManyAttempts(verdict.wait));
        return false;
    }
    requests.count(key);
    c.res.delay = verdict.wait;
    return true;
}

// Accepts a single plain name. Refusing a leading dot rules out "." and "..", and the character
// list leaves out slashes, so the name cannot lead to another folder.
bool isSafeFileName(const std::string &name)
{
    if (name.empty() || name.size() > 128 || name.front() == '.')
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '-')
            return false;
    return true;
}

// The request path must begin with `prefix`, which is cut off by length without a comparison. The
// name is tested before the disk is touched: joined to `dir`, a name with ".." or a leading slash
// could point outside it. The file is read whole into memory.
void serveJpeg(Context &c, const fs::path &dir, std::string_view prefix, const char *cacheControl)
{
    const std::string name = c.req.path.substr(prefix.size());
    const fs::path file = dir / name;
    std::error_code ec;
    if (!isSafeFileName(name) || !fs::is_regular_file(file, ec)) {
        c.res.status = 404; // the error handler writes the page
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    c.res.setHeader("Cache-Control", cacheControl);
    c.res.setContent(data.str(), "image/jpeg");
}

bool isLongEnoughPassword(const std::string &password)
{
    return utf8Length(password) >= 8;
}

struct Server::Impl {
    explicit Impl(Options o)
        : options(std::move(o))
        , services(options.sessionIdle, !options.http, options.limits)
    {
        services.mailByLog = options.mailByLog;
        services.log = [this](const std::string &line) { log(line); };
    }

    // Declared before `services`, whose constructor reads these options: members are initialised
    // in order of declaration, and the constructor argument has been moved from by then.
    Options options;
    Services services;
    Router router;
    // Null while the server is not running; start() uses this to refuse a second start.
    std::unique_ptr<Listener> http;
    int port = 0;
    std::string caFile;
    std::string error;

    std::mutex logMutex;
    mutable std::mutex captureMutex;
    std::vector<CapturedRequest> captured;

    std::mutex runMutex;
    std::condition_variable stopped;
    bool running = false;

    std::FILE *logOut = nullptr;
    std::size_t logBytes = 0;

    ~Impl()
    {
        if (logOut)
            std::fclose(logOut);
    }

    // The lock keeps lines from different threads apart and guards the file state. It is held
    // while options.log runs, so that callback must not log through here again: the mutex is not
    // recursive.
    void log(const std::string &line)
    {
        std::lock_guard lock(logMutex);
        if (options.log)
            options.log(line);
        else if (!options.logFile.empty())
            writeLogFile(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }

    // Appends to the log file; past its size limit the file becomes FILE.1 (the one before is
    // dropped) and a new one starts.
    void writeLogFile(const std::string &line)
    {
        // The 1 stands for the line break. With a limit of 100 and 90 bytes written, a line of 9
        // still fits and one of 10 starts a new file. If the rename fails, the same file is opened
        // again and its size is read back below.
        if (logOut && logBytes + line.size() + 1 > options.logRotateBytes) {
            std::fclose(logOut);
            logOut = nullptr;
            std::error_code ec;
            fs::rename(options.logFile, options.logFile + ".1", ec);
        }
        if (!logOut) {
            const int fd =
                ::open(options.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            logOut = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
            if (!logOut) {
                // fdopen takes over the descriptor when it succeeds; when it fails, the descriptor
                // has to be closed here. The line goes to stderr and the next one tries the file
                // again.
                if (fd >= 0)
                    ::close(fd);
                std::fprintf(stderr, "%s\n", line.c_str());
                return;
            }
            // The file may hold lines from an earlier run, so the count starts from its real size.
            struct stat st {};
            logBytes = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
        }
        std::fprintf(logOut, "%s\n", line.c_str());
        std::fflush(logOut);
        logBytes += line.size() + 1;
    }

    bool openDatabase();
    void seedStaff(const std::vector<SeedUser> &users);
    void seedPersonas(const SeedData &data);
    void seedCastings(const std::vector<CastingValues> &castings);
    std::string copySeedPhoto(const std::string &name);
    std::vector<std::string> sharedPhotos(const std::vector<std::string> &names);
    std::string seedFile() const
    {
        return options.seedFile.empty() ? BRIVANA_DEFAULT_SEED : options.seedFile;
    }
    bool createHttpServer(const std::string &host);
    void dispatch(Request &req, Response &res);
    void route(Context &c);
};

// Creates the upload folders before the database is opened, because seeding copies photos into
// them. The repositories are made after db.open and before the seeding that uses them. On failure
// the reason is left in `error` for errorText().
bool Server::Impl::openDatabase()
{
    const fs::path db(options.dbPath);
    const fs::path dir = db.has_parent_path() ? db.parent_path() : fs::path(".");
    services.uploadsDir =
        options.uploadsDir.empty() ? dir / "uploads" : fs::path(options.uploadsDir);
    std::error_code ec;
    fs::create_directories(services.uploadsDir / "perfiles", ec);
    if (!ec)
        fs::create_directories(services.uploadsDir / "personas", ec);
    if (ec) {
        error = "no se pudo crear " + services.uploadsDir.string() + ": " + ec.message();
        return false;
    }
    makeOwnerOnly(services.uploadsDir);

    try {
        services.db.open(options.dbPath);
        services.staff = std::make_unique<StaffRepository>(services.db, options.passwordIterations);
        services.portal =
            std::make_unique<PortalRepository>(services.db, options.passwordIterations);
        services.personas = std::make_unique<PersonasRepository>(services.db);
        services.castings = std::make_unique<CastingsRepository>(services.db);
        services.grupos = std::make_unique<GruposRepository>(services.db);
        services.academia = std::make_unique<AcademiaRepository>(services.db);
        // A database without staff is a new one (or one whose seeding failed half-way).
        if (services.staff->count() == 0) {
            // The file is read completely before the first write, so an unusable one leaves the
            // staff table empty and the next start tries again. Groups come in with the people and
            // must precede the classes, which are placed on the groups' weekdays.
            const SeedData data = readSeed(seedFile());
            seedStaff(data.usuarios);
            seedPersonas(data);
            generarClases(services.db, diaHoy());
            sembrarAsistenciasYNotas(services.db, fechaHoy());
            seedCastings(data.castings);
        } else if (services.portal->countPersonas() == 0) {
            // Made before people were kept: it gets the demo people, when the seed file is there.
            try {
                // Here an unusable seed file is logged and the start goes on, while for a new
                // database the same error makes it fail.
                seedPersonas(readSeed(seedFile()));
            } catch (const std::runtime_error &e) {
                log(std::string("sin personas de demostración: ") + e.what());
            }
        }
        if (options.generatePeople > 0)
            generarPersonas(services.db, *services.portal, *services.personas,
                            options.generatePeople,
                            {sharedPhotos({"p01.jpg", "p02.jpg", "p04.jpg", "p07.jpg", "p08.jpg"}),
                             sharedPhotos({"b02.jpg", "b05.jpg", "b06.jpg"})});
        // Runs after the seeding, when the photos just copied already have their records.
        if (const auto removed = sweepUploads(services.db, services.uploadsDir))
            log("archivos sin registro retirados de las fotos: " + std::to_string(removed));
        return true;
    } catch (const std::exception &e) {
        error = "base de datos " + options.dbPath + ": " + e.what();
        return false;
    }
}

void Server::Impl::seedStaff(const std::vector<SeedUser> &users)
{
    std::vector<std::pair<std::int64_t, std::string>> invited;
    services.db.transaction([&] {
        for (const auto &u : users) {
            StaffUser row{0, u.nombre, u.email, u.telefono, u.rol, std::nullopt, "", u.tema, true};
            const auto id = services.staff->create(
                row, u.password.empty() ? std::nullopt : std::optional(u.password));
            if (u.password.empty())
                invited.emplace_back(id, u.email);
        }
    });
    // Codes are issued after the transaction has ended, so none is logged for an account whose
    // creation failed. The code is created even when mailByLog is off; that option decides about
    // the log line alone.
    for (const auto &[id, email] : invited) {
        const auto code = services.staff->issueCode(id, CodePurpose::Invitation, 72h);
        // Stands in for the invitation mail.
        if (options.mailByLog)
            log("invitacion para=" + email + " codigo=" + code);
    }
}

// A photo of the seed's "photos" folder, copied into the uploads under a fresh name; empty when
// there is none to copy.
std::string Server::Impl::copySeedPhoto(const std::string &name)
{
    if (name.empty())
        return {};
    const fs::path from = fs::path(seedFile()).parent_path() / "photos" / name;
    const std::string stored = randomHex(16) + ".jpg";
    std::error_code ec;
    const fs::path to = services.uploadsDir / "personas" / stored;
    // The name is tested first, so a refused one is not copied. A photo that cannot be copied is
    // logged and gives an empty name instead of an exception: the person is then stored without
    // it.
    if (!isSafeFileName(name) || !fs::copy_file(from, to, ec)) {
        log("sin foto de demostración " + from.string());
        return {};
    }
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
    return stored;
}

// Photos of the seed's folder that the generated people share, each kept once in the uploads
// under a fixed name; those that cannot be copied are left out.
std::vector<std::string> Server::Impl::sharedPhotos(const std::vector<std::string> &names)
{
    std::vector<std::string> out;
    for (const auto &name : names) {
        const std::string stored = "generada-" + name;
        const fs::path to = services.uploadsDir / "personas" / stored;
        std::error_code ec;
        // A copy left by an earlier start is used again: "p01.jpg" is looked for as
        // "generada-p01.jpg". The result can be shorter than `names`, or empty.
        if (!fs::exists(to, ec)) {
            const fs::path from = fs::path(seedFile()).parent_path() / "photos" / name;
            if (!fs::copy_file(from, to, ec))
                continue;
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
        }
        out.push_back(stored);
    }
    return out;
}

// Groups come first because people refer to them by name, and those that exist are kept, so this
// also works on a database that already has groups. An unknown group or a refused portal account
// throws out of the transaction. Photo files copied by then stay on disk, since the transaction
// covers database rows.
void Server::Impl::seedPersonas(const SeedData &data)
{
    services.db.transaction([&] {
        for (const auto &g : data.grupos)
            if (!services.grupos->idByNombre(g.nombre))
                services.grupos->createAsSeeded(g);
        for (const auto &s : data.personas) {
            Persona p;
            p.nombres = s.nombres;
            p.apellidos = s.apellidos;
            p.tipoIdentificacion = s.tipoIdentificacion;
            p.numeroIdentificacion = s.numeroIdentificacion;
            p.correo = s.correo;
            p.telefono = s.telefono;
            p.esEstudiante = s.esEstudiante;
            p.esModelo = s.esModelo;
            if (!s.fechaNacimiento.empty())
                p.fechaNacimiento = s.fechaNacimiento;
            p.ciudad = s.ciudad;
            const auto id = services.portal->createPersona(p);
            if (!s.portalPassword.empty() &&
                !services.portal->activate(id, s.correo, s.portalPassword))
                throw std::runtime_error("dos personas del portal con el correo " + s.correo);
            Ficha ficha = s.ficha;
            if (!s.grupo.empty()) {
                ficha.grupoId = services.grupos->idByNombre(s.grupo);
                if (!ficha.grupoId)
                    throw std::runtime_error(s.nombres + ": no hay un grupo " + s.grupo);
            }
            ficha.fotoPrincipal = copySeedPhoto(s.foto);
            ficha.fotoBookPrincipal = copySeedPhoto(s.fotoBook);
            services.personas->setFicha(id, ficha);
            FotosRepository fotos(services.db);
            Foto added;
            const auto addFoto = [&](const char *tipo, const std::string &file) {
                if (!file.empty())
                    fotos.agregar(id, tipo, file, added);
            };
            // The main photos are added before the others, which keeps them first in order;
            // addFoto passes over the empty names of failed copies.
            addFoto("polaroid", ficha.fotoPrincipal);
            addFoto("book", ficha.fotoBookPrincipal);
            for (const auto &f : s.fotosPolaroid)
                addFoto("polaroid", copySeedPhoto(f));
            for (const auto &f : s.fotosBook)
                addFoto("book", copySeedPhoto(f));
        }
    });
}

void Server::Impl::seedCastings(const std::vector<CastingValues> &castings)
{
    services.db.transaction([&] {
        for (const auto &c : castings)
            services.castings->create(c);
    });
}

// Sets up the listener without starting it. Failure leaves `http` set, and start() clears it so
// that a later attempt is not refused as already running. fillErrorBody is handed over for the
// replies the listener makes by itself.
bool Server::Impl::createHttpServer(const std::string &host)
{
    http = std::make_unique<Listener>(
        options.limits, [this](Request &req, Response &res) { dispatch(req, res); }, fillErrorBody);
    Listener::Tls tls;
    if (!options.http) {
        const std::string dir = options.tlsDir.empty()
                                    ? (fs::path(options.dbPath).parent_path() / "tls").string()
                                    : options.tlsDir;
        TlsFiles files;
        if (!ensureTlsFiles(dir, files, error))
            return false;
        caFile = files.caCert;
        tls = {files.serverCert, files.serverKey};
    }
    std::string why;
    if (!http->bind(host, options.port, options.http ? nullptr : &tls, why)) {
        error = "no se pudo escuchar en " + host + ":" + std::to_string(options.port) + ": " + why;
        return false;
    }
    // Taken from the listener after binding, so that baseUrl() names the port in use.
    port = http->port();
    return true;
}

// The order after route matters: a status of 0 means the handler set none and becomes 200, error
// statuses then get a body, and the headers come last because they depend on that body's content
// type.
void Server::Impl::dispatch(Request &req, Response &res)
{
    if (options.captureRequests) {
        std::lock_guard lock(captureMutex);
        captured.push_back({req.method, req.target, req.path, req.headers, req.body});
    }
    Context c{req, res, services, std::nullopt, std::nullopt};
    try {
        route(c);
    } catch (const std::exception &e) {
        log(std::string("error interno: ") + e.what());
        // Starts from an empty reply, so that headers or content the handler had set before
        // failing are not sent.
        res = Response();
        res.status = 500;
    }
    if (res.status == 0)
        res.status = 200;
    if (res.status >= 400)
        fillErrorBody(req.path, res);
    addSafetyHeaders(res);
    // The path only: queries and bodies may hold personal data.
    log(req.method + " " + printable(req.path) + " " + std::to_string(res.status));
}

// The guard: session, token and body shape are checked here for every route.
void Server::Impl::route(Context &c)
{
    const Request &req = c.req;
    const Route *r = router.find(req.method, req.path);

    c.session = services.staffSessions.find(req.cookie(services.staffSessions.cookie().name));
    // A userId of 0 is a session with no staff user: it is kept, since spendCsrf needs just a
    // session. For other sessions the user is loaded afresh per request, so a deleted or
    // deactivated account loses its session at its next request.
    if (c.session && c.session->userId != 0) {
        c.user = services.staff->byId(c.session->userId);
        if (!c.user || !c.user->activo) {
            services.staffSessions.destroy(c.session->id);
            c.session.reset();
            c.user.reset();
        }
    }

    // Unknown paths in the staff API folders need a user as well. A signed-out caller gets 401
    // there, not 404, and so cannot tell which routes exist.
    const bool needsStaff = r ? r->access != Access::Public : isStaffApi(req.path);
    if (needsStaff && !c.user) {
        // Media requests get the bare status instead of a redirect to the login page; dispatch
        // adds the body.
        if (r && r->access == Access::StaffMedia) {
            c.res.status = 401;
            return;
        }
        if (wantsJson(req.path))
            return replyError(c.res, 401, kNotSignedIn);
        return redirect(c.res, "/login.php");
    }
    if (!r) {
        c.res.status = 404;
        return;
    }
    // The token is checked before the body's shape and before the handler, so a refused request
    // changes nothing in the handler's data. Routes marked Exempt go straight to the body check.
    if (req.method == "POST" && r->csrf == Csrf::Checked &&
        !spendCsrf(services.staffSessions, c.session, req))
        return replyError(c.res, 403, kBadToken);
    if (req.malformedBody)
        return replyError(c.res, 400, "Solicitud no válida.");
    r->handler(c);
}

// The routes are complete before start() can be called, so request threads read the router without
// a lock. Where paths overlap, the order of these calls decides which route Router::find returns.
Server::Server(Options options)
    : d(std::make_unique<Impl>(std::move(options)))
{
    addAuthRoutes(d->router);
    addRecoveryRoutes(d->router);
    addProfileRoutes(d->router);
    addPortalRoutes(d->router);
    addPersonasRoutes(d->router);
    addGruposRoutes(d->router);
    addUsuariosRoutes(d->router);
    addAcademiaRoutes(d->router);
    addFotosRoutes(d->router);
    addFichaRoutes(d->router);
    addCastingsRoutes(d->router);
    addDashboardRoutes(d->router);
}

// The listener's callback points into Impl, so it has to end before `d` is destroyed.
Server::~Server()
{
    stop();
}

bool Server::start()
{
    if (d->http) {
        d->error = "el servidor ya está en marcha";
        return false;
    }
    if (!isLoopback(d->options.host)) {
        d->error =
            "solo se escucha en la interfaz local (127.0.0.1 o ::1), no en " + d->options.host;
        return false;
    }
    if (d->options.dbPath.empty()) {
        d->error = "falta la ruta de la base de datos";
        return false;
    }
    const std::string &host = d->options.host == "localhost" ? "127.0.0.1" : d->options.host;
    if (!d->openDatabase() || !d->createHttpServer(host)) {
        d->http.reset();
        return false;
    }
    // Needs the bound port, and must be set before http->start() because handlers can run from
    // then on. `running` is also set first, so that a wait() right after start() blocks.
    d->services.baseUrl = baseUrl();
    {
        std::lock_guard lock(d->runMutex);
        d->running = true;
    }
    d->http->start();
    return true;
}

// May be called repeatedly or without a start: with no listener it just clears the flag and wakes
// the waiters. The listener is stopped before the lock is taken, so wait() returns after it is
// gone.
void Server::stop()
{
    if (d->http)
        d->http->stop();
    d->http.reset();
    std::lock_guard lock(d->runMutex);
    d->running = false;
    d->stopped.notify_all();
}

// Returns at once when the server is not running, even before the first start(). The condition
// guards against wake-ups without a stop.
void Server::wait()
{
    std::unique_lock lock(d->runMutex);
    d->stopped.wait(lock, [this] { return !d->running; });
}

int Server::port() const
{
    return d->port;
}

std::string Server::baseUrl() const
{
    return std::string(d->options.http ? "http" : "https") + "://" +
           (d->options.host == "::1" ? "[::1]" : "127.0.0.1") + ":" + std::to_string(d->port);
}

std::string Server::caFile() const
{
    return d->caFile;
}

// start() does not clear an old text, so it is meaningful right after a start() that returned
// false.
std::string Server::errorText() const
{
    return d->error;
}

// Reads the seed file again at each call, not the database, so later password changes do not show.
// Invited accounts have an empty password, and an unusable file gives an empty list.
std::vector<DemoAccount> Server::demoAccounts() const
{
    std::vector<DemoAccount> accounts;
    try {
        for (const auto &u : readSeed(d->seedFile()).usuarios)
            accounts.push_back({u.email, u.rol, u.password});
    } catch (const std::exception &) {
    }
    return accounts;
}

// Includes people whose portal account is not activated; their password is empty.
std::vector<DemoPortalAccount> Server::demoPortalAccounts() const
{
    std::vector<DemoPortalAccount> accounts;
    try {
        for (const auto &p : readSeed(d->seedFile()).personas) {
            DemoPortalAccount a{p.correo, p.numeroIdentificacion, {}, p.portalPassword};
            if (p.esEstudiante)
                a.roles.emplace_back("estudiante");
            if (p.esModelo)
                a.roles.emplace_back("modelo");
            accounts.push_back(std::move(a));
        }
    } catch (const std::exception &) {
    }
    return accounts;
}

void Server::expireAllSessions()
{
    d->services.staffSessions.expireAll();
    d->services.portalSessions.expireAll();
}

// Returns a copy made under the lock, which later requests do not change.
std::vector<CapturedRequest> Server::capturedRequests() const
{
    std::lock_guard lock(d->captureMutex);
    return d->captured;
}

void Server::clearCapturedRequests()
{
    std::lock_guard lock(d->captureMutex);
    d->captured.clear();
}

void Server::waitForBackgroundWork()
{
    d->services.outbox.waitIdle();
}

} // namespace brivana::server
