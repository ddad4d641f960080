#include "screens/personas/personas_filtro.h"

#include "utils/persona_opciones.h"

#include <QDateTime>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brivana {

namespace {

constexpr std::u16string_view kConAcento = u"áéíóúüñÁÉÍÓÚÜÑàèìòùäëïö";
constexpr std::u16string_view kSinAcento = u"aeiouunaeiouunaeiouaeio";
static_assert(kConAcento.size() == kSinAcento.size());

const QString kDimClaves[kNumDimensionesPersonas] = {
    QStringLiteral("texto"),   QStringLiteral("rol"),      QStringLiteral("grupo"),
    QStringLiteral("edad"),    QStringLiteral("division"), QStringLiteral("foto"),
    QStringLiteral("portal"),  QStringLiteral("estatura"), QStringLiteral("ojos"),
    QStringLiteral("cabello"), QStringLiteral("piel"),     QStringLiteral("ciudad"),
    QStringLiteral("newFace"), QStringLiteral("viaja")};

constexpr quint32 bit(DimensionPersonas d)
{
    return 1u << static_cast<int>(d);
}

int signo(int c)
{
    return (c > 0) - (c < 0);
}

// By UTF-16 code units, as QStringView::compare, inline: the sorts make millions of these.
int compararTexto(QStringView a, QStringView b)
{
    const std::u16string_view x(reinterpret_cast<const char16_t *>(a.utf16()), size_t(a.size()));
    const std::u16string_view y(reinterpret_cast<const char16_t *>(b.utf16()), size_t(b.size()));
    return signo(x.compare(y));
}

template <class T> int compararNum(T a, T b)
{
    return (a > b) - (a < b);
}

// Trimmed, with every run of white space as one space; accents folded when `plegar`.
QString compactar(const QString &s, bool plegar)
{
    const QString t = s.trimmed();
    QString out;
    out.reserve(t.size());
    bool blanco = false;
    for (QChar c : t) {
        if (c.isSpace()) {
            blanco = true;
            continue;
        }
        if (blanco) {
            out.append(u' ');
            blanco = false;
        }
        if (plegar && c.unicode() >= 0xC0) {
            const auto pos = kConAcento.find(c.unicode());
            if (pos != std::u16string_view::npos)
                c = QChar(kSinAcento[pos]);
        }
        out.append(c);
    }
    return out;
}

QString redondeado(double x)
{
    return QString::number(std::round(x), 'f', 0);
}

} // namespace

size_t qHash(const RangoNum &r, size_t seed) noexcept
{
    return qHashMulti(seed, r.min, r.max);
}

QString claveDimension(DimensionPersonas d)
{
    return kDimClaves[static_cast<int>(d)];
}

std::optional<DimensionPersonas> dimensionDeClave(const QString &clave)
{
    for (int i = 0; i < kNumDimensionesPersonas; ++i)
        if (kDimClaves[i] == clave)
            return static_cast<DimensionPersonas>(i);
    return std::nullopt;
}

// ---- the value ----

const PersonasFiltro &PersonasFiltro::porDefecto()
{
    static const PersonasFiltro f;
    return f;
}

PersonasFiltro PersonasFiltro::copyWith(const PersonasFiltroCambios &c) const
{
    PersonasFiltro r = *this;
    r._texto = c.texto.value_or(_texto);
    r._rol = c.rol.sobre(_rol);
    r._grupos = c.grupos.value_or(_grupos);
    r._sinGrupo = c.sinGrupo.value_or(_sinGrupo);
    r._soloActivos = c.soloActivos.value_or(_soloActivos);
    r._soloGraduados = c.soloGraduados.value_or(_soloGraduados);
    r._edad = c.edad.sobre(_edad);
    r._rangoEdad = c.rangoEdad.sobre(_rangoEdad);
    r._division = c.division.value_or(_division);
    r._foto = c.foto.sobre(_foto);
    r._portal = c.portal.sobre(_portal);
    r._estatura = c.estatura.sobre(_estatura);
    r._ojos = c.ojos.value_or(_ojos);
    r._cabello = c.cabello.value_or(_cabello);
    r._piel = c.piel.value_or(_piel);
    r._ciudad = c.ciudad.value_or(_ciudad);
    r._newFace = c.newFace.sobre(_newFace);
    r._viaja = c.viaja.sobre(_viaja);
    r._orden = c.orden.value_or(_orden);
    r._desc = c.desc.value_or(_desc);
    return r;
}

// ---- static readers ----

QString PersonasFiltro::norm(const QString &s)
{
    return compactar(s.toLower(), true);
}

QString PersonasFiltro::capitalizar(const QString &s)
{
    const QString t = compactar(s, false);
    if (t.isEmpty())
        return t;
    return t.left(1).toUpper() + t.mid(1).toLower();
}

namespace {

// The age is given as such, not read from the date of birth.
bool edadDada(const json::Value *v)
{
    return v &&
           (v->is_int64() ||
            (v->is_uint64() && v->get_uint64() <= quint64(std::numeric_limits<qint64>::max())) ||
            (v->is_string() && !v->get_string().empty()));
}

QDate fechaNacimiento(const PersonaRecord &p)
{
    const QString t = json::text(p, "fecha_nacimiento");
    const QDate nacimiento = QDate::fromString(t, Qt::ISODate);
    return nacimiento.isValid() ? nacimiento : QDateTime::fromString(t, Qt::ISODate).date();
}

} // namespace

std::optional<qint64> PersonasFiltro::edadDe(const PersonaRecord &p, const QDate &hoy)
{
    if (const auto *v = p.if_contains("edad"); edadDada(v)) {
        if (v->is_int64())
            return v->get_int64();
        if (v->is_uint64())
            return qint64(v->get_uint64());
        return json::wholeNumber(p, "edad");
    }
    const QDate nacimiento = fechaNacimiento(p);
    if (!nacimiento.isValid())
        return std::nullopt;
    return brivana::edadDe(nacimiento, hoy);
}

std::optional<double> PersonasFiltro::estaturaCm(const PersonaRecord &p)
{
    bool ok = false;
    const double v = json::text(p, "estatura").trimmed().toDouble(&ok);
    // "nan" and "inf" parse as numbers but are no height.
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v < 3 ? v * 100 : v;
}

bool PersonasFiltro::tieneFoto(const PersonaRecord &p)
{
    return !json::text(p, "foto_principal").isEmpty() ||
           !json::text(p, "foto_book_principal").isEmpty();
}

std::optional<qint64> PersonasFiltro::grupoId(const PersonaRecord &p)
{
    return json::wholeNumber(p, "grupo_id");
}

QStringList PersonasFiltro::roles(const PersonaRecord &p)
{
    return persona::roles(p);
}

// ---- chips and counts of criteria ----

int PersonasFiltro::activosFisicos() const
{
    return int(_estatura.has_value()) + int(!_ojos.isEmpty()) + int(!_cabello.isEmpty()) +
           int(!_piel.isEmpty()) + int(!_ciudad.isEmpty()) + int(_newFace.has_value()) +
           int(_viaja.has_value());
}

