/*
 * Works out what the portal shows about a student's classes, attendance and profile, from plain
 * JSON objects and a clock passed in by the caller. A group's name gives the starting hour and its
 * weekday text the days; together they give the next class, which the date label and the countdown
 * then turn into Spanish text. A class whose hour can't be read travels as 23:59, and both texts
 * test for that mark so as not to print a false time. The rest reduces attendance and profile
 * fields to ratios, a streak and dots.
 */
#include "screens/portal/portal_datos.h"

#include "utils/dias_semana.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace brivana::portal::detail {

namespace {

const QStringList kMeses = {
    QStringLiteral("enero"),   QStringLiteral("febrero"),   QStringLiteral("marzo"),
    QStringLiteral("abril"),   QStringLiteral("mayo"),      QStringLiteral("junio"),
    QStringLiteral("julio"),   QStringLiteral("agosto"),    QStringLiteral("septiembre"),
    QStringLiteral("octubre"), QStringLiteral("noviembre"), QStringLiteral("diciembre"),
};

// A class day without a known hour stands at this time.
const QTime kSinHora(23, 59);

// The mark can't clash with a real class from proximaClase, whose known hours are whole and end at
// 21.
bool horaConocida(const QDateTime &clase)
{
    return clase.time() != kSinHora;
}

} // namespace

// completitudPerfil divides by a literal 11, so a change in the number of keys must be made there
// too.
const char *const kClavesPerfil[11] = {
    "telefono",       "fecha_nacimiento", "ciudad",     "estatura",      "peso",     "talla_camisa",
    "talla_pantalon", "talla_calzado",    "color_ojos", "color_cabello", "instagram"};

// Reads the first "a-b" pair in the name and keeps only its start: "3-5" gives 15, "8-10" gives 8,
// and "22-23" gives nothing.
std::optional<int> horaInicio(const QString &nombreGrupo)
{
    // ASCII digits only: \d would take other scripts' digits too.
    static const QRegularExpression re(QStringLiteral("([0-9]{1,2})\\s*[-–]\\s*([0-9]{1,2})"));
    const auto m = re.match(nombreGrupo);
    if (!m.hasMatch())
        return std::nullopt;
    int hora = m.captured(1).toInt();
    // 1 to 7 count as afternoon or evening, so a 6 becomes 18 and never means early morning.
    if (hora >= 1 && hora <= 7)
        hora += 12;
    if (hora < 6 || hora > 21)
        return std::nullopt;
    return hora;
}

std::optional<QDateTime> proximaClase(const json::Object &grupo, const QDateTime &ahora)
{
    const QStringList nombres = parseDiasSemana(json::text(grupo, "dias_semana"));
    QList<int> dias;
    // Unknown day names are dropped; the + 1 matches Qt's dayOfWeek, where Monday is 1, so
    // kDiasSemana must start on Monday.
    for (const QString &n : nombres)
        if (const int i = int(kDiasSemana.indexOf(n)); i >= 0)
            dias << i + 1;
    if (dias.isEmpty())
        return std::nullopt;
    const std::optional<int> hora = horaInicio(json::text(grupo, "nombre"));
    const QDate hoy = ahora.date();
    // Starting today, two weeks also cover a weekly class that has already ended today: its next
    // date is at i = 7.
    for (int i = 0; i < 14; ++i) {
        const QDate dia = hoy.addDays(i);
        if (!dias.contains(dia.dayOfWeek()))
            continue;
        const QDateTime candidata(dia, hora ? QTime(*hora, 0) : kSinHora, ahora.timeZone());
        // A class stays the next one until two hours after its start, so the result may lie in the
        // past; cuentaRegresiva reports that as under way.
        if (ahora < candidata.addSecs(2 * 3600))
            return candidata;
    }
    return std::nullopt;
}

