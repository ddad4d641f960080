/*
 * Stores groups and the classes of their calendars, and builds the JSON that shows them. A class
 * belongs to a calendar and not to a group, so groups with the same calendario text share their
 * classes. Week days are kept as text such as "1,3,5" and turned into numbers on reading. The
 * methods that create return the new row's id, and those that update or remove tell whether a row
 * matched. The detail view starts from the group's row and adds students, classes, attendance and
 * grades from further queries.
 */
#include "grupos.h"

#include <algorithm>
#include <string_view>

namespace brivana::server {

namespace json = boost::json;

namespace {

// Relies on the query naming the table grupos g. The count is worked out on each read, so there is
// no stored total to keep up to date.
constexpr const char *kGrupoColumns =
    "g.id, g.nombre, g.calendario, g.semestre, g.dias, g.fecha_inicio, g.mensualidad, "
    "g.graduado, (SELECT COUNT(*) FROM personas p WHERE p.grupo_id = g.id) AS total";

// Picks out the digits 1 to 7 and skips everything else, separators included: "1,3,5" gives 1, 3,
// 5. Order and repeats stay as stored, and an empty text gives no days.
std::vector<int> diasGuardados(const std::string &text)
{
    std::vector<int> dias;
    for (char ch : text)
        if (ch >= '1' && ch <= '7')
            dias.push_back(ch - '0');
    return dias;
}

// The stored form: week order, comma-separated.
std::string diasColumna(const std::vector<int> &dias)
{
    // Looping over the week instead of the input sorts the days, drops repeats and ignores numbers
    // outside 1 to 7: {5, 1, 5} becomes "1,5".
    std::string out;
    for (int d = 1; d <= 7; ++d)
        if (std::find(dias.begin(), dias.end(), d) != dias.end())
            out += (out.empty() ? "" : ",") + std::to_string(d);
    return out;
}

// No start date is stored as NULL. DbRow::text turns it back into an empty string on reading, so
// callers see the same value they saved.
DbValue fechaInicio(const Grupo &g)
{
    return g.fechaInicio.empty() ? DbValue(nullptr) : DbValue(g.fechaInicio);
}

// "nombres apellidos" without the blanks around.
std::string nombreDe(const DbRow &row)
{
    // NULL parts read as empty, so a person without a surname gives "Ana " here and "Ana" after
    // the trim.
    const std::string s = row.text("nombres") + " " + row.text("apellidos");
    const auto first = s.find_first_not_of(" \t\r\n");
    // With both parts blank there is nothing to cut, and substr would throw on a start of npos.
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Expects the columns of kGrupoColumns, including the computed total.
json::object grupoJson(const DbRow &row)
{
    return {
        {"id", row.integer("id")},
        {"nombre", row.text("nombre")},
        {"calendario", row.text("calendario")},
        {"semestre", row.text("semestre")},
        {"dias_semana", diasSemanaTexto(diasGuardados(row.text("dias")))},
        {"fecha_inicio", row.text("fecha_inicio")},
        {"mensualidad", row.integer("mensualidad")},
        {"graduado", row.integer("graduado") != 0},
        {"total_estudiantes", row.integer("total")},
    };
}

json::object claseJson(const DbRow &row)
{
    return {
        {"id", row.integer("id")},          {"calendario", row.text("calendario")},
        {"fecha", row.text("fecha")},       {"numero_clase", row.integer("numero_clase")},
        {"semestre", row.text("semestre")}, {"titulo", row.text("titulo")},
        {"enfoque", row.text("enfoque")},
    };
}

} // namespace

std::optional<std::int64_t> GruposRepository::idByNombre(const std::string &nombre)
{
    if (const auto row = _db.queryOne("SELECT id FROM grupos WHERE nombre = ?", {nombre}))
        return row->integer("id");
    return std::nullopt;
}

// A new group starts as not graduated whatever g.graduado holds; update can change that later.
std::int64_t GruposRepository::create(const Grupo &g)
{
    _db.exec(
        "INSERT INTO grupos (nombre, calendario, semestre, dias, fecha_inicio, "
        "mensualidad, graduado) VALUES (?, ?, ?, ?, ?, ?, 0)",
        {g.nombre, g.calendario, g.semestre, diasColumna(g.dias), fechaInicio(g), g.mensualidad});
    // SQLite keeps this id per connection and each thread has its own, so an insert on another
    // thread can't change it. It has to be read before this thread inserts anything else.
    return _db.lastInsertId();
}

// Differs from create in two ways: the days are written in the order given, without sorting or
// filtering, so {5, 1, 5} is stored as "5,1,5", and the graduado flag is taken from g.
std::int64_t GruposRepository::createAsSeeded(const Grupo &g)
{
    std::string dias;
    for (int d : g.dias)
        dias += (dias.empty() ? "" : ",") + std::to_string(d);
    _db.exec("INSERT INTO grupos (nombre, calendario, semestre, dias, fecha_inicio, mensualidad, "
             "graduado) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {g.nombre, g.calendario, g.semestre, dias,
              g.fechaInicio.empty() ? DbValue(nullptr) : DbValue(g.fechaInicio), g.mensualidad,
              std::int64_t(g.graduado ? 1 : 0)});
    return _db.lastInsertId();
}

// Fills in only the id, the name and the graduado flag. Don't pass the result to update, which
// would overwrite the calendar, days, date and fee with the defaults of an unfilled Grupo.
std::optional<Grupo> GruposRepository::byId(std::int64_t id)
{
    const auto row = _db.queryOne("SELECT id, nombre, graduado FROM grupos WHERE id = ?", {id});
    if (!row)
        return std::nullopt;
    Grupo g;
    g.id = row->integer("id");
    g.nombre = row->text("nombre");
    g.graduado = row->integer("graduado") != 0;
    return g;
}

// Builds the same keys as grupoJson from its own column list, so a change to a group's reply form
// has to be made in both places.
json::array GruposRepository::listar()
{
    json::array out;
    for (const auto &row :
         _db.query("SELECT g.id, g.nombre, g.calendario, g.semestre, g.dias, g.fecha_inicio, "
                   "g.mensualidad, g.graduado, (SELECT COUNT(*) FROM personas p WHERE p.grupo_id = "
                   "g.id) AS total FROM grupos g ORDER BY g.id")) {
        // Same reading as diasGuardados: digits 1 to 7 count, and other characters are skipped.
        std::vector<int> dias;
        const std::string texto = row.text("dias");
        for (std::size_t i = 0; i < texto.size(); ++i)
            if (texto[i] >= '1' && texto[i] <= '7')
                dias.push_back(texto[i] - '0');
        out.push_back(json::object{
            {"id", row.integer("id")},
            {"nombre", row.text("nombre")},
            {"calendario", row.text("calendario")},
            {"semestre", row.text("semestre")},
            {"dias_semana", diasSemanaTexto(dias)},
            {"fecha_inicio", row.text("fecha_inicio")},
            {"mensualidad", row.integer("mensualidad")},
            {"graduado", row.integer("graduado") != 0},
            {"total_estudiantes", row.integer("total")},
        });
    }
    return out;
}

// An empty graduado leaves the stored flag untouched, which needs the second statement. The flag
// inside g is ignored in both cases.
bool GruposRepository::update(std::int64_t id, const Grupo &g, std::optional<bool> graduado)
{
    const int changed =
        graduado ? _db.exec("UPDATE grupos SET nombre = ?, calendario = ?, semestre = ?, dias = ?, "
                            "fecha_inicio = ?, mensualidad = ?, graduado = ? WHERE id = ?",
                            {g.nombre, g.calendario, g.semestre, diasColumna(g.dias),
                             fechaInicio(g), g.mensualidad, std::int64_t(*graduado ? 1 : 0), id})
                 : _db.exec("UPDATE grupos SET nombre = ?, calendario = ?, semestre = ?, dias = ?, "
                            "fecha_inicio = ?, mensualidad = ? WHERE id = ?",
                            {g.nombre, g.calendario, g.semestre, diasColumna(g.dias),
                             fechaInicio(g), g.mensualidad, id});
    // SQLite counts the rows an UPDATE matches even when the values stay the same, so saving an
    // unchanged group still returns true; false means that the id has no row.
    return changed > 0;
}

bool GruposRepository::remove(std::int64_t id)
{
    return _db.exec("DELETE FROM grupos WHERE id = ?", {id}) > 0;
}

// Only a missing group gives an empty result. A group without students, classes, attendance or
// grades returns with those lists empty.
std::optional<GrupoDetalle> GruposRepository::detalle(std::int64_t id, const std::string &fotoBase)
{
    const auto grupo = _db.queryOne(
        std::string("SELECT ") + kGrupoColumns + " FROM grupos g WHERE g.id = ?", {id});
    if (!grupo)
        return std::nullopt;
    GrupoDetalle out;
    out.grupo = grupoJson(*grupo);

    // The id at the end of the order keeps people with equal names in a steady sequence.
    for (const auto &row :
         _db.query("SELECT id, nombres, apellidos, foto_principal FROM personas WHERE grupo_id = ? "
                   "ORDER BY nombres, apellidos, id",
                   {id})) {
        // A student without a main photo gets an empty address. Adding the base anyway would give
        // a link to the folder instead of an image.
        const std::string foto = row.text("foto_principal");
        out.estudiantes.push_back(json::object{
            {"id", row.integer("id")},
            {"nombre", nombreDe(row)},
            {"persona_id", row.integer("id")},
            {"persona_foto", foto.empty() ? std::string() : fotoBase + foto},
        });
    }

    // Looked up by the group's calendario text, so changing a group's calendar changes which
    // classes it shows without touching any class.
    for (const auto &row : _db.query("SELECT id, calendario, fecha, numero_clase, semestre, "
                                     "titulo, enfoque FROM clases WHERE calendario = ? ORDER BY "
                                     "fecha, numero_clase, id",
                                     {grupo->text("calendario")}))
        out.clases.push_back(claseJson(row));

    // Each attendance record needs a second query for the ids of those present. A record with
    // nobody present still appears, with an empty list.
    for (const auto &row : _db.query("SELECT id, fecha FROM asistencias WHERE grupo_id = ? "
                                     "ORDER BY fecha, id",
                                     {id})) {
        json::array presentes;
        for (const auto &p : _db.query("SELECT persona_id FROM asistencia_presentes WHERE "
                                       "asistencia_id = ? ORDER BY persona_id",
                                       {row.integer("id")}))
            presentes.push_back(p.integer("persona_id"));
        out.asistencias.push_back(json::object{
            {"id", row.integer("id")}, {"fecha", row.text("fecha")}, {"presentes", presentes}});
    }

    // The join also requires the person to be in the group now, so grades stay stored but are
    // hidden once a student moves elsewhere. Areas sort as cognitivo, then procedimental, then any
    // other, which alphabetical order wouldn't ensure.
    for (const auto &row :
         _db.query("SELECT n.persona_id, p.nombres, p.apellidos, n.semestre, n.area, n.item, "
                   "n.nota FROM notas n JOIN personas p ON p.id = n.persona_id AND p.grupo_id = "
                   "n.grupo_id WHERE n.grupo_id = ? ORDER BY p.nombres, p.apellidos, p.id, "
                   "n.semestre, CASE n.area WHEN 'cognitivo' THEN 1 WHEN 'procedimental' THEN 2 "
                   "ELSE 3 END, n.item",
                   {id}))
        out.notas.push_back(json::object{
            {"estudiante_id", row.integer("persona_id")},
            {"estudiante_nombre", nombreDe(row)},
            {"semestre", row.integer("semestre")},
            {"area", row.text("area")},
            {"item", row.integer("item")},
            {"nota", row.text("nota")},
        });
    return out;
}

std::int64_t GruposRepository::createClase(const Clase &c)
{
    _db.exec("INSERT INTO clases (calendario, fecha, numero_clase, semestre, titulo, enfoque) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {c.calendario, c.fecha, c.numero, c.semestre, c.titulo, c.enfoque});
    return _db.lastInsertId();
}

// Replaces every field of the class. Changing calendario moves it to the groups of the other
// calendar.
bool GruposRepository::updateClase(std::int64_t id, const Clase &c)
{
    return _db.exec("UPDATE clases SET calendario = ?, fecha = ?, numero_clase = ?, "
                    "semestre = ?, titulo = ?, enfoque = ? WHERE id = ?",
                    {c.calendario, c.fecha, c.numero, c.semestre, c.titulo, c.enfoque, id}) > 0;
}

bool GruposRepository::removeClase(std::int64_t id)
{
    return _db.exec("DELETE FROM clases WHERE id = ?", {id}) > 0;
}

// Merges the days of all groups on the calendar without repeats, in the order they are met and not
// in week order: "3,5" followed by "1,3" gives 3, 5, 1. A calendar without groups gives an empty
// list.
std::vector<int> GruposRepository::diasDelCalendario(const std::string &calendario)
{
    std::vector<int> dias;
    for (const auto &row : _db.query("SELECT dias FROM grupos WHERE calendario = ?", {calendario}))
        for (int d : diasGuardados(row.text("dias")))
            if (std::find(dias.begin(), dias.end(), d) == dias.end())
                dias.push_back(d);
    return dias;
}

} // namespace brivana::server
