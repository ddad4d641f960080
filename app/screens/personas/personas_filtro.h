#pragma once

// The people list's criteria and sort order, the active-filter chips, the readers of a
// person's keys, and PersonasIndice: the persons with their keys read once when the list
// changes, answering matches, order and the filters sheet's counts from them, for the
// search field's keystrokes and the sheet over large lists.

#include "screens/personas/persona_record.h"
#include "services/record_list.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brivana {

// Inclusive at both ends.
struct RangoNum {
    double min = 0;
    double max = 0;
    friend bool operator==(const RangoNum &, const RangoNum &) = default;
};
size_t qHash(const RangoNum &r, size_t seed = 0) noexcept;

enum class OrdenPersonas { apellido, nombre, edad, estatura, registro, grupo };

// The dimensions of a match, in the order they are tested.
enum class DimensionPersonas {
    texto,
    rol,
    grupo,
    edad,
    division,
    foto,
    portal,
    estatura,
    ojos,
    cabello,
    piel,
    ciudad,
    newFace,
    viaja
};
inline constexpr int kNumDimensionesPersonas = 14;
// "texto", "rol", … "viaja".
QString claveDimension(DimensionPersonas d);
std::optional<DimensionPersonas> dimensionDeClave(const QString &clave);

class PersonasFiltro;

// One chip of the active criteria; `quitar` gives the filter without that one criterion.
struct FiltroActivo {
    QString rotulo;
    std::function<PersonasFiltro()> quitar;
};

// An optional field's argument to copyWith: left out keeps the value, nullptr (or
// std::nullopt) clears it, a value sets it.
template <class T> class Campo {
public:
    Campo() = default;
    Campo(std::nullptr_t)
        : _tocado(true)
    {}
    Campo(T valor)
        : _tocado(true)
        , _valor(std::move(valor))
    {}
    Campo(std::optional<T> valor)
        : _tocado(true)
        , _valor(std::move(valor))
    {}

    std::optional<T> sobre(const std::optional<T> &actual) const
    {
        return _tocado ? _valor : actual;
    }

private:
    bool _tocado = false;
    std::optional<T> _valor;
};

// The named arguments of copyWith, in field order. For the plain fields, a missing value
// keeps the current one.
struct PersonasFiltroCambios {
    std::optional<QString> texto;
    Campo<QString> rol;
    std::optional<QList<qint64>> grupos;
    std::optional<bool> sinGrupo;
    std::optional<bool> soloActivos;
    std::optional<bool> soloGraduados;
    Campo<QString> edad;
    Campo<RangoNum> rangoEdad;
    std::optional<QStringList> division;
    Campo<QString> foto;
    Campo<QString> portal;
    Campo<RangoNum> estatura;
    std::optional<QStringList> ojos;
    std::optional<QStringList> cabello;
    std::optional<QStringList> piel;
    std::optional<QStringList> ciudad;
    Campo<bool> newFace;
    Campo<bool> viaja;
    std::optional<OrdenPersonas> orden;
    std::optional<bool> desc;
};

// Sets are lists without repeats that keep the order in which members were chosen; every
// change builds a new list.
template <class T> QList<T> conMiembro(QList<T> set, const T &v)
{
    if (!set.contains(v))
        set.append(v);
    return set;
}
template <class T> QList<T> sinMiembro(QList<T> set, const T &v)
{
    set.removeAll(v);
    return set;
}
template <class T> QList<T> alternarMiembro(const QList<T> &set, const T &v)
{
    return set.contains(v) ? sinMiembro(set, v) : conMiembro(set, v);
}

class PersonasFiltro {
public:
    PersonasFiltro() = default;

    // The starting filter of the people list: every criterion off, by surnames ascending.
    static const PersonasFiltro &porDefecto();

    PersonasFiltro copyWith(const PersonasFiltroCambios &cambios = {}) const;

    const QString &texto() const { return _texto; }
    const std::optional<QString> &rol() const { return _rol; }
    const QList<qint64> &grupos() const { return _grupos; }
    bool sinGrupo() const { return _sinGrupo; }
    bool soloActivos() const { return _soloActivos; }
    bool soloGraduados() const { return _soloGraduados; }
    const std::optional<QString> &edad() const { return _edad; }
    const std::optional<RangoNum> &rangoEdad() const { return _rangoEdad; }
    const QStringList &division() const { return _division; }
    const std::optional<QString> &foto() const { return _foto; }
    const std::optional<QString> &portal() const { return _portal; }
    const std::optional<RangoNum> &estatura() const { return _estatura; }
    const QStringList &ojos() const { return _ojos; }
    const QStringList &cabello() const { return _cabello; }
    const QStringList &piel() const { return _piel; }
    const QStringList &ciudad() const { return _ciudad; }
    const std::optional<bool> &newFace() const { return _newFace; }
    const std::optional<bool> &viaja() const { return _viaja; }
    OrdenPersonas orden() const { return _orden; }
    bool desc() const { return _desc; }

