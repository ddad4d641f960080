/*
 * Builds the portal's home section in one of three forms: the student's home, the model's book
 * gallery or a welcome page. setDatos picks the form from the two role flags, builds a complete
 * new widget tree and swaps it for the previous one; labels and charts are not updated in place.
 * The student's home takes its figures from the functions in portal_datos and hands them to small
 * painted widgets, which keep the values they were constructed with. Both callbacks are stored by
 * the constructor and passed on to whichever form is built, so new data means calling setDatos
 * again.
 */
#include "screens/portal/portal_inicio.h"

#include "screens/portal/portal_datos.h"
#include "screens/portal/portal_galeria.h"
#include "screens/portal/portal_widgets.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/styled_text.h"
#include "ui/pull_to_refresh.h"
#include "widgets/bv_card.h"
#include "widgets/bv_section_title.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brivana::portal {

namespace {

using namespace detail;

constexpr int kAnillo = 74;
constexpr int kAnilloTrazo = 5;
constexpr int kPunto = 12;
constexpr int kPuntoHueco = 5;
constexpr int kBarraAlto = 6;

// There is no default case, so a compiler can warn when a tone is added. Rojo leaves the switch
// and shares the final return with values outside the enum.
QColor colorTono(Tono t)
{
    switch (t) {
    case Tono::Verde:
        return QColor::fromRgba(AppColors::success);
    case Tono::Oro:
        return QColor::fromRgba(AppColors::gold);
    case Tono::Rojo:
        break;
    }
    return QColor::fromRgba(AppColors::error);
}

// The palette is ignored: callers inside a style function have already picked their colour from
// it.
TextStyle inter(const Palette &, qreal size, const QColor &color, int weight = 400)
{
    return AppText::inter(size, color, weight);
}

// A vertical list in a scroll area with the given inner margin.
QScrollArea *lista(QWidget **columna, QVBoxLayout **layout, int margen)
{
    // Both output pointers are written without a test, so they must not be null. The area owns the
    // column once setWidget has run; the caller owns the area.
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // Makes the column follow the viewport's width. The horizontal bar is off, so content wider
    // than the view could not be reached with it.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *col = new QWidget;
    col->setObjectName(QStringLiteral("inicioColumna"));
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(margen, margen, margen, margen);
    v->setSpacing(0);
    area->setWidget(col);
    *columna = col;
    *layout = v;
    return area;
}

// The near-black card of the next class: a gold outline at 55 %, corners of 18.
class TarjetaClase : public QWidget {
public:
    TarjetaClase() { setObjectName(QStringLiteral("tarjetaClase")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Fixed colours instead of the palette's, so the card looks the same in the light and the
        // dark theme; the texts placed on it use fixed colours too.
        p.setBrush(QColor::fromRgba(AppColors::inkOnGold));
        p.setPen(QPen(
            AppTheme::withOpacity(QColor::fromRgba(AppColors::gold), AppOpacity::edgeChosen), 1.2));
        // The inset is half of the 1.2 pen, which keeps the outline from being cut at the widget's
        // edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 18, 18);
    }
};

// The attendance ring: a full circle as track, an arc over it for the share, and the percentage in
// the middle. The ratio is expected between 0 and 1; a larger one would make the arc run over
// itself.
class Anillo : public QWidget {
public:
    Anillo(double ratio, Tono tono)
        : _ratio(ratio)
        , _tono(tono)
    {
        setObjectName(QStringLiteral("anilloAsistencia"));
        setFixedSize(kAnillo, kAnillo);
        // The percentage is painted and not a label, so assistive tools need it as a name. Both go
        // through porcentaje and therefore agree.
        setAccessibleName(QString::number(porcentaje(ratio)) + u'%');
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(kAnilloTrazo / 2.0, kAnilloTrazo / 2.0,
                                                 -kAnilloTrazo / 2.0, -kAnilloTrazo / 2.0);
        p.setPen(QPen(pal.outline, kAnilloTrazo));
        p.drawEllipse(r);
        // At zero the arc is left out, since round caps could still leave a dot on the track.
        if (_ratio > 0) {
            QPen pen(colorTono(_tono), kAnilloTrazo);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            // Qt counts arcs in sixteenths of a degree, from three o'clock and counter-clockwise.
            // Starting at 90 * 16 puts the beginning at the top, and the minus sign makes it run
            // clockwise: a ratio of 0.75 gives -4320, which is 270 degrees.
            p.drawArc(r, 90 * 16, -int(std::round(_ratio * 360 * 16)));
        }
        const StyledText t(QString::number(porcentaje(_ratio)) + u'%',
                           AppText::display(pal.foreground, AppTextSize::statSmall), 1,
                           Qt::AlignHCenter);
        t.paint(p, QRectF(0, (height() - t.lineBox()) / 2, width(), t.lineBox()));
    }

private:
    double _ratio;
    Tono _tono;
};

// A row of dots, one per entry and left to right in list order: success colour for true, faded
// error colour for false. The list arrives already cut and reversed, so the first attendance entry
// is the rightmost dot.
class Puntos : public QWidget {
public:
    explicit Puntos(QList<bool> puntos)
        : _puntos(std::move(puntos))
    {
        setObjectName(QStringLiteral("puntosAsistencia"));
        // Each dot takes its 12 plus a gap of 5, the last one included: three dots make 51 wide,
        // with the last ending at 46. An empty list would give width 0, and the caller adds no
        // widget then.
        setFixedSize(int(_puntos.size()) * (kPunto + kPuntoHueco), kPunto);
    }
    const QList<bool> &puntos() const { return _puntos; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < _puntos.size(); ++i) {
            p.setBrush(_puntos[i]
                           ? QColor::fromRgba(AppColors::success)
                           : AppTheme::withOpacity(QColor::fromRgba(AppColors::error), 0.55));
            p.drawEllipse(QRectF(i * (kPunto + kPuntoHueco), 0, kPunto, kPunto));
        }
    }

private:
    QList<bool> _puntos;
};

// The bar of the profile card. Its height is fixed and its width comes from the layout, so the
// filled part is worked out anew at each paint.
class Barra : public QWidget {
public:
    explicit Barra(double share)
        : _share(share)
    {
        setObjectName(QStringLiteral("barraPerfil"));
        setFixedHeight(kBarraAlto);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal radius = kBarraAlto / 2.0;
        p.setBrush(pal.outline);
        p.drawRoundedRect(QRectF(rect()), radius, radius);
        p.setBrush(pal.gold);
        // A share of 7 / 11 in a bar 300 wide fills about 191. The share has to stay between 0 and
        // 1, or the fill would not match the track.
        p.drawRoundedRect(QRectF(0, 0, width() * _share, height()), radius, radius);
    }

private:
    double _share;
};

// Adding a widget to the layout makes it a child of the new row, so the row owns what it is given
// and the callers keep no duty to delete it.
QWidget *fila(std::initializer_list<QWidget *> widgets, int spacing)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget *x : widgets)
        h->addWidget(x);
    return w;
}