int PersonasFiltro::activos() const
{
    return int(_rol.has_value()) + int(filtraGrupo()) + int(_edad || _rangoEdad) +
           int(!_division.isEmpty()) + int(_foto.has_value()) + int(_portal.has_value()) +
           activosFisicos();
}

PersonasFiltro PersonasFiltro::limpiar() const
{
    PersonasFiltro r;
    r._texto = _texto;
    r._orden = _orden;
    r._desc = _desc;
    return r;
}

QList<FiltroActivo> PersonasFiltro::resumen(const QHash<qint64, QString> &nombresGrupo) const
{
    QList<FiltroActivo> out;
    const PersonasFiltro f = *this;
    // `cambia` fills in the one field that the chip's removal changes.
    const auto chip = [&](QString rotulo, auto cambia) {
        PersonasFiltroCambios c;
        cambia(c);
        out.append({std::move(rotulo), [f, c] { return f.copyWith(c); }});
    };
    const auto chipsSet = [&](const QStringList &set, const QString &prefijo, auto campo) {
        for (const QString &v : set) {
            chip(prefijo + v, [&](PersonasFiltroCambios &c) { c.*campo = sinMiembro(set, v); });
        }
    };

    if (_rol) {
        const QString r = *_rol == kRolModelo       ? QStringLiteral("Modelos")
                          : *_rol == kRolEstudiante ? QStringLiteral("Estudiantes")
                                                    : QStringLiteral("Sin rol");
        chip(r, [&](PersonasFiltroCambios &c) { c.rol = nullptr; });
    }
    for (qint64 id : _grupos)
        chip(QStringLiteral("Grupo: ") + nombresGrupo.value(id, QString::number(id)),
             [&](PersonasFiltroCambios &c) { c.grupos = sinMiembro(_grupos, id); });
    if (_sinGrupo)
        chip(QStringLiteral("Sin grupo"), [&](PersonasFiltroCambios &c) { c.sinGrupo = false; });
    if (_soloActivos)
        chip(QStringLiteral("Grupos activos"),
             [&](PersonasFiltroCambios &c) { c.soloActivos = false; });
    if (_soloGraduados)
        chip(QStringLiteral("Graduados"),
             [&](PersonasFiltroCambios &c) { c.soloGraduados = false; });
    if (_edad)
        chip(*_edad == u"menor" ? QStringLiteral("Menores") : QStringLiteral("Mayores"),
             [&](PersonasFiltroCambios &c) { c.edad = nullptr; });
    if (_rangoEdad)
        chip(QStringLiteral("Edad ") + redondeado(_rangoEdad->min) + u'\u2013' +
                 redondeado(_rangoEdad->max),
             [&](PersonasFiltroCambios &c) { c.rangoEdad = nullptr; });
    chipsSet(_division, QString(), &PersonasFiltroCambios::division);
    if (_foto)
        chip(*_foto == u"con" ? QStringLiteral("Con foto") : QStringLiteral("Sin foto"),
             [&](PersonasFiltroCambios &c) { c.foto = nullptr; });
    if (_portal)
        chip(*_portal == u"activado" ? QStringLiteral("Portal activado")
                                     : QStringLiteral("Sin portal"),
             [&](PersonasFiltroCambios &c) { c.portal = nullptr; });
    if (_estatura)
        chip(QStringLiteral("Estatura ") + redondeado(_estatura->min) + u'\u2013' +
                 redondeado(_estatura->max) + QStringLiteral(" cm"),
             [&](PersonasFiltroCambios &c) { c.estatura = nullptr; });
    chipsSet(_ojos, QStringLiteral("Ojos: "), &PersonasFiltroCambios::ojos);
    chipsSet(_cabello, QStringLiteral("Cabello: "), &PersonasFiltroCambios::cabello);
    chipsSet(_piel, QStringLiteral("Piel: "), &PersonasFiltroCambios::piel);
    chipsSet(_ciudad, QStringLiteral("Ciudad: "), &PersonasFiltroCambios::ciudad);
    if (_newFace)
        chip(*_newFace ? QStringLiteral("New face") : QStringLiteral("No new face"),
             [&](PersonasFiltroCambios &c) { c.newFace = nullptr; });
    if (_viaja)
        chip(*_viaja ? QStringLiteral("Disponible para viajar") : QStringLiteral("No viaja"),
             [&](PersonasFiltroCambios &c) { c.viaja = nullptr; });
    return out;
}

// ---- the index ----

namespace {

constexpr const char *kClavesValor[] = {"division", "color_ojos", "color_cabello", "tono_piel",
                                        "ciudad"};

// Stretches of a pass that this thread and the workers take one by one, each the next not
// yet taken. Shared with the workers: one that starts after every stretch is taken finds
// nothing to do, however late it starts.
struct Reparto {
    std::function<void(size_t, size_t)> f; // called only while the caller waits
    size_t n = 0;
    size_t tramos = 0;
    std::atomic<size_t> siguiente{0};
    std::mutex m;
    std::condition_variable listo;
    size_t hechos = 0;

    void trabajar()
    {
        for (size_t t; (t = siguiente.fetch_add(1, std::memory_order_relaxed)) < tramos;) {
            f(n * t / tramos, n * (t + 1) / tramos);
            const std::lock_guard lock(m);
            if (++hechos == tramos)
                listo.notify_one();
        }
    }
};

// Runs `f(desde, hasta)` over [0, n) in stretches, side by side on workers when the list is
// long enough to gain from it. This thread takes stretches too, and waits only for those a
// worker has begun: on a busy machine it does the work alone rather than wait for a worker
// to be given a processor.
template <class F> void porTramos(size_t n, F &&f)
{
    constexpr size_t kTramo = 4096;
    const size_t tramos = std::max<size_t>(1, n / kTramo);
    const int ayudantes =
        int(std::min<size_t>(tramos - 1, size_t(std::max(0, QThread::idealThreadCount() - 1))));
    if (ayudantes <= 0) {
        f(size_t(0), n);
        return;
    }
    // A pool of its own: the shared one may be busy writing a cache or freeing a list, and
    // a keystroke must not wait behind that.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    auto reparto = std::make_shared<Reparto>();
    reparto->f = [&f](size_t desde, size_t hasta) { f(desde, hasta); };
    reparto->n = n;
    reparto->tramos = tramos;
    for (int i = 0; i < ayudantes; ++i)
        pool->start([reparto] { reparto->trabajar(); });
    reparto->trabajar();
    std::unique_lock lock(reparto->m);
    reparto->listo.wait(lock, [&] { return reparto->hechos == tramos; });
}

// The first occurrence of `q` (`m` bytes, m ≥ 1) in [s, s + n), or nullptr. Sixteen places
// are tried at once by their first and last byte, so a common first letter costs no call per
// occurrence.
const char *buscar(const char *s, size_t n, const char *q, size_t m)
{
    if (m > n)
        return nullptr;
    if (m == 1)
        return static_cast<const char *>(std::memchr(s, q[0], n));
#if defined(__SSE2__)
    const __m128i primero = _mm_set1_epi8(q[0]);
    const __m128i ultimo = _mm_set1_epi8(q[m - 1]);
    size_t i = 0;
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + m - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, primero), _mm_cmpeq_epi8(b, ultimo))));
        while (mask) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            if (std::memcmp(s + at + 1, q + 1, m - 2) == 0)
                return s + at;
            mask &= mask - 1;
        }
    }
    for (; i + m <= n; ++i)
        if (s[i] == q[0] && s[i + m - 1] == q[m - 1] && std::memcmp(s + i + 1, q + 1, m - 2) == 0)
            return s + i;
    return nullptr;
