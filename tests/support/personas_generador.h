/*
 * Draws all its data from one random engine that each draw moves on, so a seed repeats its persons
 * and filters only when the same calls come in the same order. entero is the one place that reads
 * the engine, and the small helpers turn its numbers into odds, picks and ranges. personas builds
 * a list, and filtro then takes such a list to choose values that occur in it. Adding, dropping or
 * moving a draw changes what comes after it for the same seed.
 */
#pragma once

// Seeded random people and criteria for the people filter's property test and benchmarks:
// accents and case variants, odd heights, every flag form, missing and mistyped keys.

#include "screens/personas/personas_filtro.h"
#include "support/personas_filtro_referencia.h"

#include <QDate>

#include <random>

namespace brivana::test {

class GeneradorPersonas {
public:
    explicit GeneradorPersonas(quint32 semilla)
        : _rng(semilla)
    {}

    // Both ends are included and min must not be above max. The standard leaves the distribution's
    // algorithm open, so another standard library may give other numbers for the same seed.
    int entero(int min, int max) { return std::uniform_int_distribution<int>(min, max)(_rng); }
    // The draw is from 1 to 100, so 0 never holds, 100 always does and 30 holds for 30 of the 100
    // numbers.
    bool moneda(int porciento = 50) { return entero(1, 100) <= porciento; }
    // The list must not be empty, as the bounds would then be 0 and -1. The result is a copy
    // because a constant vector of bool, which talvez passes for flags, yields a plain bool and
    // not a reference.
    template <class T> T uno(const std::vector<T> &v)
    {
        return v[size_t(entero(0, int(v.size()) - 1))];
    }

    // Any of the forms in which the server may send a flag, or none.
    boost::json::value bandera()
    {
        switch (entero(0, 8)) {
        case 0:
            return true;
        case 1:
            return false;
        case 2:
            return 1;
        case 3:
            return 0;
        case 4:
            return "1";
        case 5:
            return "0";
        case 6:
            return "true";
        case 7:
            return nullptr;
        default:
            return 1.0;
        }
    }