    friend bool operator==(const PersonasFiltro &, const PersonasFiltro &) = default;

    QList<FiltroActivo> resumen(const QHash<qint64, QString> &nombresGrupo = {}) const;
    // Every criterion back to its default; the search text and the order stay.
    PersonasFiltro limpiar() const;

    int activos() const;
    int activosFisicos() const;
    bool hayFiltros() const { return activos() > 0; }
    // Some group criterion is set (groups, without group, only running, only graduated).
    bool filtraGrupo() const
    {
        return !_grupos.isEmpty() || _sinGrupo || _soloActivos || _soloGraduados;
    }

    // Trimmed, lower case, Spanish accents removed, runs of white space as one space.
    static QString norm(const QString &s);
    // Trimmed, white space runs as one space, first letter upper case and the rest lower.
    static QString capitalizar(const QString &s);
    static std::optional<qint64> edadDe(const PersonaRecord &p,
                                        const QDate &hoy = QDate::currentDate());
    // Centimetres; a value below 3 is read as metres.
    static std::optional<double> estaturaCm(const PersonaRecord &p);
    static bool tieneFoto(const PersonaRecord &p);
    static std::optional<qint64> grupoId(const PersonaRecord &p);
    static QStringList roles(const PersonaRecord &p);

private:
    QString _texto;
    std::optional<QString> _rol;
    QList<qint64> _grupos;
    bool _sinGrupo = false;
    bool _soloActivos = false;
    bool _soloGraduados = false;
    std::optional<QString> _edad;
    std::optional<RangoNum> _rangoEdad;
    QStringList _division;
    std::optional<QString> _foto;
    std::optional<QString> _portal;
    std::optional<RangoNum> _estatura;
    QStringList _ojos;
    QStringList _cabello;
    QStringList _piel;
    QStringList _ciudad;
    std::optional<bool> _newFace;
    std::optional<bool> _viaja;
    OrdenPersonas _orden = OrdenPersonas::apellido;
    bool _desc = false;
};

// Every count that the filters sheet shows for a filter: each option's count is the number
// of persons that pass every other dimension and that option's own test.
struct PersonasConteos {
    int total = 0; // persons passing every dimension
    int modelos = 0;
    int estudiantes = 0;
    int sinRol = 0;
    int sinGrupo = 0;
    QHash<qint64, int> porGrupo; // by group id, for every id held by some person
    int menores = 0;             // es_menor_edad exactly true
    int mayores = 0;
    int conFoto = 0;
    int sinFoto = 0;
    int portalActivado = 0;
    int sinPortal = 0;
    // By capitalised value, for every value of `opciones` (zero counts included).
    QHash<QString, int> division;
    QHash<QString, int> ojos;
    QHash<QString, int> cabello;
    QHash<QString, int> piel;
    QHash<QString, int> ciudad;

    friend bool operator==(const PersonasConteos &, const PersonasConteos &) = default;
};

// The persons with their keys read once; rebuild it whenever the list changes.
class PersonasIndice {
public:
    PersonasIndice();
    explicit PersonasIndice(RecordList::Ptr personas, const QDate &hoy = QDate::currentDate());
    explicit PersonasIndice(const QList<PersonaRecord> &personas,
                            const QDate &hoy = QDate::currentDate());

    const RecordList &personas() const { return *_personas; }
    const RecordList::Ptr &lista() const { return _personas; }
    // Distinct non-empty capitalised values of `clave`, ordered by their norm.
    QStringList opciones(const QString &clave) const;
    // The id of the person at a position: its `id` read as a whole number, 0 when none.
    qint64 idAt(qsizetype i) const { return _ids[size_t(i)]; }
    // Positions in personas() of the matching persons, in the filter's order.
    QList<qsizetype> aplicar(const PersonasFiltro &f) const;
    // All the sheet's counts in one pass.
    PersonasConteos conteos(const PersonasFiltro &f) const;
    // Builds order `o` now, in parts side by side on workers: the one shown first.
    void prepararOrden(OrdenPersonas o) const;
    // Builds every order not built yet, one after another on this thread, so that no sort
    // change waits for one, and lets go of the sort keys, which nothing needs any more. It may
    // run on a worker while the index is in use: an order asked for meanwhile waits for its
    // build.
    void prepararOrdenes() const;