#else
    return static_cast<const char *>(memmem(s, n, q, m));
#endif
}

} // namespace

struct PersonasIndice::Consulta {
    // The criteria given as text, read once rather than compared for every person.
    enum class Rol { ninguno, modelo, estudiante, sinRol, otro };

    bool texto = false;
    QString q16;
    std::vector<char> textoOk; // by person, when the text search is on
    Rol rol = Rol::ninguno;
    bool menor = false; // edad is "menor"
    bool mayor = false; // edad is "mayor"
    std::optional<bool> conFoto;
    std::optional<bool> portalActivado;
    bool grupo = false;
    QSet<qint64> grupos;
    const PersonasFiltro *f = nullptr;
    std::vector<char> acepta[kNumValorSet]; // by interned value; empty when the set is off
    bool setActivo[kNumValorSet] = {};
};

PersonasIndice::PersonasIndice()
    : PersonasIndice(RecordList::fromRecords({}))
{}

PersonasIndice::PersonasIndice(const QList<PersonaRecord> &personas, const QDate &hoy)
    : PersonasIndice(RecordList::fromRecords(personas), hoy)
{}

// What a stretch of persons reads apart from the others: its text and the values it met
// first, numbered in the order met, joined in list order once every stretch is read.
struct PersonasIndice::Tramo {
    size_t desde = 0;
    size_t hasta = 0;
    std::vector<char16_t> textoOrden;
    std::string textos;
    std::vector<size_t> inicio; // into textos
    std::vector<std::pair<size_t, QString>> textosUtf16;
    QStringList valores[kNumValorSet];
    QHash<QString, int> idValor[kNumValorSet];
    QList<qint64> gruposIds;
    QHash<qint64, int> idxGrupo;
    // The same texts come again and again (a group, a city): their readings by their bytes.
    QHash<QByteArray, int> valorDeTexto[kNumValorSet];
    QHash<QByteArray, std::u16string> normDeGrupo;
    // Reused from person to person.
    std::u16string nombres, apellidos, nombre, texto;
};

namespace {

// A pool of its own for building indexes, apart from the keystrokes' one: a keystroke on the
// list shown must not wait behind the index of the list that comes next.
QThreadPool &poolIndice()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    return *pool;
}