    // Fields are drawn apart from each other, so a record may contradict itself: a minor's flag
    // beside an age of 60, or a group name without a group id. A failed moneda before a field
    // leaves its key absent, which is a different case from the empty texts in the lists.
    PersonaRecord persona(int id)
    {
        static const std::vector<const char *> nombres = {
            "José",   "jose",   "JOSÉ LUIS", "Ana",   "ana  maría", "María",
            "MARIA",  "Luis",   "Ñandú",     "Iñaki", "Zoë",        "Björn",
            "Ángela", "ángela", "  Pedro ",  "Sofía", "Camilo",     ""};
        static const std::vector<const char *> apellidos = {
            "Pérez", "perez", "MUÑOZ", "Munoz", "Núñez  García", "García",   "López",
            "lópez", "Gómez", "Ruiz",  " Díaz", "Ödegaard",      "Martínez", ""};
        // Text heights mix metres, centimetres, a decimal comma, an exponent and words that number
        // parsers may read as NaN or infinity.
        static const std::vector<const char *> estaturas = {
            "174", "1.74",   "1,74", "nan", "NaN", "inf",  "-inf", "",  "0",
            "-1",  " 1.80 ", "1.6",  "165", "abc", "2.05", "1e2",  "3", "2.99"};
        static const std::vector<const char *> ojos = {
            "cafe", " Café ", "CAFÉ", "Verdes", "verdes", "Azules", "miel", "", "Marrón", "marron"};
        static const std::vector<const char *> cabello = {
            "Negro", "negro", "Rubio", "castaño claro", "CASTAÑO  claro", ""};
        static const std::vector<const char *> piel = {"Blanca", "morena", "Trigueña", "", "NEGRA"};
        static const std::vector<const char *> ciudades = {"Bogotá", "bogota", "Medellín", "  cali",
                                                           "CALI",   "",       "Pasto"};
        static const std::vector<const char *> divisiones = {"Mujer", "hombre", "ADOLESCENTE", "",
                                                             "Mujer "};
        static const std::vector<const char *> grupos = {"Grupo Ámbar", "grupo ambar", "Élite 2024",
                                                         "Noche", "  "};

        PersonaRecord p;
        p["id"] = id;
        if (moneda(95))
            p["nombres"] = uno(nombres);
        if (moneda(95))
            p["apellidos"] = uno(apellidos);
        p["numero_identificacion"] = std::to_string(entero(10000, 99999999));
        p["correo"] = "persona" + std::to_string(id) + (moneda() ? "@Correo.com" : "@mail.co");
        p["telefono"] = "+57 3" + std::to_string(entero(100000000, 199999999));
        if (moneda(60))
            p["instagram"] = "https://instagram.com/ñu_" + std::to_string(entero(0, 500));

        // The same id can arrive as a number or as text, such as 3 and "3". The other forms are
        // null, empty text, a non-number and, for a draw of 5, no key at all.
        switch (entero(0, 6)) {
        case 0:
            p["grupo_id"] = entero(0, 6);
            break;
        case 1:
            p["grupo_id"] = std::to_string(entero(0, 6));
            break;
        case 2:
            p["grupo_id"] = nullptr;
            break;
        case 3:
            p["grupo_id"] = "";
            break;
        case 4:
            p["grupo_id"] = "x";
            break;
        case 5:
            break;
        default:
            p["grupo_id"] = entero(1, 3);
        }
        if (moneda(70))
            p["grupo_nombre"] = uno(grupos);
        if (moneda(80))
            p["grupo_graduado"] = bandera();
        p["es_menor_edad"] = bandera();

        // Draws of 5 and 6 leave the key out, so about 2 persons in 7 have no edad.
        switch (entero(0, 6)) {
        case 0:
            p["edad"] = entero(5, 70);
            break;
        case 1:
            p["edad"] = std::to_string(entero(5, 70));
            break;
        case 2:
            p["edad"] = "abc";
            break;
        case 3:
            p["edad"] = nullptr;
            break;
        case 4:
            p["edad"] = 22.5;
            break;
        default:
            break;
        }
        switch (entero(0, 4)) {
        case 0:
            p["fecha_nacimiento"] = "";
            break;
        case 1:
            p["fecha_nacimiento"] = "no es fecha";
            break;
        default: {
            const QDate d = QDate(1955, 1, 1).addDays(entero(0, 25000));
            p["fecha_nacimiento"] = json::toJson(d.toString(Qt::ISODate));
        }
        }
        if (moneda(90))
            p["division"] = uno(divisiones);
        if (moneda(50))
            p["foto_principal"] = moneda() ? "https://x/f.jpg" : "";
        if (moneda(30))
            p["foto_book_principal"] = "https://x/b.jpg";
        if (moneda(40))
            p["portal_activado_en"] = moneda(80) ? "2024-03-01 10:00:00" : "";
        // Numbers come as centimetres from 150 to 195 or as metres from 1.50 to 1.95; a draw of 2
        // leaves the key out, and half the draws take a text form.
        switch (entero(0, 5)) {
        case 0:
            p["estatura"] = entero(150, 195);
            break;
        case 1:
            p["estatura"] = 1.5 + entero(0, 45) / 100.0;
            break;
        case 2:
            break;
        default:
            p["estatura"] = uno(estaturas);
        }
        if (moneda(85))
            p["color_ojos"] = uno(ojos);
        if (moneda(85))
            p["color_cabello"] = uno(cabello);
        if (moneda(85))
            p["tono_piel"] = uno(piel);
        if (moneda(85))
            p["ciudad"] = uno(ciudades);
        if (moneda(80))
            p["es_new_face"] = bandera();
        if (moneda(60))
            p["disponibilidad_viajar"] = bandera();
        // No key, null and an empty array are three separate ways to have no role.
        switch (entero(0, 5)) {
        case 0:
            break;
        case 1:
            p["roles"] = nullptr;
            break;
        case 2:
            p["roles"] = boost::json::array{};
            break;
        case 3:
            p["roles"] = boost::json::array{"modelo"};
            break;
        case 4:
            p["roles"] = boost::json::array{"estudiante"};
            break;
        default:
            p["roles"] = boost::json::array{"estudiante", "modelo"};
        }
        // The digit after the 1 makes days 10 to 19, so each date is valid: 3 and 7 give
        // 2024-03-17. With so few dates, larger lists hold ties that reach comparador's name
        // tie-break.
        if (moneda(90))
            p["creado_en"] = "2024-0" + std::to_string(entero(1, 9)) + "-1" +
                             std::to_string(entero(0, 9)) + (moneda() ? " 08:00:00" : "");
        return p;
    }

