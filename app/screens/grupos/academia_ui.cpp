/*
 * Provides the widgets and helpers that academy screens share. Labels and bands keep a function
 * from palette to style or colour and evaluate it again when the theme changes, so their owners
 * need not rebuild them. The paged list adds rows as its scroll bar nears the end, and `hoy` gives
 * one date that tests can fix.
 */
#include "screens/grupos/academia_ui.h"

#include "screens/grupos/asistencia_reglas.h"
#include "theme/academia_colors.h"

#include <QDate>
#include <QEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brivana::academia {

EstiloLabel::EstiloLabel(const QString &text, Estilo estilo, QWidget *parent)
    : QLabel(text, parent)
    , _estilo(std::move(estilo))
{
    setTextFormat(Qt::PlainText);
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _aplicar(); });
    _aplicar();
}

void EstiloLabel::setEstilo(Estilo estilo)
{
    _estilo = std::move(estilo);
    _aplicar();
}

void EstiloLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new parent can bring another theme; a repolish puts back the palette the label had
    // when it was polished.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange)
        _aplicar();
}

bool EstiloLabel::event(QEvent *event)
{
    // The base class goes first, because polishing may replace the font and palette that
    // `_aplicar` then puts back.
    const bool done = QLabel::event(event);
    if (event->type() == QEvent::Polish)
        _aplicar();
    return done;
}

void EstiloLabel::_aplicar()
{
    const TextStyle st = _estilo(AppTheme::of(this));
    // Through the font and the palette: a sheet of the label's own would be parsed, and
    // matched again whenever the label or a parent moves.
    const QFont f = st.font();
    // Equal is not enough: a font merely inherited would change with the parent, so it is also set
    // when the label has none of its own. The palette's resolve mask below serves the same end.
    // Skipping needless sets avoids extra change events.
    if (font() != f || !testAttribute(Qt::WA_SetFont))
        setFont(f);
    if (palette().color(QPalette::WindowText) != st.color ||
        !(palette().resolveMask() & (QPalette::ResolveMask(1) << QPalette::WindowText))) {
        QPalette pal = palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::WindowText, st.color);
        setPalette(pal);
    }
}

Banda::Banda(Color color, QWidget *parent)
    : QWidget(parent)
    , _color(std::move(color))
{
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { update(); });
}

void Banda::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), _color(AppTheme::of(this)));
}

// `col` must already end in its stretch, since rows go in before the last item. The first page is
// built at once.
ListaPorPaginas::ListaPorPaginas(QScrollArea *scroll, QVBoxLayout *col, qsizetype total,
                                 qsizetype pagina, std::function<QWidget *(qsizetype)> crear,
                                 QObject *parent)
    : QObject(parent)
    , _scroll(scroll)
    , _col(col)
    , _total(total)
    , _pagina(pagina)
    , _crear(std::move(crear))
{
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { _masSiHaceFalta(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { _masSiHaceFalta(); });
    _agregar();
}

void ListaPorPaginas::_agregar()
{
    // With 50 rows in pages of 20, the calls stop at 20, 40 and 50.
    const qsizetype hasta = std::min(_total, _hechas + _pagina);
    for (; _hechas < hasta; ++_hechas)
        _col->insertWidget(_col->count() - 1, _crear(_hechas));
}

void ListaPorPaginas::_masSiHaceFalta()
{
    if (_pendiente || _hechas >= _total)
        return;
    const QScrollBar *bar = _scroll->verticalScrollBar();
    // With a viewport of 700, 1500 pixels left below is enough (limit 1400) but 1300 asks for a
    // page. The new rows change the range, which checks again.
    if (bar->maximum() - bar->value() >= 2 * _scroll->viewport()->height())
        return;
    // After the scroll or layout that asked: a page is not built inside a layout pass.
    _pendiente = true;
    // `_pendiente` joins the signals that arrive before the timer fires into one page.
    QTimer::singleShot(0, this, [this] {
        _pendiente = false;
        _agregar();
    });
}

QColor banda(const Palette &p, const QColor &claro)
{
    return p.isDark() ? QColor::fromRgba(AcademiaColors::bandaOscura) : claro;
}

QWidget *progreso(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("progreso"));
    auto *l = new QVBoxLayout(page);
    auto *bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    l->addWidget(bar, 0, Qt::AlignCenter);
    return page;
}

namespace {
QString &hoyFijo()
{
    static QString fecha;
    return fecha;
}
} // namespace

QString hoy()
{
    // An empty fixed date means the real clock, so passing an empty string undoes the fixing.
    return hoyFijo().isEmpty() ? asistencia::textoFecha(QDate::currentDate()) : hoyFijo();
}

void fijarHoyParaPruebas(const QString &fecha)
{
    hoyFijo() = fecha;
}

} // namespace brivana::academia
