/*
 * Shows one card per student with the overall mean and, for each semester, the three area means
 * and the semester mean. The constructor takes summaries already worked out, or raw records that
 * it summarises first, and shows either an empty-state message or a scrolling list. A pager builds
 * the cards a few at a time from the shared list of summaries, calling tarjeta() with each index.
 * Tapping a card opens that student's detail for the tab's group.
 */
#include "screens/grupos/notas_tab.h"

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/estudiante_detalle_screen.h"
#include "screens/grupos/notas_reglas.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "ui/navigator.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_card.h"
#include "widgets/bv_empty_state.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brivana {

namespace {

using academia::EstiloLabel;

// Half a screen of cards: each costs its many labels, and a page is one turn of the loop.
constexpr qsizetype kPagina = 3;

// Builds one card and returns it without a parent. The summary is read during the call and not
// kept; what outlives it is copied into labels, properties and abrir.
QWidget *tarjeta(const notas::Resumen &r, std::function<void()> abrir)
{
    auto *inner = new QWidget;
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(AppMetrics::space10);

    auto *titulo = new QHBoxLayout;
    auto *nombre = new EstiloLabel(r.nombre, [](const Palette &p) {
        return AppText::style(TextRole::TitleMedium, p).withColor(p.foreground).withWeight(700);
    });
    nombre->setObjectName(QStringLiteral("nombre"));
    titulo->addWidget(nombre, 1);
    const auto media = r.media();
    const QColor color = media ? notas::colorNota(*media) : AppTheme::of(inner).muted;
    auto *badge = new BvBadge(QStringLiteral("Prom: ") +
                                  (media ? notas::unDecimal(*media) : QStringLiteral("—")),
                              AppTheme::withOpacity(color, AppOpacity::tintDisc), color);
    badge->setObjectName(QStringLiteral("promedio"));
    titulo->addWidget(badge);
    col->addLayout(titulo);

    // Rows follow the order in which the semesters were first met, which needn't be ascending.
    for (const qint64 sem : r.semestres) {
        auto *linea = new QHBoxLayout;
        linea->setSpacing(AppMetrics::space16);
        auto *etiqueta = new EstiloLabel(QStringLiteral("Sem %1").arg(sem), [](const Palette &p) {
            return AppText::inter(AppTextSize::meta, p.muted, 600);
        });
        etiqueta->setMinimumWidth(48);
        linea->addWidget(etiqueta);
        QStringList medias;
        for (const auto &area : notas::areas()) {
            // A semester with no grade in this area has no mean and shows a dash, which keeps the
            // three columns present in every row. An unreadable grade counts as 0, so it shows a
            // figure instead.
            const auto m = r.mediaArea(sem, QString::fromLatin1(area.clave));
            auto *c = new QVBoxLayout;
            c->setSpacing(AppMetrics::space2);
            c->addWidget(new EstiloLabel(QString(area.letra), [](const Palette &p) {
                return AppText::overline(p.muted, AppTextSize::overlineSmall);
            }));
            const QString valor = m ? notas::unDecimal(*m) : QStringLiteral("—");
            medias << valor;
            c->addWidget(new EstiloLabel(valor, [](const Palette &p) {
                return AppText::inter(AppTextSize::body, p.foreground, 600);
            }));
            linea->addLayout(c);
        }
        linea->addStretch(1);
        const auto ms = r.mediaSemestre(sem);
        // An invalid colour stands for "no mean"; the style function below then takes the muted
        // colour from the palette it is given.
        const QColor cs = ms ? notas::colorNota(*ms) : QColor();
        auto *semMedia = new EstiloLabel(
            ms ? notas::unDecimal(*ms) : QStringLiteral("—"), [cs](const Palette &p) {
                return AppText::inter(AppTextSize::item, cs.isValid() ? cs : p.muted, 700);
            });
        semMedia->setObjectName(QStringLiteral("mediaSemestre"));
        // The area means as shown, in the order of areas(), for instance "3.5|—|4.0", so they can
        // be read from the row without finding each label.
        semMedia->setProperty("areas", medias.join(QLatin1Char('|')));
        linea->addWidget(semMedia);
        col->addLayout(linea);
    }

    col->addWidget(
        new EstiloLabel(QStringLiteral("Toca para ver y editar notas"), [](const Palette &p) {
            return AppText::inter(AppTextSize::caption, p.muted);
        }));
    auto *card = new BvCard(inner, QMargins(16, 14, 16, 14), std::move(abrir));
    card->setObjectName(QStringLiteral("notaEstudiante"));
    card->setProperty("estudiante", r.clave);
    return card;
}

} // namespace

// Whether there are grades is judged on the records, not on the summaries: a list whose records
// all lack a student or an area gives an empty card list, not the empty-state message.
NotasTab::NotasTab(const QList<json::Object> &notas, qint64 grupoFichaId, QWidget *parent)
    : NotasTab(std::make_shared<const QList<notas::Resumen>>(notas::resumenes(notas)),
               !notas.isEmpty(), grupoFichaId, parent)
{}

NotasTab::NotasTab(std::shared_ptr<const QList<notas::Resumen>> resumenes, bool hayNotas,
                   qint64 grupoFichaId, QWidget *parent)
    : QWidget(parent)
    , _grupoFichaId(grupoFichaId)
    , _resumenes(std::move(resumenes))
{
    setObjectName(QStringLiteral("notasTab"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Null summaries are treated like no grades. This path returns before a pager is made, which
    // is why cardsMade() tests for one.
    if (!hayNotas || !_resumenes) {
        auto *empty = new BvEmptyState(
            AppIcons::icon(QStringLiteral("notes"), QColor::fromRgba(AppColors::gold)),
            QStringLiteral("Sin notas registradas.\n"
                           "Las notas se registran desde la ficha académica de "
                           "cada estudiante\n"
                           "(toca el ícono de birrete en la lista de "
                           "Estudiantes)."));
        empty->setObjectName(QStringLiteral("notasVacio"));
        outer->addWidget(empty, 1);
        return;
    }
    auto *lista = new QWidget;
    lista->setObjectName(QStringLiteral("notasLista"));
    lista->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(lista);
    col->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                            AppMetrics::space32);
    col->setSpacing(AppMetrics::space10);
    // The stretch takes up spare height, so a short list isn't spread over the whole viewport.
    col->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("notasScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(lista);
    outer->addWidget(scroll, 1);
    // The pager gets the total, the page size and a function that makes the card for an index; 7
    // students make pages of 3, 3 and 1.
    _paginas = new academia::ListaPorPaginas(
        scroll, col, _resumenes->size(), kPagina,
        [this](qsizetype i) {
            const notas::Resumen &r = (*_resumenes)[i];
            // The number and name are copied so that the tap handler doesn't hold a reference into
            // the list. The number is 0 when the student key doesn't read as a whole number.
            const qint64 numero = r.numero;
            const QString nombre = r.nombre;
            return tarjeta(r, [this, numero, nombre] {
                abrirEstudianteDetalle(this, numero, _grupoFichaId, nombre);
            });
        },
        this);
}

// Counts the cards built so far, which can be fewer than the students while pages are still to
// come.
qsizetype NotasTab::cardsMade() const
{
    return _paginas ? _paginas->hechas() : 0;
}

} // namespace brivana