    QList<PersonaRecord> personas(int n)
    {
        QList<PersonaRecord> out;
        out.reserve(n);
        for (int i = 0; i < n; ++i)
            out.append(persona(i + 1));
        return out;
    }

    // Seven draws in ten set no range. Otherwise the two ends are put in order: 50 and 12 become
    // 12 to 50, and equal ends give a range of one value.
    std::optional<RangoNum> rango(int min, int max)
    {
        if (moneda(70))
            return std::nullopt;
        const int a = entero(min, max), b = entero(min, max);
        return RangoNum{double(std::min(a, b)), double(std::max(a, b))};
    }

    QStringList algunos(const QStringList &opciones)
    {
        QStringList out;
        // The empty test comes first: it keeps the index bounds below valid and spends no draw.
        if (opciones.isEmpty() || moneda(65))
            return out;
        for (int i = entero(1, 2); i > 0; --i)
            out = conMiembro(out, opciones[entero(0, int(opciones.size()) - 1)]);
        return out;
    }

    template <class T> Campo<T> talvez(std::vector<T> valores, int porciento = 30)
    {
        if (!moneda(porciento))
            return nullptr;
        return uno(valores);
    }

    // Criteria are set with low odds, as coincide asks for all of them at once and a full filter
    // would match few persons, if any.
    PersonasFiltro filtro(const QList<PersonaRecord> &personas)
    {
        static const std::vector<QString> textos = {QString(),
                                                    QStringLiteral("   "),
                                                    QStringLiteral("a"),
                                                    QStringLiteral(" JOSÉ "),
                                                    QStringLiteral("muñoz"),
                                                    QStringLiteral("ana maria"),
                                                    QStringLiteral("perez ana"),
                                                    QStringLiteral("ámbar"),
                                                    QStringLiteral("@correo"),
                                                    QStringLiteral("+57 31"),
                                                    QStringLiteral("ñu_1"),
                                                    QStringLiteral("ez"),
                                                    QStringLiteral("zz")};
        PersonasFiltroCambios c;
        c.texto = moneda(60) ? QString() : uno(textos);
        c.rol = talvez<QString>(
            {QStringLiteral("modelo"), QStringLiteral("estudiante"), QStringLiteral("sin_rol")});
        QList<qint64> grupos;
        // Ids come from the same 0 to 6 as in persona, so a chosen group can occur in the list.
        if (moneda(30))
            for (int i = entero(1, 2); i > 0; --i)
                grupos = conMiembro(grupos, qint64(entero(0, 6)));
        c.grupos = grupos;
        // The three flags are drawn apart, so soloActivos and soloGraduados meet in about 2 of 100
        // filters, where no person with a group passes.
        c.sinGrupo = moneda(20);
        c.soloActivos = moneda(15);
        c.soloGraduados = moneda(15);
        c.edad = talvez<QString>({QStringLiteral("menor"), QStringLiteral("mayor")});
        c.rangoEdad = rango(5, 60);
        c.division = algunos(referencia::opciones(personas, QStringLiteral("division")));
        c.foto = talvez<QString>({QStringLiteral("con"), QStringLiteral("sin")});
        c.portal = talvez<QString>({QStringLiteral("activado"), QStringLiteral("no")});
        c.estatura = rango(140, 200);
        c.ojos = algunos(referencia::opciones(personas, QStringLiteral("color_ojos")));
        c.cabello = algunos(referencia::opciones(personas, QStringLiteral("color_cabello")));
        c.piel = algunos(referencia::opciones(personas, QStringLiteral("tono_piel")));
        c.ciudad = algunos(referencia::opciones(personas, QStringLiteral("ciudad")));
        c.newFace = talvez<bool>({true, false});
        c.viaja = talvez<bool>({true, false});
        // The upper bound has to follow the number of orders, or a new one is never drawn;
        // comparador handles six.
        c.orden = static_cast<OrdenPersonas>(entero(0, 5));
        c.desc = moneda();
        return PersonasFiltro().copyWith(c);
    }

private:
    std::mt19937 _rng;
};

} // namespace brivana::test
