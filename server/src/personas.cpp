/*
 * Reads and writes people's rows and turns them into the JSON a client receives. One SELECT and
 * one row-to-object function serve the whole list, the piecewise stream and the single record, so
 * the two must change together. Column names joined into SQL text are first checked against fixed
 * lists, since placeholders can carry only values. Each row also stores the form its flags and ids
 * take in the reply. The last function fills the registry with synthetic people, taking the base
 * row from the portal's repository and completing it with setFicha.
 */
#include "personas.h"

#include <boost/json/serialize.hpp>

#include "portal.h"
#include "text.h"

#include <boost/json/object.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

namespace brivana::server {

namespace {

namespace json = boost::json;

// Each name is followed by a comma and a space, the last one too, so the list must stand before
// another column, as it does in personaSelect.
std::string fichaColumnList(std::string_view prefix)
{
    std::string out;
    for (const char *c : kFichaTextColumns)
        out += std::string(prefix) + c + ", ";
    return out;
}

// Compares characters, not pointers, because one side is a string_view.
bool isFichaColumn(std::string_view name)
{
    for (const char *c : kFichaTextColumns)
        if (name == c)
            return true;
    return false;
}

// Whole years from a yyyy-MM-dd birth date to `hoy`; none when either is not such a date.
std::optional<int> edadEn(const std::string &nacimiento, const std::string &hoy)
{
    int by = 0, bm = 0, bd = 0, ty = 0, tm = 0, td = 0;
    // sscanf returns how many fields it filled, so 3 means year, month and day were all read. The
    // length test turns away an empty value and short forms such as 2008-5-1.
    if (nacimiento.size() != 10 ||
        std::sscanf(nacimiento.c_str(), "%4d-%2d-%2d", &by, &bm, &bd) != 3 ||
        std::sscanf(hoy.c_str(), "%4d-%2d-%2d", &ty, &tm, &td) != 3)
        return std::nullopt;
    // The year difference counts a birthday still to come, so one is taken off then: born
    // 2008-09-15, on 2026-06-11 the difference is 18 and the age 17.
    int edad = ty - by;
    if (tm < bm || (tm == bm && td < bd))
        --edad;
    // A birth date after `hoy` comes out negative, even within the same year (0 - 1), and counts
    // as unknown.
    return edad < 0 ? std::nullopt : std::optional(edad);
}

// A flag or an identifier in the form this person's row uses.
json::value flag(bool set, const std::string &forma)
{
    // Any form other than the two tested here, the default "bool" included, gives a JSON true or
    // false.
    if (forma == "numero")
        return set ? 1 : 0;
    if (forma == "texto")
        return set ? "1" : "0";
    return set;
}

json::value identifier(std::int64_t id, const std::string &forma)
{
    // Only "texto" changes an id: 42 becomes "42", while the other forms keep the number.
    if (forma == "texto")
        return json::value(std::to_string(id));
    return id;
}

} // namespace

// Walks the week instead of the input, so order and duplicates in `dias` do not matter and values
// outside 1 to 7 are ignored: {3, 1, 3} gives "Lunes, Miércoles".
std::string diasSemanaTexto(const std::vector<int> &dias)
{
    std::string out;
    for (int d = 1; d <= 7; ++d) {
        if (std::find(dias.begin(), dias.end(), d) == dias.end())
            continue;
        if (!out.empty())
            out += ", ";
        out += kDiasSemana[d - 1];
    }
    return out;
}

std::chrono::sys_days diaHoy()
{
    using namespace std::chrono;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so June 2026 arrives as 126 and 5. The result
    // is the local calendar day held in a sys_days, not the UTC day of that instant.
    return sys_days{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                    day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string fechaHoy()
{
    using namespace std::chrono;
    // The conversion splits the day count back into year, month and day; the zero padding below
    // makes the texts sort in date order.
    const year_month_day ymd{diaHoy()};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// Of the text columns only those named in `textos` are written, but the second UPDATE sets its
// columns every time: a field left at its default resets what was stored, so no `grupoId` takes
// the person out of the group.
void PersonasRepository::setFicha(std::int64_t personaId, const Ficha &f)
{
    _db.transaction([&] {
        for (const auto &[column, value] : f.textos) {
            // A column name cannot be a bound parameter, so it has to be a known one before it is
            // joined into the statement.
            if (!isFichaColumn(column))
                throw DbError("no column " + column);
            _db.exec("UPDATE personas SET " + column + " = ? WHERE id = ?", {value, personaId});
        }
        // An empty creadoEn is bound as null, and COALESCE then keeps the stored date. The values
        // follow the placeholders in order, with the person's id last for the WHERE.
        _db.exec("UPDATE personas SET disponibilidad_viajar = ?, es_new_face = ?, grupo_id = ?, "
                 "foto_principal = ?, foto_book_principal = ?, forma_bandera = ?, sintetica = ?, "
                 "creado_en = COALESCE(?, creado_en) WHERE id = ?",
                 {std::int64_t(f.disponibilidadViajar ? 1 : 0), std::int64_t(f.esNewFace ? 1 : 0),
                  f.grupoId ? DbValue(*f.grupoId) : DbValue(nullptr), f.fotoPrincipal,
                  f.fotoBookPrincipal, f.formaBandera, std::int64_t(f.sintetica ? 1 : 0),
                  f.creadoEn.empty() ? DbValue(nullptr) : DbValue(f.creadoEn), personaId});
    });
}

// Holds the whole list in memory at once, unlike the callback overload it is built on and
// listarStream.
json::array PersonasRepository::listar(const std::string &fotoBase, const std::string &hoy)
{
    json::array out;
    listar(fotoBase, hoy, [&](json::object &&p) { out.push_back(std::move(p)); });
    return out;
}

namespace {

std::string personaSelect()
{
    // Both joins are LEFT, so a person without a group or a portal account still gives a row. The
    // activado test belongs in the ON clause: in a WHERE it would drop everyone without an active
    // account. The text ends in a space so that callers can append WHERE or ORDER BY directly.
    return "SELECT p.id, p.nombres, p.apellidos, p.fecha_nacimiento, p.tipo_identificacion, "
           "p.numero_identificacion, p.ciudad, p.correo, p.telefono, " +
           fichaColumnList("p.") +
           "p.disponibilidad_viajar, p.es_new_face, p.es_estudiante, p.es_modelo, p.grupo_id, "
           "g.nombre AS grupo_nombre, g.graduado AS grupo_graduado, p.foto_principal, "
           "p.foto_book_principal, p.forma_bandera, p.creado_en, c.activado_en AS "
           "portal_activado_en, p.es_menor_edad, p.acudiente_nombre, p.acudiente_telefono, "
           "p.acudiente_correo, p.emergencia_nombre, p.emergencia_parentesco, "
           "p.emergencia_telefono FROM personas p LEFT JOIN grupos g ON g.id = p.grupo_id "
           "LEFT JOIN portal_cuentas c ON c.persona_id = p.id AND c.activado = 1 ";
}

// Expects a row of personaSelect: each column read here must be selected there under the same
// name. The guardian and emergency columns are selected too, but only obtener puts them in its
// reply.
json::object personaRow(const DbRow &row, const std::string &fotoBase, const std::string &hoy)
{
    // An empty file name stays empty instead of becoming the bare base address, so a missing photo
    // can be told apart. The name is appended as it is, so `fotoBase` must bring its own separator
    // at the end.
    const auto foto = [&](const std::string &name) {
        return name.empty() ? std::string() : fotoBase + name;
    };
    const std::string forma = row.text("forma_bandera");
    const std::string nacimiento = row.text("fecha_nacimiento");
    // Worked out at each read, and the minor flag follows it, so a person with a known birth date
    // stops being a minor on the 18th birthday without any write.
    const auto edad = edadEn(nacimiento, hoy);
    json::array roles;
    if (row.integer("es_estudiante"))
        roles.emplace_back("estudiante");
    if (row.integer("es_modelo"))
        roles.emplace_back("modelo");
    // Without a birth date the minor flag is what was stored.
    const bool menor = edad ? *edad < 18 : row.integer("es_menor_edad") != 0;

    json::object p;
    p["id"] = identifier(row.integer("id"), forma);
    p["nombres"] = row.text("nombres");
    p["apellidos"] = row.text("apellidos");
    p["fecha_nacimiento"] = nacimiento;
    // With no known age the key is left out, not set to null.
    if (edad)
        p["edad"] = *edad;
    p["es_menor_edad"] = flag(menor, forma);
    p["tipo_identificacion"] = row.text("tipo_identificacion");
    p["numero_identificacion"] = row.text("numero_identificacion");
    p["ciudad"] = row.text("ciudad");
    p["correo"] = row.text("correo");
    p["telefono"] = row.text("telefono");
    for (const char *c : kFichaTextColumns)
        p[c] = row.text(c);
    p["disponibilidad_viajar"] = flag(row.integer("disponibilidad_viajar") != 0, forma);
    p["es_new_face"] = flag(row.integer("es_new_face") != 0, forma);
    p["roles"] = std::move(roles);
    // The three group keys are present with or without a group, so the row keeps one shape.
    if (row.isNull("grupo_id")) {
        p["grupo_id"] = nullptr;
        p["grupo_nombre"] = "";
        p["grupo_graduado"] = flag(false, forma);
    } else {
        p["grupo_id"] = identifier(row.integer("grupo_id"), forma);
        p["grupo_nombre"] = row.text("grupo_nombre");
        p["grupo_graduado"] = flag(row.integer("grupo_graduado") != 0, forma);
    }
    p["foto_principal"] = foto(row.text("foto_principal"));
    p["foto_book_principal"] = foto(row.text("foto_book_principal"));
    p["portal_activado_en"] = row.text("portal_activado_en");
    p["creado_en"] = row.text("creado_en");
    return p;
}

} // namespace

void PersonasRepository::listar(const std::string &fotoBase, const std::string &hoy,
                                const std::function<void(boost::json::object &&)> &each)
{
    // Each object is moved to `each` as its row is read; nothing is gathered here.
    _db.forEach(personaSelect() + "ORDER BY p.id", {},
                [&](const DbRow &row) { each(personaRow(row, fotoBase, hoy)); });
}

std::function<bool(std::string &)>
PersonasRepository::listarStream(std::string fotoBase, std::string hoy, int rowsPerPiece)
{
    struct State {
        std::string fotoBase;
        std::string hoy;
        std::optional<std::int64_t> after; // the last id sent; none before the first piece
        bool done = false;
    };
    // Shared because a std::function can be copied: all copies of the returned function advance
    // the same position in one reply.
    auto state = std::make_shared<State>();
    state->fotoBase = std::move(fotoBase);
    state->hoy = std::move(hoy);
    // Pages by the last id sent, not by an offset, so people added or deleted between pieces
    // cannot make a later page repeat or skip others.
    const std::string sql = personaSelect() + "WHERE p.id > ? ORDER BY p.id LIMIT ?";
    // With 0 rows per piece the test `read < rows` would never hold and the reply would never end.
    const int rows = std::max(1, rowsPerPiece);
    // The SQL and the state are owned by the function, but `this` is a bare pointer: the
    // repository and its database must outlive it.
    return [this, state, sql, rows](std::string &out) {
        if (state->done)
            return false;
        // Noted before the query, because the first row read already sets `after`.
        const bool first = !state->after;
        if (first)
            out += R"({"ok":true,"personas":[)";
        int read = 0;
        // The first piece looks for ids above 0, so ids are taken to be positive.
        _db.forEach(sql, {state->after.value_or(0), std::int64_t(rows)}, [&](const DbRow &row) {
            // The comma goes before a row, so only the very first row of the whole reply goes
            // without one and none trails at the end.
            if (!first || read > 0)
                out += ',';
            out += validUtf8(json::serialize(personaRow(row, state->fotoBase, state->hoy)));
            state->after = row.integer("id");
            ++read;
        });
        if (first && !state->after)
            state->after = 0;
        // A short page marks the end. With 256 rows per piece and exactly 512 people, a third
        // piece finds no rows and only closes the JSON.
        if (read < rows) {
            out += "]}";
            state->done = true;
        }
        // False comes together with the last piece, whose text in `out` still has to be sent;
        // further calls append nothing.
        return !state->done;
    };
}

std::optional<json::object> PersonasRepository::obtener(std::int64_t personaId,
                                                        const std::string &fotoBase,
                                                        const std::string &hoy)
{
    const auto row = _db.queryOne(personaSelect() + "WHERE p.id = ?", {personaId});
    if (!row)
        return std::nullopt;
    json::object p = personaRow(*row, fotoBase, hoy);
    p["acudiente"] = json::object{{"nombre", row->text("acudiente_nombre")},
                                  {"telefono", row->text("acudiente_telefono")},
                                  {"correo", row->text("acudiente_correo")}};
    p["emergencia"] = json::object{{"nombre", row->text("emergencia_nombre")},
                                   {"parentesco", row->text("emergencia_parentesco")},
                                   {"telefono", row->text("emergencia_telefono")}};
    // The student number of the academic record: the person's own number here.
    if (row->integer("es_estudiante"))
        p["estudiante_id"] = identifier(row->integer("id"), row->text("forma_bandera"));
    return p;
}

bool PersonasRepository::documentoDeOtro(const std::string &numero, std::optional<std::int64_t> id)
{
    // The key is compared, not the number as typed, so spellings that reduce to the same key count
    // as one document.
    const std::string clave = documentoClave(numero);
    // A number that leaves no key identifies nobody and so clashes with no one.
    if (clave.empty())
        return false;
    const auto row = _db.queryOne("SELECT id FROM personas WHERE documento_clave = ?", {clave});
    return row && (!id || row->integer("id") != *id);
}

std::optional<std::int64_t>
PersonasRepository::guardar(std::optional<std::int64_t> id,
                            const std::vector<std::pair<std::string, DbValue>> &columnas)
{
    // The whole list is checked before any statement runs, so an unknown name throws with nothing
    // written.
    for (const auto &[name, value] : columnas)
        if (std::find_if(std::begin(kEscrituraColumns), std::end(kEscrituraColumns),
                         [&](const char *c) { return name == c; }) == std::end(kEscrituraColumns))
            throw DbError("no column " + name);
    // Kept in the order of `columnas`, as are the names joined below; that order alone ties each
    // value to its placeholder.
    std::vector<DbValue> values;
    for (const auto &kv : columnas)
        values.push_back(kv.second);
    return _db.transaction([&]() -> std::optional<std::int64_t> {
        if (!id) {
            std::string names, marks;
            for (const auto &kv : columnas) {
                names += (names.empty() ? "" : ", ") + kv.first;
                marks += marks.empty() ? "?" : ", ?";
            }
            _db.exec("INSERT INTO personas (" + names + ") VALUES (" + marks + ")", values);
            return _db.lastInsertId();
        }
        // Asked separately so that an unknown id gives none even when there are no columns to
        // write.
        if (!_db.queryOne("SELECT id FROM personas WHERE id = ?", {*id}))
            return std::nullopt;
        // Nothing to write is a success for an existing person, and an UPDATE with an empty SET
        // would not be valid SQL.
        if (columnas.empty())
            return *id;
        std::string sets;
        for (const auto &kv : columnas)
            sets += (sets.empty() ? "" : ", ") + kv.first + " = ?";
        // The id comes last because its placeholder does: two columns make "SET ciudad = ?, correo
        // = ? WHERE id = ?" with three values.
        values.emplace_back(*id);
        _db.exec("UPDATE personas SET " + sets + " WHERE id = ?", values);
        return *id;
    });
}

std::optional<std::vector<std::string>> PersonasRepository::eliminar(std::int64_t personaId)
{
    return _db.transaction([&]() -> std::optional<std::vector<std::string>> {
        // The photo names are read before the DELETE, after which this row can no longer supply
        // them. Only names are returned; no file is touched here.
        const auto row = _db.queryOne(
            "SELECT foto_principal, foto_book_principal FROM personas WHERE id = ?", {personaId});
        if (!row)
            return std::nullopt;
        std::vector<std::string> fotos;
        for (const char *c : {"foto_principal", "foto_book_principal"})
            if (!row->text(c).empty())
                fotos.push_back(row->text(c));
        // A photo in the person's set may also be a main one, so each name is added once.
        for (const auto &f :
             _db.query("SELECT archivo FROM persona_fotos WHERE persona_id = ?", {personaId}))
            if (std::find(fotos.begin(), fotos.end(), f.text("archivo")) == fotos.end())
                fotos.push_back(f.text("archivo"));
        // Must come before the sharing test below, or the person's own row would count as another
        // use of the main photos and their files would be kept.
        _db.exec("DELETE FROM personas WHERE id = ?", {personaId});
        // A file shown by someone else as well (the generated people share theirs) stays.
        std::erase_if(fotos, [&](const std::string &f) {
            return _db
                .queryOne("SELECT 1 AS x FROM personas WHERE foto_principal = ? OR "
                          "foto_book_principal = ? UNION ALL SELECT 1 FROM persona_fotos WHERE "
                          "archivo = ? LIMIT 1",
                          {f, f, f})
                .has_value();
        });
        return fotos;
    });
}

bool PersonasRepository::setGrupo(std::int64_t personaId, std::optional<std::int64_t> grupoId)
{
    // Bound twice: as the new group, and for the CASE, which marks a student when a group is given
    // and leaves the flag alone otherwise. Someone withdrawn from a group therefore stays a
    // student.
    const DbValue grupo = grupoId ? DbValue(*grupoId) : DbValue(nullptr);
    // A matched row counts as changed even when its group stays the same.
    return _db.exec("UPDATE personas SET grupo_id = ?, es_estudiante = CASE WHEN ? IS NULL THEN "
                    "es_estudiante ELSE 1 END WHERE id = ?",
                    {grupo, grupo, personaId}) > 0;
}

std::int64_t PersonasRepository::countSinteticas()
{
    // COUNT(*) gives one row even for an empty table, so the result is used without testing for
    // none.
    return _db.queryOne("SELECT COUNT(*) AS n FROM personas WHERE sintetica = 1")->integer("n");
}

void generarPersonas(Database &db, PortalRepository &portal, PersonasRepository &personas,
                     int total, const FotosGeneradas &fotos)
{
    static const std::vector<std::string> nombres = {
        "María José",     "MARÍA",  "josé",      "Ángela",   "ANDRÉS", "Sofía",  "sofia",
        "Nicolás",        "Camilo", "Valentina", "ÉMILY",    "Julián", "Ximena", "Óscar",
        "Luisa Fernanda", "Tomás",  "Martín",    "isabella", "Mónica", "Iván"};
    static const std::vector<std::string> apellidos = {
        "Gómez",   "GÓMEZ", "gomez",   "Pérez Núñez", "Rodríguez", "Muñoz",    "MUÑOZ LÓPEZ",
        "Álvarez", "Peña",  "Zuluaga", "Castaño",     "Ibáñez",    "Quintero", "Díaz"};
    static const std::vector<std::string> ciudades = {
        "Medellín", "Bogotá", "Cali", "Pereira", "Cartagena", "Manizales", "BARRANQUILLA"};
    static const std::vector<std::string> divisiones = {"Mujer", "Hombre", "Adolescente", ""};
    static const std::vector<std::string> formas = {"bool", "numero", "texto"};

    const auto have = personas.countSinteticas();
    if (have >= total)
        return;
    // Only groups not yet graduated take synthetic people. The fixed order matters, since a group
    // is chosen by its position in this list.
    std::vector<std::int64_t> grupos;
    for (const auto &row : db.query("SELECT id FROM grupos WHERE graduado = 0 ORDER BY id"))
        grupos.push_back(row.integer("id"));

    // Every draw moves the sequence for all that follow, so adding, removing or reordering one
    // changes the people made after it.
    std::mt19937 rng(20240611);
    // Photos from a sequence of their own, so the people's other values stay what they were.
    std::mt19937 fotosRng(20240612);
    const auto pick = [&](const std::vector<std::string> &from) {
        // The upper bound is inclusive, hence size() - 1; `from` must not be empty, or the bound
        // would wrap around.
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(rng); };
    // The sequence restarts from the first person each time, so skip those already stored
    // (by document number: a deleted one is made again, the others are left as they are).
    db.transaction([&] {
        for (std::int64_t i = 0; i < total; ++i) {
            Persona p;
            p.nombres = pick(nombres);
            p.apellidos = pick(apellidos);
            p.tipoIdentificacion = "Cedula de ciudadanía";
            char doc[16];
            // Depends on the position alone: i = 0 gives 9000000001 in each run, which is how
            // people already stored are recognised.
            std::snprintf(doc, sizeof doc, "9%09lld", static_cast<long long>(i + 1));
            p.numeroIdentificacion = doc;
            p.telefono = "+57 3" + std::to_string(between(10, 99)) + " " +
                         std::to_string(between(100, 999)) + " " +
                         std::to_string(between(1000, 9999));
            // 0 is a student only, 1 a model only and 2 both, so nobody is left without a role.
            const int rol = between(0, 2);
            p.esEstudiante = rol != 1;
            p.esModelo = rol != 0;
            char fecha[16];
            // Days stop at 28, which every month has.
            std::snprintf(fecha, sizeof fecha, "%04d-%02d-%02d", between(1985, 2016),
                          between(1, 12), between(1, 28));
            p.fechaNacimiento = fecha;
            p.ciudad = pick(ciudades);
            const int cm = between(150, 195);
            char metros[16], coma[16];
            std::snprintf(metros, sizeof metros, "%d.%02d", cm / 100, cm % 100);
            std::snprintf(coma, sizeof coma, "%d,%02d", cm / 100, cm % 100);
            // For 172 cm the choices are "1.72" twice, "172", "1,72", "nan" and empty; listing the
            // first twice gives it two chances in six.
            const std::vector<std::string> estaturas = {metros, metros, std::to_string(cm),
                                                        coma,   "nan",  ""};
            Ficha f;
            f.textos = {{"estatura", pick(estaturas)},
                        {"peso", std::to_string(between(40, 95))},
                        {"talla_cintura", std::to_string(between(55, 95))},
                        {"division", pick(divisiones)}};
            f.esNewFace = between(0, 3) == 0;
            f.disponibilidadViajar = between(0, 1) == 1;
            // The tests stop at the first false one, so the draw is made only for students while
            // there are groups to join; about two in three of those get one.
            if (p.esEstudiante && !grupos.empty() && between(0, 2) != 0)
                f.grupoId = grupos[static_cast<std::size_t>(
                    between(0, static_cast<int>(grupos.size()) - 1))];
            f.formaBandera = pick(formas);
            f.sintetica = true;
            char creado[24];
            std::snprintf(creado, sizeof creado, "%04d-%02d-%02d %02d:%02d:%02d",
                          between(2023, 2026), between(1, 12), between(1, 28), between(0, 23),
                          between(0, 59), between(0, 59));
            f.creadoEn = creado;
            // As in the demo data: 20 in 60 both photos, 33 a polaroid alone, 3 a book alone.
            const int conFotos = std::uniform_int_distribution(0, 59)(fotosRng);
            // Files are dealt out in turn by position, so people share them once they outnumber
            // the files: with 5 files, i = 7 takes index 2. An empty list means no photo.
            const auto fotoDe = [&](const std::vector<std::string> &de) {
                return de.empty() ? std::string() : de[static_cast<std::size_t>(i) % de.size()];
            };
            // Draws 0 to 19 give both photos, 20 to 52 a polaroid alone, 53 to 55 a book photo
            // alone, and 56 to 59 none.
            if (conFotos < 53)
                f.fotoPrincipal = fotoDe(fotos.polaroids);
            if (conFotos < 20 || (conFotos >= 53 && conFotos < 56))
                f.fotoBookPrincipal = fotoDe(fotos.books);
            // Tested only after all of this person's draws, so that skipping someone leaves the
            // sequence where it would have been. Moved higher, it would give everyone after a
            // skipped person different values.
            if (portal.personaByDocumento(p.numeroIdentificacion))
                continue;
            // createPersona gives the new row's id, which setFicha needs to complete it. setFicha
            // calls transaction() again inside this one, so the database layer has to accept
            // nesting.
            personas.setFicha(portal.createPersona(p), f);
        }
    });
}

} // namespace brivana::server