bool espacioAscii(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text form of `v` is empty: no value, null or an empty string.
bool vacio(const json::Value *v)
{
    return !v || v->is_null() || (v->is_string() && v->get_string().empty());
}

// Appends PersonasFiltro::norm of the text form of `v` (none: nothing). A string of ASCII alone
// is read in place; anything else goes through norm itself.
void anadirNorm(std::u16string &out, const json::Value *v)
{
    if (!v)
        return;
    if (v->is_string()) {
        const boost::json::string &s = v->get_string();
        const char *b = s.data();
        const char *e = b + s.size();
        if (std::all_of(b, e, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            while (b < e && espacioAscii(*b))
                ++b;
            while (e > b && espacioAscii(e[-1]))
                --e;
            bool blanco = false;
            for (; b < e; ++b) {
                char c = *b;
                if (espacioAscii(c)) {
                    blanco = true;
                    continue;
                }
                if (blanco) {
                    out.push_back(u' ');
                    blanco = false;
                }
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
                out.push_back(char16_t(c));
            }
            return;
        }
    }
    const QString n = PersonasFiltro::norm(json::text(*v));
    out.append(reinterpret_cast<const char16_t *>(n.utf16()), size_t(n.size()));
}

QByteArray bytesDe(const boost::json::string &s)
{
    return QByteArray::fromRawData(s.data(), qsizetype(s.size()));
}

template <class T> int interned(QList<T> &valores, QHash<T, int> &ids, const T &v)
{
    auto it = ids.find(v);
    if (it == ids.end()) {
        it = ids.insert(v, int(valores.size()));
        valores.append(v);
    }
    return *it;
}

} // namespace

PersonasIndice::PersonasIndice(SinLeer, RecordList::Ptr personas, const QDate &hoy)
    : _personas(std::move(personas))
    , _hoy(hoy)
{}

PersonasIndice::PersonasIndice(RecordList::Ptr personas, const QDate &hoy)
    : _personas(personas ? std::move(personas) : RecordList::fromRecords({}))
    , _hoy(hoy)
{
    const size_t n = size_t(_personas->size());
    _claves.resize(n);
    _clavesOrden.resize(n);
    _ids.resize(n);
    _nacimiento.assign(n, kSinNacimiento);
    // Stretches read side by side, this thread taking one too.
    constexpr size_t kTramo = 4096;
    std::vector<Tramo> tramos((n + kTramo - 1) / kTramo);
    for (size_t t = 0; t < tramos.size(); ++t) {
        tramos[t].desde = t * kTramo;
        tramos[t].hasta = std::min(n, (t + 1) * kTramo);
    }
    const qsizetype textoPorPersona = n ? _personas->textSize() / qsizetype(n) : 0;
    const auto leerTramo = [&](Tramo &t) {
        const size_t cuantos = t.hasta - t.desde;
        // Room for names, a date and a group name each, and for about an eighth of a
        // record's text searched: at once rather than by doubling.
        t.textoOrden.reserve(cuantos * 96);
        t.textos.reserve(cuantos * size_t(textoPorPersona / 6));
        t.inicio.reserve(cuantos);
        _personas->forEach(
            qsizetype(t.desde), qsizetype(t.hasta),
            [&](qsizetype i, const PersonaRecord &p) { _leer(size_t(i), p, hoy, t); });
    };
    if (tramos.size() == 1)
        leerTramo(tramos.front());
    else if (tramos.size() > 1)
        QtConcurrent::blockingMap(&poolIndice(), tramos, leerTramo);

    // The stretches joined in order: offsets moved, values renumbered as first met in the list.
    size_t textoOrden = 0;
    size_t textos = 0;
    for (const Tramo &t : tramos) {
        textoOrden += t.textoOrden.size();
        textos += t.textos.size();
    }
    _textoOrden.reserve(textoOrden);
    _textos.reserve(textos);
    _inicio.reserve(n + 1);
    QHash<qint64, int> idxGrupo;
    for (Tramo &t : tramos) {
        const auto baseOrden = quint32(_textoOrden.size());
        _textoOrden.insert(_textoOrden.end(), t.textoOrden.begin(), t.textoOrden.end());
        std::vector<char16_t>().swap(t.textoOrden);
        const size_t baseTextos = _textos.size();
        _textos.append(t.textos);
        std::string().swap(t.textos);
        for (size_t inicio : t.inicio)
            _inicio.push_back(baseTextos + inicio);
        std::move(t.textosUtf16.begin(), t.textosUtf16.end(), std::back_inserter(_textosUtf16));
        std::vector<int> valor[kNumValorSet];
        for (int s = 0; s < kNumValorSet; ++s)
            for (const QString &v : std::as_const(t.valores[s]))
                valor[s].push_back(interned(_valores[s], _idValor[s], v));
        std::vector<int> grupo;
        for (qint64 id : std::as_const(t.gruposIds))
            grupo.push_back(interned(_gruposIds, idxGrupo, id));
        for (size_t i = t.desde; i < t.hasta; ++i) {
            Claves &k = _claves[i];
            ClavesOrden &ko = _clavesOrden[i];
            for (quint32 &desde : ko.desde)
                desde += baseOrden;
            for (int s = 0; s < kNumValorSet; ++s)
                k.valor[s] = valor[s][size_t(k.valor[s])];
            if (k.grupoIdx >= 0)
                k.grupoIdx = grupo[size_t(k.grupoIdx)];
        }
    }
    _inicio.push_back(_textos.size());
}

void PersonasIndice::_leer(size_t i, const PersonaRecord &p, const QDate &hoy, Tramo &t)
{
    Claves &k = _claves[i];
    ClavesOrden &ko = _clavesOrden[i];
    if (const auto *id = p.if_contains("id"); id && id->is_int64())
        _ids[i] = id->get_int64();
    else
        _ids[i] = json::wholeNumber(p, "id").value_or(0);
    using F = PersonasFiltro;

    // The norm of "given names, a space, surnames" is the two norms joined by a space, or
    // the one that is not empty.
    t.nombres.clear();
    anadirNorm(t.nombres, p.if_contains("nombres"));
    t.apellidos.clear();
    anadirNorm(t.apellidos, p.if_contains("apellidos"));
    const auto unir = [](std::u16string &out, const std::u16string &a, const std::u16string &b) {
        out = a;
        if (!a.empty() && !b.empty())
            out.push_back(u' ');
        out += b;
    };
    const auto guardar = [&](CampoOrden c, std::u16string_view v) {
        ko.desde[c] = quint32(t.textoOrden.size());
        ko.largo[c] = quint32(v.size());
        t.textoOrden.insert(t.textoOrden.end(), v.begin(), v.end());
    };
    unir(t.nombre, t.apellidos, t.nombres);
    guardar(oApellidoNombre, t.nombre);
    unir(t.nombre, t.nombres, t.apellidos);
    guardar(oNombreApellido, t.nombre);

    // A group's name read once per stretch.
    const json::Value *grupoNombre = p.if_contains("grupo_nombre");
    k.grupoNombreVacio = vacio(grupoNombre);
    std::u16string grupoLeido;
    const std::u16string *grupo = &grupoLeido;
    if (grupoNombre && grupoNombre->is_string()) {
        const QByteArray crudo = bytesDe(grupoNombre->get_string());
        auto it = t.normDeGrupo.constFind(crudo);
        if (it == t.normDeGrupo.constEnd()) {
            anadirNorm(grupoLeido, grupoNombre);
            it = t.normDeGrupo.insert(QByteArray(crudo.constData(), crudo.size()), grupoLeido);
        }
        grupo = &*it;
    } else {
        anadirNorm(grupoLeido, grupoNombre);
    }
    guardar(oGrupoNombre, *grupo);
    t.texto.clear();
    anadirNorm(t.texto, p.if_contains("creado_en"));
    guardar(oRegistro, t.texto);

    std::u16string &texto = t.texto;
    texto = t.nombre;
    for (const char *clave : {"numero_identificacion", "correo", "telefono"}) {
        texto.push_back(u'\n');
        anadirNorm(texto, p.if_contains(clave));
    }
    texto.push_back(u'\n');
    texto += *grupo;
    texto.push_back(u'\n');
    anadirNorm(texto, p.if_contains("instagram"));
    const QStringView vista(texto.data(), qsizetype(texto.size()));
    // UTF-8 substring search matches UTF-16 search only for well-formed text.
    k.textoUtf8 = vista.isValidUtf16();
    t.inicio.push_back(t.textos.size());
    if (!k.textoUtf8) {
        t.textosUtf16.emplace_back(i, vista.toString());
    } else if (std::all_of(texto.begin(), texto.end(), [](char16_t c) { return c < 0x80; })) {
        for (char16_t c : texto)
            t.textos.push_back(char(c));
        t.textos.push_back('\n');
    } else {
        const QByteArray u = vista.toUtf8();
        t.textos.append(u.constData(), size_t(u.size()));
        t.textos.push_back('\n');
    }

    const QStringList roles = F::roles(p);
    k.modelo = roles.contains(kRolModelo);
    k.estudiante = roles.contains(kRolEstudiante);
    k.sinRoles = roles.isEmpty();

    if (const auto id = F::grupoId(p)) {
        k.tieneGrupo = true;
        k.grupoId = *id;
        k.grupoIdx = interned(t.gruposIds, t.idxGrupo, *id);
    }
    k.graduado = json::isTrueOr1OrText1(p, "grupo_graduado");
    k.menor = json::isTrueOr1OrText1(p, "es_menor_edad");
    k.menorEstricto = json::isTrue(p, "es_menor_edad");
    std::optional<qint64> edad;
    if (edadDada(p.if_contains("edad"))) {
        edad = F::edadDe(p, hoy);
    } else if (const QDate nacimiento = fechaNacimiento(p); nacimiento.isValid()) {
        _nacimiento[i] = nacimiento.toJulianDay();
        edad = brivana::edadDe(nacimiento, hoy);
    }
    if (edad) {
        k.tieneEdad = true;
        k.edad = *edad;
    }
    if (const auto h = F::estaturaCm(p)) {
        k.tieneEstatura = true;
        k.estatura = *h;
    }
    k.foto =
        !vacio(p.if_contains("foto_principal")) || !vacio(p.if_contains("foto_book_principal"));
    k.portal = !vacio(p.if_contains("portal_activado_en"));
    k.newFace = json::isTrueOr1OrText1(p, "es_new_face");
    k.viaja = json::isTrueOr1OrText1(p, "disponibilidad_viajar");
    // Each value capitalised once per stretch.
    for (int s = 0; s < kNumValorSet; ++s) {
        const json::Value *v = p.if_contains(kClavesValor[s]);
        const auto leer = [&] {
            return interned(t.valores[s], t.idValor[s],
                            F::capitalizar(v ? json::text(*v) : QString()));
        };
        if (!v || !v->is_string()) {
            k.valor[s] = leer();
            continue;
        }
        const QByteArray crudo = bytesDe(v->get_string());
        auto it = t.valorDeTexto[s].constFind(crudo);
        if (it == t.valorDeTexto[s].constEnd())
            it = t.valorDeTexto[s].insert(QByteArray(crudo.constData(), crudo.size()), leer());
        k.valor[s] = *it;
    }
}

QStringList PersonasIndice::opciones(const QString &clave) const
{
    // The five value sets were read with the index; any other key takes one scan.
    QStringList distintos;
    const auto *set = std::find_if(std::begin(kClavesValor), std::end(kClavesValor),
                                   [&](const char *k) { return clave == QLatin1String(k); });
    if (set != std::end(kClavesValor)) {
        distintos = _valores[set - std::begin(kClavesValor)];
    } else {
        const QByteArray k = clave.toUtf8();
        const std::string_view key(k.constData(), size_t(k.size()));
        QSet<QString> vistos;
        _personas->forEach([&](qsizetype, const PersonaRecord &p) {
            QString v = PersonasFiltro::capitalizar(json::text(p, key));
            if (!vistos.contains(v)) {
                vistos.insert(v);
                distintos.append(std::move(v));
            }
        });
    }
    QList<std::pair<QString, QString>> valores; // norm, value
    for (const QString &v : distintos)
        if (!v.isEmpty())
            valores.append({PersonasFiltro::norm(v), v});
    std::stable_sort(valores.begin(), valores.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    out.reserve(valores.size());
    for (auto &v : valores)
        out.append(std::move(v.second));
    return out;
}

// One scan of all the searched text; after a hit the scan resumes at the next person.
std::vector<char> PersonasIndice::aciertosTexto(const QString &q16) const
{
    std::vector<char> ok(_claves.size(), 0);
    const QByteArray q8 = q16.toUtf8();
    const bool q8ok = q16.isValidUtf16();
    for (const auto &[i, texto] : _textosUtf16)
        ok[i] = texto.contains(q16);
    if (!q8ok) {
        for (size_t i = 0; i < _claves.size(); ++i)
            if (_claves[i].textoUtf8)
                ok[i] = QString::fromUtf8(_textos.data() + _inicio[i],
                                          qsizetype(_inicio[i + 1] - _inicio[i]))
                            .contains(q16);
        return ok;
    }
    const char *base = _textos.data();
    // Each stretch of persons scanned on its own; a match never spans two persons.
    porTramos(_claves.size(), [&](size_t desde, size_t hasta) {
        size_t i = desde;
        size_t pos = _inicio[desde];
        const size_t fin = _inicio[hasta];
        while (pos < fin) {
            const char *hit = buscar(base + pos, fin - pos, q8.constData(), size_t(q8.size()));
            if (!hit)
                break;
            const size_t at = size_t(hit - base);
            // Hits come in list order: the person holding this one is at i or after it.
            while (_inicio[i + 1] <= at)
                ++i;
            ok[i] = 1;
            pos = _inicio[++i];
        }
    });
    return ok;
}

PersonasIndice::Consulta PersonasIndice::consulta(const PersonasFiltro &f) const
{
    Consulta q;
    q.f = &f;
    if (!f.texto().trimmed().isEmpty()) {
        q.texto = true;
        q.q16 = PersonasFiltro::norm(f.texto());
        q.textoOk = aciertosTexto(q.q16);
    }
    using Rol = Consulta::Rol;
    if (const auto &r = f.rol())
        q.rol = *r == kRolModelo       ? Rol::modelo
                : *r == kRolEstudiante ? Rol::estudiante
                : *r == u"sin_rol"     ? Rol::sinRol
                                       : Rol::otro;
    q.menor = f.edad() && *f.edad() == u"menor";
    q.mayor = f.edad() && *f.edad() == u"mayor";
    if (f.foto())
        q.conFoto = *f.foto() == u"con";
    if (f.portal())
        q.portalActivado = *f.portal() == u"activado";
    q.grupo = f.filtraGrupo();
    q.grupos = QSet<qint64>(f.grupos().begin(), f.grupos().end());
    const QStringList *sets[kNumValorSet] = {&f.division(), &f.ojos(), &f.cabello(), &f.piel(),
                                             &f.ciudad()};
    for (int s = 0; s < kNumValorSet; ++s) {
        if (sets[s]->isEmpty())
            continue;
        q.setActivo[s] = true;
        q.acepta[s].assign(size_t(_valores[s].size()), 0);
        for (const QString &v : *sets[s]) {
            const auto it = _idValor[s].constFind(v);
            if (it != _idValor[s].constEnd())
                q.acepta[s][size_t(*it)] = 1;
        }
    }
    return q;
}

// The failing dimensions, as bits; stops once more than `tope` have failed. `k` is one of
// _claves; the text search was done for everyone beforehand.
quint32 PersonasIndice::fallos(const Claves &k, const Consulta &q, int tope) const
{
    using D = DimensionPersonas;
    const PersonasFiltro &f = *q.f;
    quint32 m = 0;
    int n = 0;
    const auto falla = [&](D d) {
        m |= bit(d);
        return ++n > tope;
    };

    if (q.rol != Consulta::Rol::ninguno) {
        using Rol = Consulta::Rol;
        const bool ok = q.rol == Rol::modelo       ? k.modelo
                        : q.rol == Rol::estudiante ? k.estudiante
                        : q.rol == Rol::sinRol     ? k.sinRoles
                                                   : true;
        if (!ok && falla(D::rol))
            return m;
    }
    if (q.grupo) {
        bool ok;
        if (!k.tieneGrupo)
            ok = f.sinGrupo();
        else if (f.sinGrupo() && q.grupos.isEmpty() && !f.soloActivos() && !f.soloGraduados())
            ok = false;
        else if (!q.grupos.isEmpty() && !q.grupos.contains(k.grupoId))
            ok = false;
        else
            ok = !(k.graduado && f.soloActivos()) && !(!k.graduado && f.soloGraduados());
        if (!ok && falla(D::grupo))
            return m;
    }
    {
        bool ok = true;
        if ((q.menor && !k.menor) || (q.mayor && k.menor))
            ok = false;
        if (ok && f.rangoEdad()) {
            const auto &r = *f.rangoEdad();
            ok = k.tieneEdad && r.min <= double(k.edad) && double(k.edad) <= r.max;
        }
        if (!ok && falla(D::edad))
            return m;
    }
    constexpr D dimSet[kNumValorSet] = {D::division, D::ojos, D::cabello, D::piel, D::ciudad};
    for (int s = 0; s < kNumValorSet; ++s)
        if (q.setActivo[s] && !q.acepta[s][size_t(k.valor[s])] && falla(dimSet[s]))
            return m;
    if (q.conFoto && *q.conFoto != k.foto && falla(D::foto))
        return m;
    if (q.portalActivado && *q.portalActivado != k.portal && falla(D::portal))
        return m;
    if (const auto &r = f.estatura()) {
        const bool ok = k.tieneEstatura && r->min <= k.estatura && k.estatura <= r->max;
        if (!ok && falla(D::estatura))
            return m;
    }
    if (f.newFace() && *f.newFace() != k.newFace && falla(D::newFace))
        return m;
    if (f.viaja() && *f.viaja() != k.viaja && falla(D::viaja))
        return m;
    if (q.texto && !q.textoOk[size_t(&k - _claves.data())])
        falla(D::texto);
    return m;
}

// Ascending, by the keys read once; `ia` and `ib` are positions.
int PersonasIndice::comparar(OrdenPersonas o, size_t ia, size_t ib) const
{
    const Claves &a = _claves[ia];
    const Claves &b = _claves[ib];
    const auto porNombre = [&] {
        if (!_rangoNombre.empty())
            return compararNum(_rangoNombre[ia], _rangoNombre[ib]);
        return compararTexto(textoOrden(ia, oApellidoNombre), textoOrden(ib, oApellidoNombre));
    };
    switch (o) {
    case OrdenPersonas::apellido:
        return porNombre();
    case OrdenPersonas::nombre:
        return compararTexto(textoOrden(ia, oNombreApellido), textoOrden(ib, oNombreApellido));
    case OrdenPersonas::edad:
        if (a.tieneEdad != b.tieneEdad)
            return a.tieneEdad ? -1 : 1;
        if (a.tieneEdad && a.edad != b.edad)
            return compararNum(double(a.edad), double(b.edad));
        return porNombre();
    case OrdenPersonas::estatura:
        if (a.tieneEstatura != b.tieneEstatura)
            return a.tieneEstatura ? -1 : 1;
        if (a.tieneEstatura && a.estatura != b.estatura)
            return compararNum(a.estatura, b.estatura);
        return porNombre();
    case OrdenPersonas::registro: {
        const int c = compararTexto(textoOrden(ia, oRegistro), textoOrden(ib, oRegistro));
        return c != 0 ? c : porNombre();
    }
    case OrdenPersonas::grupo: {
        if (a.grupoNombreVacio != b.grupoNombreVacio)
            return a.grupoNombreVacio ? 1 : -1;
        const int c = compararTexto(textoOrden(ia, oGrupoNombre), textoOrden(ib, oGrupoNombre));
        return c != 0 ? c : porNombre();
    }
    }
    return 0;
}

QStringView PersonasIndice::textoOrden(size_t i, CampoOrden c) const
{
    const ClavesOrden &k = _clavesOrden[i];
    return QStringView(_textoOrden.data() + k.desde[c], qsizetype(k.largo[c]));
}

namespace {

// Sorted stably by `menor`; with a pool, in parts side by side on it, then merged pairwise
// (the left part first among equals, so that the whole stays stable).
template <class T, class Menor>
void ordenarEstable(std::vector<T> &v, const Menor &menor, QThreadPool *pool)
{
    constexpr size_t kParteMinima = 16384;
    const size_t n = v.size();
    const size_t partes = pool
                              ? std::clamp<size_t>(n / kParteMinima, 1,
                                                   size_t(std::max(1, QThread::idealThreadCount())))
                              : 1;
    if (partes <= 1) {
        std::stable_sort(v.begin(), v.end(), menor);
        return;
    }
    std::vector<size_t> cortes;
    for (size_t p = 0; p <= partes; ++p)
        cortes.push_back(n * p / partes);
    QList<size_t> cuales;
    for (size_t p = 0; p < partes; ++p)
        cuales.append(p);
    const auto en = [&](size_t i) { return v.begin() + qsizetype(i); };
    QtConcurrent::blockingMap(
        pool, cuales, [&](size_t p) { std::stable_sort(en(cortes[p]), en(cortes[p + 1]), menor); });
    std::vector<T> otro(n);
    while (cortes.size() > 2) {
        std::vector<size_t> siguientes;
        QList<size_t> pares; // the first part of each pair
        for (size_t p = 0; p + 1 < cortes.size(); p += 2) {
            siguientes.push_back(cortes[p]);
            pares.append(p);
        }
        siguientes.push_back(n);
        QtConcurrent::blockingMap(pool, pares, [&](size_t p) {
            const auto hacia = otro.begin() + qsizetype(cortes[p]);
            if (p + 2 < cortes.size())
                std::merge(en(cortes[p]), en(cortes[p + 1]), en(cortes[p + 1]), en(cortes[p + 2]),
                           hacia, menor);
            else
                std::copy(en(cortes[p]), en(cortes[p + 1]), hacia);
        });
        v.swap(otro);
        cortes = std::move(siguientes);
    }
}

// A person in a sort by one text: its first four code units in one number (the rest
// zero), so that most comparisons read no text, and where its text lies.
struct PorTexto {
    quint64 prefijo = 0;
    const char16_t *texto = nullptr;
    quint32 largo = 0;
    quint32 i = 0;
};

int compararPorTexto(const PorTexto &a, const PorTexto &b)
{
    // Different first units order the texts as the units do.
    if (a.prefijo != b.prefijo)
        return a.prefijo < b.prefijo ? -1 : 1;
    return signo(
        std::u16string_view(a.texto, a.largo).compare(std::u16string_view(b.texto, b.largo)));
}

} // namespace

const PersonasIndice::Orden &PersonasIndice::orden(OrdenPersonas o) const
{
    // Built once; a thread that asks while another builds it waits for that build.
    std::call_once(_ordenHecho[int(o)], [&] { _ordenes[int(o)] = _construirOrden(o, false); });
    return *_ordenes[int(o)];
}

// Both directions of an order over everyone. Descending reverses the runs of equal persons
// (each run stays in list order, as a stable sort leaves it), except that persons without
// the key stay after the others.
PersonasIndice::Orden PersonasIndice::_construirOrden(OrdenPersonas o, bool enPartes) const
{
    // The others break their ties by the places in this one.
    if (o != OrdenPersonas::apellido)
        (void)orden(OrdenPersonas::apellido);
    // The sort keys are gone only once every order is built; by age, the places by name do.
    Q_ASSERT(_clavesOrden.size() == _claves.size() ||
             (o == OrdenPersonas::edad && !_rangoNombre.empty()));
    Orden r;
    r.asc.resize(_claves.size());
    QThreadPool *pool = enPartes ? &poolIndice() : nullptr;
    // The orders by one text alone: sorted with the text's first units at hand. Equal
    // texts compare equal either way.
    std::optional<CampoOrden> soloTexto;
    if (o == OrdenPersonas::apellido)
        soloTexto = oApellidoNombre;
    else if (o == OrdenPersonas::nombre)
        soloTexto = oNombreApellido;
    if (soloTexto) {
        std::vector<PorTexto> v(r.asc.size());
        for (size_t i = 0; i < v.size(); ++i) {
            const QStringView t = textoOrden(i, *soloTexto);
            PorTexto &e = v[i];
            for (qsizetype u = 0; u < 4; ++u)
                e.prefijo = (e.prefijo << 16) | (u < t.size() ? t.utf16()[u] : 0);
            e.texto = reinterpret_cast<const char16_t *>(t.utf16());
            e.largo = quint32(t.size());
            e.i = quint32(i);
        }
        ordenarEstable(
            v, [](const PorTexto &a, const PorTexto &b) { return compararPorTexto(a, b) < 0; },
            pool);
        for (size_t i = 0; i < v.size(); ++i)
            r.asc[i] = v[i].i;
    } else {
        for (size_t i = 0; i < r.asc.size(); ++i)
            r.asc[i] = quint32(i);
        ordenarEstable(
            r.asc, [&](quint32 a, quint32 b) { return comparar(o, size_t(a), size_t(b)) < 0; },
            pool);
    }
    const auto sinClave = [&](quint32 i) {
        const Claves &k = _claves[i];
        switch (o) {
        case OrdenPersonas::edad:
            return !k.tieneEdad;
        case OrdenPersonas::estatura:
            return !k.tieneEstatura;
        case OrdenPersonas::grupo:
            return k.grupoNombreVacio;
        default:
            return false;
        }
    };
    std::vector<std::pair<size_t, size_t>> runs; // [begin, end) in asc
    for (size_t i = 0; i < r.asc.size();) {
        size_t j = i + 1;
        while (j < r.asc.size() && comparar(o, size_t(r.asc[i]), size_t(r.asc[j])) == 0)
            ++j;
        runs.emplace_back(i, j);
        i = j;
    }
    if (o == OrdenPersonas::apellido) {
        std::vector<quint32> rango(r.asc.size());
        for (size_t k = 0; k < runs.size(); ++k)
            for (size_t i = runs[k].first; i < runs[k].second; ++i)
                rango[r.asc[i]] = quint32(k);
        _rangoNombre = std::move(rango);
    }
    size_t presentes = 0;
    while (presentes < runs.size() && !sinClave(r.asc[runs[presentes].first]))
        ++presentes;
    r.desc.reserve(r.asc.size());
    const auto volcar = [&](size_t desde, size_t hasta) {
        for (size_t k = hasta; k-- > desde;)
            r.desc.insert(r.desc.end(), r.asc.begin() + qsizetype(runs[k].first),
                          r.asc.begin() + qsizetype(runs[k].second));
    };
    volcar(0, presentes);
    volcar(presentes, runs.size());
    return r;
}

void PersonasIndice::prepararOrden(OrdenPersonas o) const
{
    // By names first: the others break their ties by it.
    for (const OrdenPersonas c : {OrdenPersonas::apellido, o})
        std::call_once(_ordenHecho[int(c)], [&] { _ordenes[int(c)] = _construirOrden(c, true); });
}

void PersonasIndice::prepararOrdenes() const
{
    // One after another on this thread alone: the rows shown, and what the user does
    // meanwhile, keep the other cores.
    for (int o = 0; o < 6; ++o)
        (void)orden(OrdenPersonas(o));
    // Every order is built: nothing reads the keys any more. The places by name stay, for an
    // index kept past its day to sort by age again.
    std::call_once(_clavesSueltas, [this] {
        std::vector<ClavesOrden>().swap(_clavesOrden);
        std::vector<char16_t>().swap(_textoOrden);
    });
}

QList<qsizetype> PersonasIndice::aplicar(const PersonasFiltro &f) const
{
    Consulta q = consulta(f);
    const Orden &o = orden(f.orden());
    const auto &perm = f.desc() ? o.desc : o.asc;
    const bool soloTexto = f.activos() == 0;
    if (soloTexto && !q.texto)
        return QList<qsizetype>(perm.begin(), perm.end());
    // Tested in list order (the keys are read one after another, not at the order's random
    // positions), then gathered in the order. With the text alone, its hits are the answer.
    std::vector<char> pasa;
    if (soloTexto) {
        pasa = std::move(q.textoOk);
    } else {
        pasa.resize(_claves.size());
        porTramos(_claves.size(), [&](size_t desde, size_t hasta) {
            for (size_t i = desde; i < hasta; ++i)
                pasa[i] = fallos(_claves[i], q, 0) == 0;
        });
    }
    QList<qsizetype> out(qsizetype(std::count(pasa.begin(), pasa.end(), 1)));
    qsizetype *w = out.data();
    for (quint32 i : perm)
        if (pasa[i])
            *w++ = i;
    return out;
}

PersonasConteos PersonasIndice::conteos(const PersonasFiltro &f) const
{
    using D = DimensionPersonas;
    const Consulta q = consulta(f);
    std::vector<int> porValor[kNumValorSet];
    for (int s = 0; s < kNumValorSet; ++s)
        porValor[s].assign(size_t(_valores[s].size()), 0);
    std::vector<int> porGrupo(size_t(_gruposIds.size()), 0);
    PersonasConteos c;
    for (const Claves &k : _claves) {
        const quint32 m = fallos(k, q, 1);
        if (m & (m - 1))
            continue; // fails two dimensions or more: counted nowhere
        const auto cuenta = [&](D d) { return m == 0 || m == bit(d); };
        c.total += m == 0;
        if (cuenta(D::rol)) {
            c.modelos += k.modelo;
            c.estudiantes += k.estudiante;
            c.sinRol += k.sinRoles;
        }
        if (cuenta(D::grupo)) {
            c.sinGrupo += !k.tieneGrupo;
            if (k.tieneGrupo)
                ++porGrupo[size_t(k.grupoIdx)];
        }
        if (cuenta(D::edad)) {
            c.menores += k.menorEstricto;
            c.mayores += !k.menorEstricto;
        }
        if (cuenta(D::foto)) {
            c.conFoto += k.foto;
            c.sinFoto += !k.foto;
        }
        if (cuenta(D::portal)) {
            c.portalActivado += k.portal;
            c.sinPortal += !k.portal;
        }
        constexpr D dimSet[kNumValorSet] = {D::division, D::ojos, D::cabello, D::piel, D::ciudad};
        for (int s = 0; s < kNumValorSet; ++s)
            if (cuenta(dimSet[s]))
                ++porValor[s][size_t(k.valor[s])];
    }
    for (qsizetype g = 0; g < _gruposIds.size(); ++g)
        c.porGrupo.insert(_gruposIds[g], porGrupo[size_t(g)]);
    QHash<QString, int> *destinos[kNumValorSet] = {&c.division, &c.ojos, &c.cabello, &c.piel,
                                                   &c.ciudad};
    for (int s = 0; s < kNumValorSet; ++s)
        for (qsizetype v = 0; v < _valores[s].size(); ++v)
            if (!_valores[s][v].isEmpty())
                destinos[s]->insert(_valores[s][v], porValor[s][size_t(v)]);
    return c;
}

namespace {

// Version 1: the version, the size of Claves, the day, the number of persons, then each
// part of the index in the order written below.
constexpr quint32 kVersionInstantanea = 1;

struct Escritor {
    QByteArray out;
    template <class T> void valor(const T &v)
    {
        out.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    template <class T> void bloque(const T *d, size_t n)
    {
        valor(quint64(n));
        out.append(reinterpret_cast<const char *>(d), qsizetype(n * sizeof(T)));
    }
    void texto(const QString &s) { bloque(s.utf16(), size_t(s.size())); }
};

struct Lector {
    QByteArrayView in;
    qsizetype at = 0;
    template <class T> bool valor(T &v)
    {
        if (qsizetype(sizeof v) > in.size() - at)
            return false;
        std::memcpy(&v, in.data() + at, sizeof v);
        at += qsizetype(sizeof v);
        return true;
    }
    // `n` elements at most, or exactly `n` when `exacto`.
    template <class V> bool bloque(V &v, size_t n, bool exacto)
    {
        quint64 cuantos = 0;
        using T = typename V::value_type;
        if (!valor(cuantos) || cuantos > n || (exacto && cuantos != n) ||
            cuantos > quint64(in.size() - at) / sizeof(T))
            return false;
        v.resize(size_t(cuantos));
        std::memcpy(v.data(), in.data() + at, size_t(cuantos) * sizeof(T));
        at += qsizetype(cuantos * sizeof(T));
        return true;
    }
    bool texto(QString &s)
    {
        std::u16string u;
        if (!bloque(u, size_t(in.size()), false))
            return false;
        s = QString(reinterpret_cast<const QChar *>(u.data()), qsizetype(u.size()));
        return true;
    }
};

} // namespace

QByteArray PersonasIndice::instantanea() const
{
    prepararOrdenes();
    const size_t n = _claves.size();
    Escritor e;
    e.out.reserve(qsizetype(n * (sizeof(Claves) + 64) + _textos.size()));
    e.valor(kVersionInstantanea);
    e.valor(quint32(sizeof(Claves)));
    e.valor(qint64(_hoy.toJulianDay()));
    e.valor(quint64(n));
    e.bloque(_claves.data(), n);
    e.bloque(_ids.data(), _ids.size());
    e.bloque(_textos.data(), _textos.size());
    e.bloque(_inicio.data(), _inicio.size());
    e.valor(quint64(_textosUtf16.size()));
    for (const auto &[i, t] : _textosUtf16) {
        e.valor(quint64(i));
        e.texto(t);
    }
    for (const QStringList &valores : _valores) {
        e.valor(quint64(valores.size()));
        for (const QString &v : valores)
            e.texto(v);
    }
    e.bloque(_gruposIds.constData(), size_t(_gruposIds.size()));
    e.bloque(_nacimiento.data(), _nacimiento.size());
    e.bloque(_rangoNombre.data(), _rangoNombre.size());
    for (const std::optional<Orden> &o : _ordenes) {
        e.bloque(o->asc.data(), o->asc.size());
        e.bloque(o->desc.data(), o->desc.size());
    }
    return e.out;
}

std::shared_ptr<const PersonasIndice>
PersonasIndice::deInstantanea(RecordList::Ptr personas, QByteArrayView datos, const QDate &hoy)
{
    if (!personas)
        return nullptr;
    const size_t n = size_t(personas->size());
    Lector l{datos};
    quint32 version = 0, tamClaves = 0;
    qint64 dia = 0;
    quint64 cuantos = 0;
    if (!l.valor(version) || version != kVersionInstantanea || !l.valor(tamClaves) ||
        tamClaves != sizeof(Claves) || !l.valor(dia) || !l.valor(cuantos) || cuantos != n)
        return nullptr;
    std::shared_ptr<PersonasIndice> x(new PersonasIndice(SinLeer{}, std::move(personas), hoy));
    if (!l.bloque(x->_claves, n, true) || !l.bloque(x->_ids, n, true) ||
        !l.bloque(x->_textos, size_t(datos.size()), false) || !l.bloque(x->_inicio, n + 1, true))
        return nullptr;
    for (size_t i = 0; i < n; ++i)
        if (x->_inicio[i] > x->_inicio[i + 1])
            return nullptr;
    if ((n > 0 && x->_inicio[0] != 0) || x->_inicio[n] != x->_textos.size())
        return nullptr;
    quint64 utf16 = 0;
    if (!l.valor(utf16) || utf16 > n)
        return nullptr;
    for (quint64 k = 0; k < utf16; ++k) {
        quint64 i = 0;
        QString t;
        if (!l.valor(i) || i >= n || !l.texto(t))
            return nullptr;
        x->_textosUtf16.emplace_back(size_t(i), std::move(t));
    }
    for (int s = 0; s < kNumValorSet; ++s) {
        quint64 valores = 0;
        if (!l.valor(valores) || valores > n + 1)
            return nullptr;
        for (quint64 v = 0; v < valores; ++v) {
            QString t;
            if (!l.texto(t))
                return nullptr;
            x->_idValor[s].insert(t, int(v));
            x->_valores[s].append(std::move(t));
        }
    }
    std::vector<qint64> grupos;
    if (!l.bloque(grupos, n, false))
        return nullptr;
    x->_gruposIds = QList<qint64>(grupos.begin(), grupos.end());
    for (const Claves &k : x->_claves) {
        for (int s = 0; s < kNumValorSet; ++s)
            if (k.valor[s] < 0 || k.valor[s] >= x->_valores[s].size())
                return nullptr;
        if (k.grupoIdx < -1 || k.grupoIdx >= x->_gruposIds.size())
            return nullptr;
    }
    if (!l.bloque(x->_nacimiento, n, true) || !l.bloque(x->_rangoNombre, n, true))
        return nullptr;
    // On another day, the ages read from a date of birth again; when one changes, the order
    // by age is sorted again, by the places by name.
    bool edadesIguales = true;
    if (dia != hoy.toJulianDay())
        for (size_t i = 0; i < n; ++i)
            if (x->_nacimiento[i] != kSinNacimiento) {
                const qint64 edad = brivana::edadDe(QDate::fromJulianDay(x->_nacimiento[i]), hoy);
                Claves &k = x->_claves[i];
                edadesIguales = edadesIguales && k.tieneEdad && k.edad == edad;
                k.tieneEdad = true;
                k.edad = edad;
            }
    for (int o = 0; o < 6; ++o) {
        Orden orden;
        if (!l.bloque(orden.asc, n, true) || !l.bloque(orden.desc, n, true))
            return nullptr;
        for (const auto *v : {&orden.asc, &orden.desc})
            if (std::any_of(v->begin(), v->end(), [n](quint32 i) { return i >= n; }))
                return nullptr;
        if (OrdenPersonas(o) == OrdenPersonas::edad && !edadesIguales)
            continue;
        x->_ordenes[o] = std::move(orden);
        std::call_once(x->_ordenHecho[o], [] {});
    }
    if (l.at != datos.size())
        return nullptr;
    // The sort keys are not wanted: the orders are there, or sorted by their places.
    std::call_once(x->_clavesSueltas, [] {});
    // Kept again for its new day.
    x->_instantaneaPedida = dia == hoy.toJulianDay();
    return x;
}

} // namespace brivana
