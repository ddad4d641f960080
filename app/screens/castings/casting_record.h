#pragma once

// A casting as the server sends it, and what the castings screens read from it: the state
// badge, the card's lines, the detail's rows, the tab filter and the form's choices.

#include "services/form_encoding.h"
#include "services/json.h"
#include "services/record_list.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace brivana {

using CastingRecord = json::Object;

namespace casting {

// The tabs, in order: their values and labels.
inline const QStringList kTabValores = {QStringLiteral("todos"), QStringLiteral("publicado"),
                                        QStringLiteral("borrador"), QStringLiteral("cerrado")};
inline const QStringList kTabEtiquetas = {QStringLiteral("Todos"), QStringLiteral("Publicados"),
                                          QStringLiteral("Borradores"), QStringLiteral("Cerrados")};
inline const QStringList kEstados = {QStringLiteral("borrador"), QStringLiteral("publicado"),
                                     QStringLiteral("cerrado")};
inline const QStringList kTipos = {QStringLiteral("interno"), QStringLiteral("externo"),
                                   QStringLiteral("campaña"), QStringLiteral("evento")};

// The first character in upper case, the rest unchanged.
QString capitalize(const QString &text);
// `estado` as text; "borrador" when missing (for the badge and the detail).
QString estadoDe(const CastingRecord &c);
// The badge's colour for an `estado` text, compared exactly.
QColor colorEstado(const QString &estado);

struct Meta {
    QString icono;
    QString texto;
};

// What a card shows.
struct Tarjeta {
    QString titulo; // "—" when missing or null
    QString estado; // capitalised, for the badge
    QColor color;
    QList<Meta> meta;
    QString descripcion;

    static Tarjeta de(const CastingRecord &c);
};

// The detail's rows: label and value, the empty ones (or "-") left out.
QList<QPair<QString, QString>> filasDetalle(const CastingRecord &c);

// The keys the filter reads, taken once per list on a worker.
// What a card's height depends on, whatever its width: the natural widths of the title, the
// badge and the description, whether they break lines themselves, and the detail lines.
struct Medidas {
    float titulo = 0;
    float insignia = 0;
    float descripcion = 0;
    bool tituloVacio = true;
    bool tituloSaltos = false;
    bool descripcionVacia = true;
    bool descripcionSaltos = false;
    int metas = 0;
};

class Indice {
public:
    Indice() = default;
    explicit Indice(const RecordList::Ptr &list);
    // Positions of the castings that pass: the tab value ("todos": any) and the query (lower
    // case, not trimmed) inside "titulo ciudad lugar".
    QList<qsizetype> filtrar(const QString &tab, const QString &query) const;
    const RecordList::Ptr &lista() const { return _lista; }
    // The card measures of the casting at a list position.
    const Medidas &medidas(qsizetype pos) const { return _medidas[size_t(pos)]; }

private:
    RecordList::Ptr _lista;
    std::vector<QString> _estados;
    std::vector<QString> _textos;
    std::vector<Medidas> _medidas;
};

// The form's choices for a stored value: the list, plus the stored value when it is outside
// it, so that opening and saving a casting keeps it.
struct Opciones {
    QStringList valores;
    int elegido = -1; // -1: none
};
Opciones opcionesEstado(const std::optional<CastingRecord> &c);
Opciones opcionesTipo(const std::optional<CastingRecord> &c);

// What the form holds when saved.
struct Formulario {
    QString titulo, descripcion, fecha, horaDesde, horaHasta, ciudad, lugar, cupos;
    QString estado;
    QString tipo;
};
// The save's fields, in the order the server reads them.
Fields camposGuardar(const std::optional<CastingRecord> &c, const Formulario &f);
// "0" when the casting has no id.
QString idTexto(const CastingRecord &c);

} // namespace casting
} // namespace brivana