    // Everything read from the list, for a companion of its cache entry; builds every order
    // first (prepararOrdenes).
    QByteArray instantanea() const;
    // The index that `instantanea` wrote for `personas` on the day `hoy`; none when it is of
    // another version or another day, or does not fit the list.
    static std::shared_ptr<const PersonasIndice>
    deInstantanea(RecordList::Ptr personas, QByteArrayView datos,
                  const QDate &hoy = QDate::currentDate());
    // True for the first caller alone, and never for an index read from `instantanea`: whether
    // to write this index's companion.
    bool escribirInstantanea() const { return !_instantaneaPedida.exchange(true); }

private:
    struct SinLeer {};
    PersonasIndice(SinLeer, RecordList::Ptr personas, const QDate &hoy);

    // Indices into _valores for the capitalised set values.
    enum ValorSet { vDivision, vOjos, vCabello, vPiel, vCiudad, kNumValorSet };

    // What the filter reads of each person, kept small: every keystroke reads all of them.
    struct Claves {
        qint64 grupoId = 0;
        int grupoIdx = -1; // into _gruposIds
        qint64 edad = 0;
        double estatura = 0;
        int valor[kNumValorSet] = {};
        bool textoUtf8 = true;
        bool modelo = false;
        bool estudiante = false;
        bool sinRoles = false;
        bool tieneGrupo = false;
        bool graduado = false;
        bool menor = false;         // flag: true, 1 or "1"
        bool menorEstricto = false; // exactly true
        bool tieneEdad = false;
        bool tieneEstatura = false;
        bool foto = false;
        bool portal = false;
        bool grupoNombreVacio = true;
        bool newFace = false;
        bool viaja = false;
    };
    // What the orders are sorted by, as spans of _textoOrden; dropped once every order is
    // built.
    enum CampoOrden {
        oNombreApellido, // norm of given names, a space, surnames
        oApellidoNombre, // norm of surnames, a space, given names
        oRegistro,       // norm of creado_en
        oGrupoNombre,    // norm of grupo_nombre
        kNumCampoOrden
    };
    struct ClavesOrden {
        quint32 desde[kNumCampoOrden] = {};
        quint32 largo[kNumCampoOrden] = {};
    };
    struct Consulta;
    struct Tramo;
    struct Orden {
        std::vector<quint32> asc;
        std::vector<quint32> desc;
    };

    // Reads person `i` into its keys, its text into `t`.
    void _leer(size_t i, const PersonaRecord &p, const QDate &hoy, Tramo &t);
    Consulta consulta(const PersonasFiltro &f) const;
    std::vector<char> aciertosTexto(const QString &q16) const;
    quint32 fallos(const Claves &k, const Consulta &q, int tope) const;
    int comparar(OrdenPersonas o, size_t a, size_t b) const;
    const Orden &orden(OrdenPersonas o) const;
    // `enPartes`: the sort in parts side by side on workers.
    Orden _construirOrden(OrdenPersonas o, bool enPartes) const;

    RecordList::Ptr _personas;
    std::vector<Claves> _claves;
    // Let go of once every order is built.
    mutable std::vector<ClavesOrden> _clavesOrden;
    mutable std::vector<char16_t> _textoOrden; // the sort keys' text, one after another
    mutable std::once_flag _clavesSueltas;
    QStringView textoOrden(size_t i, CampoOrden c) const;
    std::vector<qint64> _ids;
    // Each person's six searched values, normalised, joined by '\n', one person after another
    // (UTF-8, each followed by '\n'); person i spans [_inicio[i], _inicio[i + 1]). A
    // normalised query holds no '\n', so a match never spans two values or two persons.
    std::string _textos;
    std::vector<size_t> _inicio;
    // The searched text of the persons whose text holds lone surrogates, searched in UTF-16
    // (their span in _textos is empty).
    std::vector<std::pair<size_t, QString>> _textosUtf16;
    QStringList _valores[kNumValorSet];
    QHash<QString, int> _idValor[kNumValorSet];
    QList<qint64> _gruposIds;
    // Both directions of each order over the whole list, built on first use.
    mutable std::optional<Orden> _ordenes[6];
    mutable std::once_flag _ordenHecho[6];
    // Each person's place by surnames and given names, equal names sharing one; the other
    // orders break their ties by it. Made with that order.
    mutable std::vector<quint32> _rangoNombre;
    // Each person's date of birth as a Julian day when the age is read from it.
    static constexpr qint64 kSinNacimiento = std::numeric_limits<qint64>::min();
    std::vector<qint64> _nacimiento;
    QDate _hoy;
    mutable std::atomic<bool> _instantaneaPedida{false};
};

} // namespace brivana