// The colour is fixed when the icon is made, so a theme change does not recolour it. The callers
// here pass the constant gold, which does not depend on the theme.
QWidget *iconoEn(const QString &name, const QColor &color, int size)
{
    class Icono : public QWidget {
    public:
        Icono(QIcon icon, int size)
            : _icon(std::move(icon))
        {
            setFixedSize(size, size);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            _icon.paint(&p, rect());
        }

    private:
        QIcon _icon;
    };
    return new Icono(AppIcons::icon(name, color), size);
}

} // namespace

// Creates just an empty layout, which setDatos later fills through layout(); the section shows
// nothing until that call.
InicioSection::InicioSection(Refresh onRefresh, std::function<void()> onEditarPerfil,
                             QWidget *parent)
    : QWidget(parent)
    , _onRefresh(std::move(onRefresh))
    , _onEditarPerfil(std::move(onEditarPerfil))
{
    setObjectName(QStringLiteral("inicioSection"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
}

// The student flag wins: somebody who is both student and model gets the student's home, with the
// book as a strip inside it. The full book gallery is for a model who is not a student, and the
// polaroids are used on the welcome page alone.
void InicioSection::setDatos(const json::Object &persona, const json::Object &academico,
                             const json::Array &book, const json::Array &polaroids,
                             bool esEstudiante, bool esModelo)
{
    QWidget *nuevo = nullptr;
    if (esEstudiante) {
        _vista = QStringLiteral("estudiante");
        nuevo = _inicioEstudiante(persona, academico, book, esModelo);
    } else if (esModelo) {
        _vista = QStringLiteral("book");
        // A name of blanks is trimmed to empty here, and the gallery then hides its name line.
        auto *g = new GaleriaBrutalista(QStringLiteral("MI BOOK"),
                                        QStringLiteral("Tu portafolio Brivana"),
                                        json::text(persona, "nombres").trimmed(), _onRefresh);
        g->setFotos(book, false);
        nuevo = g;
    } else {
        _vista = QStringLiteral("bienvenida");
        nuevo = _bienvenida(polaroids);
    }
    // Deletion is put off to the event loop, so a call that began in one of the old widgets, such
    // as a refresh pulled there, can return before they are destroyed.
    if (_contenido)
        _contenido->deleteLater();
    _contenido = nuevo;
    layout()->addWidget(nuevo);
}

// Builds the page from top to bottom: greeting, group title, next class, attendance, then the
// profile card and the book strip when they apply. The area returned has no parent until setDatos
// adds it to the layout.
QWidget *InicioSection::_inicioEstudiante(const json::Object &persona,
                                          const json::Object &academico, const json::Array &book,
                                          bool esModelo)
{
    QWidget *col = nullptr;
    QVBoxLayout *v = nullptr;
    QScrollArea *area = lista(&col, &v, AppMetrics::space16);
    area->setObjectName(QStringLiteral("inicioEstudiante"));
    new ui::PullToRefresh(area, _onRefresh);

    const QString nombres = json::text(persona, "nombres").trimmed();
    // The name is trimmed first, because a leading space would make the first piece empty. An
    // empty name leaves the greeting as "HOLA, ".
    const QString primero = nombres.split(u' ').value(0);
    auto *hola = new Texto(QStringLiteral("HOLA, ") + primero.toUpper(),
                           [](const Palette &) { return AppText::overline(); });
    hola->setObjectName(QStringLiteral("saludo"));
    v->addWidget(hola);
    v->addSpacing(AppMetrics::space6);

    // A group that is missing, null or not an object leaves this empty. The rest of the code then
    // works on an empty object and needs no further tests.
    json::Object grupo;
    if (const auto *g = academico.if_contains("grupo"); g && g->is_object())
        grupo = g->get_object();
    // Points into the local `grupo`, so that object must not change while the pointer is in use.
    // An absent or null name gives the title "Brivana"; an empty text still counts as a name.
    const auto *nombreGrupo = grupo.if_contains("nombre");
    const QString titulo = nombreGrupo && !nombreGrupo->is_null()
                               ? QStringLiteral("Grupo ") + json::text(*nombreGrupo)
                               : QStringLiteral("Brivana");
    auto *tituloW = new Texto(titulo, [](const Palette &p) {
        return AppText::display(p.foreground, AppTextSize::title);
    });
    tituloW->setObjectName(QStringLiteral("tituloGrupo"));
    v->addWidget(tituloW);
    v->addSpacing(AppMetrics::space16);

    // Worked out once, when the section is built.
    const QDateTime ahora = QDateTime::currentDateTime();
    // The same instant serves the search for the class and the countdown below. Reading the clock
    // twice could choose a class by one time and count down from another.
    const auto clase = proximaClase(grupo, ahora);
    auto *tarjeta = new TarjetaClase;
    auto *tv = new QVBoxLayout(tarjeta);
    tv->setContentsMargins(AppMetrics::space20, 18, AppMetrics::space20, 18);
    tv->setSpacing(0);
    tv->addWidget(fila({iconoEn(QStringLiteral("event"), QColor::fromRgba(AppColors::gold), 16),
                        new Texto(QStringLiteral("PRÓXIMA CLASE"),
                                  [](const Palette &) { return AppText::overline(); })},
                       AppMetrics::space8));
    tv->addSpacing(AppMetrics::space10);
    auto *fecha = new Texto(etiquetaFecha(clase).toUpper(), [](const Palette &) {
        return AppText::display(QColor::fromRgba(AppColors::white), AppTextSize::title, 1.4);
    });
    fecha->setObjectName(QStringLiteral("fechaClase"));
    tv->addWidget(fecha);
    const QString cuenta = cuentaRegresiva(clase, ahora);
    auto *cuentaW = new Texto(cuenta, [](const Palette &) {
        return AppText::inter(AppTextSize::field, QColor::fromRgba(AppColors::lightGold), 600);
    });
    cuentaW->setObjectName(QStringLiteral("cuentaRegresiva"));
    // Without a countdown just the gap is dropped; the label is still added, empty, and can be
    // found by its object name.
    if (!cuenta.isEmpty())
        tv->addSpacing(AppMetrics::space6);
    tv->addWidget(cuentaW);
    v->addWidget(tarjeta);
    v->addSpacing(AppMetrics::space12);

    // Attendance.
    const ResumenAsistencia a = resumenAsistencia(academico);
    auto *asis = new QWidget;
    auto *av = new QVBoxLayout(asis);
    av->setContentsMargins(0, 0, 0, 0);
    av->setSpacing(AppMetrics::space10);
    av->addWidget(new Texto(QStringLiteral("MIS ASISTENCIAS"), [](const Palette &) {
        return AppText::overline(QColor::fromRgba(AppColors::gold), AppTextSize::overlineSmall);
    }));
    auto *datos = new QWidget;
    auto *dv = new QVBoxLayout(datos);
    dv->setContentsMargins(0, 0, 0, 0);
    dv->setSpacing(AppMetrics::space4);
    // With no entries this reads "0 de 0 clases", the ring shows 0% and the row of dots is left
    // out.
    auto *conteo = new Texto(
        QStringLiteral("%1 de %2 clases").arg(a.presentes).arg(a.total),
        [](const Palette &p) { return inter(p, AppTextSize::emphasis, p.foreground, 700); });
    conteo->setObjectName(QStringLiteral("conteoAsistencia"));
    dv->addWidget(conteo);
    // Held as a plain QWidget because the variable may be pointed at a row below. The object name
    // is set before that, so it stays on the label and not on the row around it.
    QWidget *racha = new Texto(
        a.rachaTexto, [](const Palette &p) { return inter(p, AppTextSize::note, p.muted); });
    racha->setObjectName(QStringLiteral("rachaAsistencia"));
    // From a streak of 2 on, a flame precedes the text. The old pointer is read for the list
    // before the assignment, so the label ends up inside the row that replaces it.
    if (a.racha >= 2)
        racha =
            fila({iconoEn(QStringLiteral("flame"), QColor::fromRgba(AppColors::gold), 14), racha},
                 AppMetrics::space4);
    dv->addWidget(racha);
    if (!a.puntos.isEmpty()) {
        dv->addSpacing(AppMetrics::space4);
        dv->addWidget(new Puntos(a.puntos));
    }
    auto *anilloFila = new QWidget;
    auto *ah = new QHBoxLayout(anilloFila);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->setSpacing(AppMetrics::space16);
    ah->addWidget(new Anillo(a.ratio, a.tono));
    // The ring has a fixed size, so the stretch gives the texts the remaining width.
    ah->addWidget(datos, 1);
    av->addWidget(anilloFila);
    auto *cardAsis = new BvCard(asis, QMargins(18, 18, 18, 18));
    cardAsis->setObjectName(QStringLiteral("tarjetaAsistencia"));
    v->addWidget(cardAsis);

    // Profile completeness, while anything is missing.
    const double share = completitudPerfil(persona);
    // The card disappears once the share reaches 1. With ten of the eleven keys filled the share
    // is 0.909, shown as 91%.
    if (share < 1) {
        v->addSpacing(AppMetrics::space12);
        auto *perfil = new QWidget;
        auto *pv = new QVBoxLayout(perfil);
        pv->setContentsMargins(0, 0, 0, 0);
        pv->setSpacing(AppMetrics::space10);
        auto *pct = new Texto(
            QString::number(porcentaje(share)) + u'%',
            [](const Palette &p) { return AppText::display(p.gold, AppTextSize::percent); },
            Qt::AlignRight, 1);
        pct->setObjectName(QStringLiteral("porcentajePerfil"));
        auto *cab = new QWidget;
        auto *ch = new QHBoxLayout(cab);
        ch->setContentsMargins(0, 0, 0, 0);
        ch->addWidget(new Texto(QStringLiteral("TU PERFIL"),
                                [](const Palette &) {
                                    return AppText::overline(QColor::fromRgba(AppColors::gold),
                                                             AppTextSize::overlineSmall);
                                }),
                      1, Qt::AlignVCenter);
        ch->addWidget(pct, 0, Qt::AlignVCenter);
        pv->addWidget(cab);
        pv->addWidget(new Barra(share));
        pv->addWidget(new Texto(
            QStringLiteral("Completa tus datos y medidas — tu ficha es tu carta de presentación."),
            [](const Palette &p) { return inter(p, AppTextSize::note, p.muted); }));
        // The edit callback goes to this card; the attendance card above is built without one.
        auto *cardPerfil = new BvCard(perfil, QMargins(18, 18, 18, 18), _onEditarPerfil);
        cardPerfil->setObjectName(QStringLiteral("tarjetaPerfil"));
        v->addWidget(cardPerfil);
    }

    if (esModelo && !book.empty()) {
        v->addSpacing(AppMetrics::space24);
        v->addWidget(new BvSectionTitle(QStringLiteral("Mi book")));
        v->addSpacing(AppMetrics::space10);
        // The colour is passed as a function of the palette, so it can be chosen by theme: white
        // on dark, near-black on light.
        auto *tira = tiraFotos(book, 1.5, [](const Palette &p) {
            return p.isDark() ? QColor::fromRgba(AppColors::white)
                              : QColor::fromRgba(AppColors::inkOnGold);
        });
        tira->setObjectName(QStringLiteral("tiraBook"));
        v->addWidget(tira);
    }

    v->addSpacing(AppMetrics::space32);
    v->addWidget(new Texto(
        QStringLiteral("El primer paso hacia la pasarela."),
        [](const Palette &p) { return AppText::editorial(p.muted, AppTextSize::editorialSmall); },
        Qt::AlignHCenter));
    // Takes up spare height when the content is shorter than the view, so the cards stay at the
    // top and are not spread apart.
    v->addStretch(1);
    v->addSpacing(AppMetrics::space32);
    return area;
}

// The page for an account that is neither student nor model. It has no pull to refresh, unlike the
// other two forms, so it changes when setDatos is called again.
QWidget *InicioSection::_bienvenida(const json::Array &polaroids)
{
    QWidget *col = nullptr;
    QVBoxLayout *v = nullptr;
    QScrollArea *area = lista(&col, &v, AppMetrics::space20);
    area->setObjectName(QStringLiteral("inicioBienvenida"));
    v->addSpacing(AppMetrics::space24);
    v->addWidget(new Texto(
        QStringLiteral("BIENVENIDO A"), [](const Palette &) { return AppText::overline(); },
        Qt::AlignHCenter));
    v->addSpacing(AppMetrics::space6);
    v->addWidget(new Texto(
        QStringLiteral("BRIVANA"),
        [](const Palette &p) { return AppText::display(p.foreground, AppTextSize::hero); },
        Qt::AlignHCenter));
    v->addSpacing(AppMetrics::space12);
    v->addWidget(new Texto(
        QStringLiteral("Tu cuenta está activa. El equipo Brivana está "
                       "terminando de configurar tu ficha — muy pronto verás "
                       "aquí tus clases o tu book."),
        [](const Palette &p) { return AppText::editorial(p.muted, AppTextSize::editorial); },
        Qt::AlignHCenter));
    v->addSpacing(AppMetrics::space20);
    auto *boton = new QPushButton(QStringLiteral("Mientras tanto, completa tu perfil"));
    boton->setObjectName(QStringLiteral("completarPerfil"));
    boton->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(boton, ButtonVariant::Elevated);
    // The callback is optional, and calling an empty std::function would throw; without one the
    // button stays visible and does nothing.
    connect(boton, &QPushButton::clicked, this, [this] {
        if (_onEditarPerfil)
            _onEditarPerfil();
    });
    v->addWidget(boton, 0, Qt::AlignHCenter);
    // The title and the strip are added together, so an account without polaroids does not see a
    // heading over nothing.
    if (!polaroids.empty()) {
        v->addSpacing(AppMetrics::space32);
        v->addWidget(new BvSectionTitle(QStringLiteral("Mis polaroids")));
        v->addSpacing(AppMetrics::space10);
        auto *tira = tiraFotos(polaroids, 0, {});
        tira->setObjectName(QStringLiteral("tiraPolaroids"));
        v->addWidget(tira);
    }
    v->addStretch(1);
    return area;
}

} // namespace brivana::portal
