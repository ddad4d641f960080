#include "screens/grupos/asistencias_tab.h"

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencia_reglas.h"
#include "theme/academia_colors.h"
#include "theme/app_icons.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/pill.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace brivana {

namespace {

using academia::EstiloLabel;

const QColor kVerde = QColor::fromRgba(AppColors::success);
const QColor kRojo = QColor::fromRgba(AppColors::error);

constexpr int kFabRoom = 88;

json::Array listaDe(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_array() ? v->get_array() : json::Array();
}

json::Object mapaDe(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_object() ? v->get_object() : json::Object();
}

QLabel *icono(const QString &name, const QColor &color, int size)
{
    auto *l = new QLabel;
    l->setPixmap(AppIcons::icon(name, color).pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

EstiloLabel *fuerte(const QString &text)
{
    return new EstiloLabel(text, [](const Palette &p) {
        return AppText::inter(AppTextSize::item, p.foreground, 600);
    });
}

EstiloLabel *tenue(const QString &text, int weight = 400)
{
    return new EstiloLabel(text, [weight](const Palette &p) {
        return AppText::inter(AppTextSize::meta, p.muted, weight);
    });
}

// A wrap of badges of one colour, 6 apart both ways.
QWidget *insignias(const QStringList &textos, const QColor &color, qreal fill)
{
    auto *w = new QWidget;
    auto *flow = new FlowLayout(w, AppMetrics::space6, AppMetrics::space6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString &t : textos)
        flow->addWidget(new BvBadge(t, AppTheme::withOpacity(color, fill), color));
    return w;
}

// A header that opens and closes the body under it; starts closed.
class Desplegable : public QWidget {
public:
    Desplegable(QWidget *cabecera, QWidget *cuerpo, QWidget *parent = nullptr)
        : QWidget(parent)
        , _cabecera(cabecera)
        , _cuerpo(cuerpo)
    {
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(cabecera);
        col->addWidget(cuerpo);
        cuerpo->hide();
        cabecera->setCursor(Qt::PointingHandCursor);
        cabecera->installEventFilter(this);
    }
    bool abierto() const { return _cuerpo->isVisibleTo(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _cabecera && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            _cuerpo->setVisible(!abierto());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget *_cabecera;
    QWidget *_cuerpo;
};

} // namespace

AsistenciasTab::AsistenciasTab(const json::Object &data,
                               std::function<void(const QString &)> onRegistrar, QWidget *parent)
    : QWidget(parent)
    , _onRegistrar(std::move(onRegistrar))
{
    setObjectName(QStringLiteral("asistenciasTab"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    const json::Object grupo = mapaDe(data, "grupo");
    const json::Array estudiantes = listaDe(data, "estudiantes");
    const json::Array clases = listaDe(data, "clases");
    const QString hoy = academia::hoy();
    const QStringList fechas = asistencia::fechasDeClase(data, grupo);

    if (fechas.isEmpty()) {
        const QString dias = json::text(grupo, "dias_semana");
        const QString mensaje = !clases.empty() && !dias.isEmpty()
                                    ? QStringLiteral("El calendario ") +
                                          json::text(grupo, "calendario") +
                                          QStringLiteral(" no tiene clases los días del grupo (") +
                                          dias + QLatin1Char(')')
                                    : QStringLiteral("Sin clases registradas");
        auto *empty = new BvEmptyState(
            AppIcons::icon(QStringLiteral("event"), QColor::fromRgba(AppColors::gold)), mensaje);
        empty->setObjectName(QStringLiteral("asistenciasVacio"));
        col->addWidget(empty, 1);
        return;
    }

    const auto registros = asistencia::registrosPorFecha(listaDe(data, "asistencias"));
    int pasadas = 0;
    int registradas = 0;
    for (const QString &f : fechas) {
        if (f < hoy) {
            ++pasadas;
            if (registros.contains(f))
                ++registradas;
        }
    }

    // Header strip.
    auto *strip =
        new academia::Banda([](const Palette &p) { return academia::banda(p, p.background); });
    strip->setObjectName(QStringLiteral("asistenciasCabecera"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(AppMetrics::space16, AppMetrics::space12, AppMetrics::space16,
                            AppMetrics::space12);
    row->setSpacing(AppMetrics::space10);
    row->addWidget(icono(QStringLiteral("event"), QColor::fromRgba(AppColors::gold), 18));
    auto *cuenta = new EstiloLabel(
        QStringLiteral("%1/%2").arg(registradas).arg(pasadas),
        [](const Palette &p) { return AppText::display(p.foreground, AppTextSize::count); });
    cuenta->setObjectName(QStringLiteral("clasesRegistradas"));
    row->addWidget(cuenta);
    row->addWidget(new EstiloLabel(QStringLiteral("CLASES REGISTRADAS"), [](const Palette &p) {
        return AppText::overline(p.muted, AppTextSize::overlineSmall);
    }));
    row->addStretch(1);
    auto *total = tenue(QStringLiteral("%1 estudiantes").arg(estudiantes.size()));
    total->setObjectName(QStringLiteral("totalEstudiantes"));
    row->addWidget(total);
    col->addWidget(strip);
    col->addWidget(new BvDivider);

    auto *lista = new QWidget;
    lista->setObjectName(QStringLiteral("asistenciasLista"));
    auto *cards = new QVBoxLayout(lista);
    cards->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                              kFabRoom);
    cards->setSpacing(AppMetrics::space10);
    for (const QString &f : asistencia::fechasMostradas(fechas, hoy)) {
        const auto it = registros.constFind(f);
        cards->addWidget(it == registros.constEnd() ? _tarjetaSinRegistro(f, hoy)
                                                    : _tarjetaConRegistro(f, *it, estudiantes));
    }
    cards->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("asistenciasScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(lista);
    scroll->viewport()->setAutoFillBackground(false);
    lista->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
}

QWidget *AsistenciasTab::_tarjetaSinRegistro(const QString &fecha, const QString &hoy)
{
    const bool futura = fecha > hoy;
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppMetrics::space8);
    auto *textos = new QVBoxLayout;
    textos->setSpacing(AppMetrics::space4);
    auto *linea = new QHBoxLayout;
    linea->setSpacing(AppMetrics::space8);
    auto *titulo = fuerte(fecha);
    titulo->setObjectName(QStringLiteral("fecha"));
    linea->addWidget(titulo);
    if (fecha == hoy || futura) {
        const QColor fondo = fecha == hoy ? kVerde : QColor::fromRgba(AcademiaColors::proxima);
        auto *pill = new Pill(fecha == hoy ? QStringLiteral("HOY") : QStringLiteral("PRÓXIMA"),
                              PillStyle{QColor::fromRgba(AcademiaColors::onPill), fondo, {}, {}});
        pill->setObjectName(QStringLiteral("pill"));
        linea->addWidget(pill);
    }
    linea->addStretch(1);
    textos->addLayout(linea);
    auto *estado =
        tenue(futura ? QStringLiteral("Próxima clase") : QStringLiteral("Sin registrar"));
    estado->setObjectName(QStringLiteral("estado"));
    textos->addWidget(estado);
    row->addLayout(textos, 1);
    if (!futura) {
        row->addWidget(tenue(QStringLiteral("Registrar")));
        row->addWidget(icono(QStringLiteral("edit"), AppTheme::of(this).muted, 16));
    }
    auto *card = new BvCard(inner, QMargins(14, 14, 14, 14), [this, fecha] {
        if (_onRegistrar)
            _onRegistrar(fecha);
    });
    card->setObjectName(QStringLiteral("fechaSinRegistro"));
    card->setProperty("fecha", fecha);
    return card;
}

QWidget *AsistenciasTab::_tarjetaConRegistro(const QString &fecha, const json::Object &registro,
                                             const json::Array &estudiantes)
{
    const QStringList presentes = asistencia::presentesDe(registro);
    const QSet<QString> presentesSet(presentes.begin(), presentes.end());
    QHash<QString, QString> nombres;
    QStringList faltas;
    for (const auto &e : json::objectsOf(estudiantes)) {
        const QString id = json::text(e, "id");
        const auto *v = e.if_contains("nombre");
        const QString nombre = v && !v->is_null() ? json::text(*v) : QStringLiteral("—");
        if (!nombres.contains(id))
            nombres.insert(id, nombre);
        if (!presentesSet.contains(id))
            faltas.append(nombre);
    }
    const qint64 n = static_cast<qint64>(estudiantes.size());
    const int pct = asistencia::porcentaje(presentes.size(), n);
    const QColor color = asistencia::colorPorcentaje(pct);

    auto *cabecera = new QWidget;
    cabecera->setObjectName(QStringLiteral("cabecera"));
    auto *row = new QHBoxLayout(cabecera);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(AppMetrics::space8);
    auto *textos = new QVBoxLayout;
    textos->setSpacing(AppMetrics::space4);
    auto *titulo = fuerte(fecha);
    titulo->setObjectName(QStringLiteral("fecha"));
    textos->addWidget(titulo);
    auto *sub = tenue(QStringLiteral("%1/%2 presentes · %3 faltas")
                          .arg(presentes.size())
                          .arg(n)
                          .arg(faltas.size()));
    sub->setObjectName(QStringLiteral("resumen"));
    textos->addWidget(sub);
    row->addLayout(textos, 1);
    auto *badge =
        new BvBadge(QStringLiteral("%1%").arg(pct), AppTheme::withOpacity(color, 0.15), color);
    badge->setObjectName(QStringLiteral("porcentaje"));
    row->addWidget(badge);
    row->addWidget(icono(QStringLiteral("edit"), AppTheme::of(this).muted, 16));

    auto *cuerpo = new QWidget;
    cuerpo->setObjectName(QStringLiteral("detalle"));
    auto *col = new QVBoxLayout(cuerpo);
    col->setContentsMargins(14, 0, 14, 14);
    col->setSpacing(AppMetrics::space8);
    auto *editar = new QPushButton(QStringLiteral("Editar"));
    editar->setObjectName(QStringLiteral("editar"));
    editar->setIcon(AppIcons::icon(QStringLiteral("edit"), AppTheme::of(this).foreground));
    AppTheme::setButtonVariant(editar, ButtonVariant::Text);
    connect(editar, &QPushButton::clicked, this, [this, fecha] {
        if (_onRegistrar)
            _onRegistrar(fecha);
    });
    col->addWidget(editar, 0, Qt::AlignRight);
    if (!presentes.isEmpty()) {
        QStringList textosPresentes;
        for (const QString &id : presentes)
            textosPresentes << nombres.value(id, QStringLiteral("ID ") + id);
        col->addWidget(tenue(QStringLiteral("Presentes"), 600));
        auto *wrap = insignias(textosPresentes, kVerde, 0.12);
        wrap->setObjectName(QStringLiteral("presentes"));
        col->addWidget(wrap);
    }
    if (!faltas.isEmpty()) {
        col->addWidget(tenue(QStringLiteral("Faltas"), 600));
        auto *wrap = insignias(faltas, kRojo, 0.10);
        wrap->setObjectName(QStringLiteral("faltas"));
        col->addWidget(wrap);
    }

    auto *card = new BvCard(new Desplegable(cabecera, cuerpo), QMargins());
    card->setObjectName(QStringLiteral("fechaConRegistro"));
    card->setProperty("fecha", fecha);
    return card;
}

} // namespace brivana