QString etiquetaFecha(const std::optional<QDateTime> &clase)
{
    if (!clase)
        return QStringLiteral("—");
    const QDate d = clase->date();
    QString out = kDiasSemana.at(d.dayOfWeek() - 1) + u' ' + QString::number(d.day()) +
                  QStringLiteral(" de ") + kMeses.at(d.month() - 1);
    if (horaConocida(*clase)) {
        const int h = clase->time().hour();
        out += QStringLiteral(" · ") + QString::number(h <= 12 ? h : h - 12) +
               QStringLiteral(":00 ") + (h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    }
    return out;
}

QString cuentaRegresiva(const std::optional<QDateTime> &clase, const QDateTime &ahora)
{
    if (!clase)
        return {};
    const qint64 segundos = ahora.secsTo(*clase);
    if (segundos < 0)
        return QStringLiteral("¡Es ahora! Tu clase está en curso");
    const qint64 minutos = segundos / 60;
    const qint64 horas = minutos / 60;
    const qint64 dias = horas / 24;
    const bool conHora = horaConocida(*clase);
    if (dias < 1) {
        if (!conHora)
            return QStringLiteral("¡Es hoy!");
        if (horas < 1)
            return QStringLiteral("¡Es hoy! Faltan %1 minutos").arg(minutos);
        return QStringLiteral("¡Es hoy! Faltan %1 h %2 min").arg(horas).arg(minutos % 60);
    }
    QString out = QStringLiteral("Faltan %1 %2")
                      .arg(dias)
                      .arg(dias == 1 ? QStringLiteral("día") : QStringLiteral("días"));
    // Whole days first, then the hours left over: 51 hours read as 2 days and 3 h.
    if (conHora)
        out += QStringLiteral(" y %1 h").arg(horas % 24);
    return out;
}

int porcentaje(double share)
{
    return int(std::round(share * 100));
}

ResumenAsistencia resumenAsistencia(const json::Object &academico)
{
    ResumenAsistencia r;
    QList<bool> entradas;
    // An entry that isn't an object still counts towards the total, as an absence.
    if (const auto *list = academico.if_contains("asistencias"); list && list->is_array())
        for (const auto &e : list->get_array())
            entradas << (e.is_object() && json::isTrue(e.get_object(), "presente"));
    r.total = int(entradas.size());
    r.presentes = int(entradas.count(true));
    r.ratio = r.total ? double(r.presentes) / r.total : 0;
    r.tono = r.ratio >= 0.8 ? Tono::Verde : r.ratio >= 0.5 ? Tono::Oro : Tono::Rojo;
    // The streak runs from the front up to the first absence, so the list must come newest first.
    while (r.racha < r.total && entradas.at(r.racha))
        ++r.racha;
    if (r.racha >= 2)
        r.rachaTexto = QStringLiteral("Racha de %1 clases seguidas").arg(r.racha);
    else
        r.rachaTexto = r.total ? QStringLiteral("Sigue asistiendo para crear racha")
                               : QStringLiteral("Aún no hay clases registradas");
    // Takes the ten entries at the front and reverses them, so the newest dot comes last.
    for (int i = std::min(r.total, 10) - 1; i >= 0; --i)
        r.puntos << entradas.at(i);
    return r;
}

double completitudPerfil(const json::Object &persona)
{
    int llenas = 0;
    for (const char *clave : kClavesPerfil)
        if (!json::text(persona, clave).trimmed().isEmpty())
            ++llenas;
    return llenas / 11.0;
}

QString dosCifras(qsizetype n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Accepts true or the number 1 in whichever numeric type the parser chose; a string "1" or a null
// is false.
bool esPrincipal(const json::Object &foto)
{
    const auto *v = foto.if_contains("es_principal");
    if (!v)
        return false;
    if (v->is_bool())
        return v->get_bool();
    if (v->is_int64())
        return v->get_int64() == 1;
    if (v->is_uint64())
        return v->get_uint64() == 1;
    if (v->is_double())
        return v->get_double() == 1.0;
    return false;
}

} // namespace brivana::portal::detail
