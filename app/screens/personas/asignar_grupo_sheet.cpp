/*
 * Moves people into a group or out of one, through coroutines that show a sheet, wait for the
 * answer and post the result. Enrolling goes from GrupoPicker to a summary dialog and then to
 * _enviar; withdrawing goes from a hold button to the same _enviar with group 0. Sheets hand their
 * answer back through popRoute, and the chosen group travels as JSON text. After a wait, each flow
 * checks a QPointer before using the caller's widget again, and a cancelled step ends it with
 * false.
 */
#include "screens/personas/asignar_grupo_sheet.h"

#include "screens/personas/personas_filtro.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/session_requests.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_search_bar.h"
#include "widgets/hold_confirm_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace brivana {

namespace {

const QColor kRojo = QColor::fromRgba(AppColors::error);

using persona::nombreCompleto;

// The whole number in the text form of `id`, 0 when it does not parse.
qint64 idDe(const boost::json::object &o)
{
    // The request builders take only ids above 0, so the 0 given here leaves a person without a
    // readable id out of the request.
    return json::idOf(o).value_or(0);
}

// The label has no parent yet, so the colour is taken from the theme of `drawnIn`. Plain text
// keeps any markup in the title from being interpreted.
QLabel *titulo(const QString &text, QWidget *drawnIn)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("sheetTitle"));
    label->setTextFormat(Qt::PlainText);
    const TextStyle st =
        AppText::display(AppTheme::of(drawnIn).foreground, AppTextSize::sheetTitle);
    AppText::apply(label, st);
    return label;
}

// A group row: the icon, the name over a muted line of days, students and calendar, and a
// chevron at the end. The item's text holds both lines, split at the line break.
class GrupoRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the whole row without the base class, so hover and selection have to be drawn here.
    // save and restore keep the pen, brush and fonts from leaking into the next row.
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const Palette &pal = AppTheme::of(option.widget);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(0, 1, 0, -1);
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
            p->setPen(Qt::NoPen);
            p->setBrush(AppTheme::withOpacity(pal.foreground, AppOpacity::press));
            p->drawRoundedRect(r, 12, 12);
        }
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        AppIcons::paint(*p, QRectF(r.left() + 8, r.center().y() - 12, 24, 24), icon, pal.gold);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The first line is the name and everything after the first break is the muted line, which
        // is empty when there is no break.
        const QString title = text.section(QLatin1Char('\n'), 0, 0);
        const QString sub = text.section(QLatin1Char('\n'), 1);
        // The icon spans 8 to 32 from the left, so text starting at 48 leaves a gap of 16. The
        // chevron starts 28 from the right, so text ending at 36 leaves 8.
        const int left = r.left() + 48;
        const int right = r.right() - 36;
        QFont tf = option.font;
        tf.setPixelSize(qRound(AppTextSize::emphasis));
        tf.setWeight(QFont::DemiBold);
        QFont sf = option.font;
        sf.setPixelSize(qRound(AppTextSize::body));
        p->setFont(tf);
        p->setPen(pal.foreground);
        p->drawText(QRect(left, r.top() + 8, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(tf).elidedText(title, Qt::ElideRight, right - left));
        p->setFont(sf);
        p->setPen(pal.muted);
        p->drawText(QRect(left, r.top() + 30, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(sf).elidedText(sub, Qt::ElideRight, right - left));
        AppIcons::paint(*p, QRectF(r.right() - 28, r.center().y() - 10, 20, 20),
                        AppIcons::icon(QStringLiteral("chevron_right"), pal.muted), pal.muted);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The width is left to the list view, which stretches rows to its viewport. The height of
        // 60 loses one pixel above and below in paint and must hold the name, from 8 to 30, and
        // the second line, from 30 to 48.
        return {0, 60};
    }
};

// The active groups to choose from; closes with the chosen group serialised as JSON.
class GrupoPicker : public QWidget {
public:
    explicit GrupoPicker(int cantidad, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("grupoPicker"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(20, 16, 20, 16);
        col->setSpacing(12);

        auto *top = new QHBoxLayout;
        top->addWidget(titulo(cantidad == 1
                                  ? QStringLiteral("Asignar a grupo")
                                  : QStringLiteral("Asignar %1 personas a grupo").arg(cantidad),
                              this),
                       1);
        auto *close = new QToolButton;
        close->setObjectName(QStringLiteral("closeButton"));
        close->setIcon(AppIcons::icon(QStringLiteral("close"), AppTheme::of(this).muted));
        AppTheme::setButtonVariant(close, ButtonVariant::Icon);
        // Closes without a group; mostrarAsignarGrupo ends the flow when the answer is not valid.
        connect(close, &QToolButton::clicked, this,
                [this] { ui::Navigator::of(this)->popRoute(this); });
        top->addWidget(close);
        col->addLayout(top);

        _search = new BvSearchBar(QStringLiteral("Buscar grupo…"));
        _search->setObjectName(QStringLiteral("grupoSearch"));
        connect(_search, &BvSearchBar::changed, this, [this](const QString &t) {
            // The text is stored even while the groups are loading, so a search typed early is
            // applied once _cargar fills the list.
            _busqueda = t;
            _rebuild();
        });
        col->addWidget(_search);

        // _rebuild picks pages by number, so the order in which they are added matters: 0
        // progress, 1 empty, 2 list.
        _stack = new QStackedWidget;
        auto *progress = new QProgressBar;
        // An empty range turns the bar into a busy indicator with no percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(160);
        auto *progressPage = new QWidget;
        auto *pl = new QVBoxLayout(progressPage);
        pl->addWidget(progress, 0, Qt::AlignCenter);
        _stack->addWidget(progressPage);

        _empty = new QLabel(QStringLiteral("Sin grupos activos"));
        _empty->setObjectName(QStringLiteral("sinGrupos"));
        _empty->setAlignment(Qt::AlignCenter);
        _stack->addWidget(_empty);

        _list = new QListWidget;
        _list->setObjectName(QStringLiteral("grupoList"));
        _list->setFrameShape(QFrame::NoFrame);
        _list->setIconSize(QSize(24, 24));
        _list->setSpacing(2);
        _list->setMouseTracking(true);
        _list->setCursor(Qt::PointingHandCursor);
        // The view does not take ownership of a delegate, so the list is also given as its parent.
        _list->setItemDelegate(new GrupoRowDelegate(_list));
        connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            // The row on screen is not the position in _grupos once a search hides groups. If only
            // the third group matches, it sits in row 0 but carries 2.
            const int i = item->data(Qt::UserRole).toInt();
            if (_grupos && i >= 0 && i < _grupos->size())
                ui::Navigator::of(this)->popRoute(
                    this, QString::fromUtf8(json::serialize(_grupos->at(i))));
        });
        _stack->addWidget(_list);
        col->addWidget(_stack, 1);

        // Waits one turn of the event loop, as the picker is not yet in its sheet while the
        // constructor runs. The timer is dropped if the editor is destroyed first.
        QTimer::singleShot(0, _search->lineEdit(), qOverload<>(&QWidget::setFocus));
        // Not awaited: the constructor returns at the first wait and page 0 shows until the reply.
        // It comes last because _rebuild needs the stack and the list.
        _cargar();
    }

    QSize sizeHint() const override
    {
        // 85 percent of the navigator's height, the same share mostrarAsignarGrupo passes to the
        // sheet: a host 800 high gives 680. Without a host it falls back to 600.
        const QWidget *host = ui::Navigator::of(this);
        return {480, host ? int(host->height() * 0.85) : 600};
    }

private:
    QCoro::Task<void> _cargar()
    {
        // The user can close the sheet while the request runs, so the members are written only if
        // the picker still exists.
        QPointer self(this);
        const auto reply =
            co_await AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php"));
        if (!self)
            co_return;
        // Stays empty when the reply holds no list, so loading still ends and the empty page
        // appears. Groups whose `graduado` is true or 1 are left out.
        QList<boost::json::object> result;
        if (const auto grupos = okList(reply, "grupos"))
            for (const auto &g : json::objectsOf(*grupos))
                if (!json::isTrueOr1(g, "graduado"))
                    result.append(g);
        _grupos = result;
        _rebuild();
    }

    // Runs after the load and at each change of the search, and makes the items anew from _grupos.
    void _rebuild()
    {
        if (!_grupos) {
            _stack->setCurrentIndex(0);
            return;
        }
        // The search and the names go through the same norm, so they are compared in one form.
        // Only the name is searched, not the days or the calendar.
        const QString q = PersonasFiltro::norm(_busqueda);
        const Palette &pal = AppTheme::of(this);
        const QIcon icon = AppIcons::icon(QStringLiteral("groups"), pal.gold);
        _list->clear();
        for (int i = 0; i < _grupos->size(); ++i) {
            const auto &g = _grupos->at(i);
            if (!q.isEmpty() && !PersonasFiltro::norm(json::text(g, "nombre")).contains(q))
                continue;
            // Missing or null counts as 0.
            QString total = json::text(g, "total_estudiantes");
            if (total.isEmpty())
                total = QStringLiteral("0");
            // The break after the name is where GrupoRowDelegate splits the text. A group might
            // read "Inicial", then "Lunes · 12 estudiantes · cal. A" below it.
            auto *item = new QListWidgetItem(
                icon, json::text(g, "nombre") + QLatin1Char('\n') + json::text(g, "dias_semana") +
                          QStringLiteral(" · ") + total + QStringLiteral(" estudiantes · cal. ") +
                          json::text(g, "calendario"));
            item->setData(Qt::UserRole, i);
            _list->addItem(item);
        }
        // The empty page also serves a search that matches no group.
        _stack->setCurrentIndex(_list->count() == 0 ? 1 : 2);
    }

    BvSearchBar *_search = nullptr;
    QStackedWidget *_stack = nullptr;
    QLabel *_empty = nullptr;
    QListWidget *_list = nullptr;
    // No value means still loading, while an empty list means loaded with nothing to offer.
    // _rebuild relies on the difference.
    std::optional<QList<boost::json::object>> _grupos;
    QString _busqueda;
};

// A tall, scrolling dialog of the people a request left out.
QWidget *sinProcesarBody(const boost::json::array &errores, const QList<PersonaRecord> &personas)
{
    QStringList lineas;
    for (const auto &e : errores) {
        // An entry that is not an object is read as an empty one and still gets a line, so the
        // lines agree with the count in the title.
        const boost::json::object entry = e.is_object() ? e.get_object() : boost::json::object();
        const QString pid = json::text(entry, "persona_id");
        // The id stands in for the name when nobody in `personas` matches it.
        QString nombre = pid;
        for (const auto &p : personas) {
            if (json::text(p, "id") == pid) {
                nombre = nombreCompleto(p);
                break;
            }
        }
        lineas << QStringLiteral("• ") + nombre + QStringLiteral(": ") + json::text(entry, "error");
    }
    auto *body =
        new ui::DialogBody(QStringLiteral("%1 sin procesar").arg(errores.size()), QString());
    auto *texto = new QLabel(lineas.join(QLatin1Char('\n')));
    texto->setObjectName(QStringLiteral("sinProcesarLineas"));
    texto->setTextFormat(Qt::PlainText);
    texto->setWordWrap(true);
    texto->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AppText::setRole(texto, TextRole::DialogContent);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sinProcesarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The label takes the width of the scroll area, so long lines wrap and the content grows only
    // downwards.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(texto);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on, so it has to be switched off after that call
    // for the dialog's background to show through.
    texto->setAutoFillBackground(false);
    body->addContent(scroll, 1);
    body->setObjectName(QStringLiteral("sinProcesarDialog"));
    body->addAction(QStringLiteral("Cerrar"), true);
    return body;
}

QCoro::Task<bool> _enviar(QWidget *context, QList<PersonaRecord> personas, qint64 grupoId,
                          QString prefijo)
{
    // The lists are taken by value and live in the coroutine; only the widget can vanish during a
    // wait, hence the guard.
    QPointer<QWidget> ctx(context);
    // Used only for the count in the final message. It applies the same rule as personaIdsJson,
    // which writes the ids really sent, so the two must stay in step.
    QList<qint64> ids;
    for (const auto &p : personas)
        if (idDe(p) > 0)
            ids.append(idDe(p));
    const Fields fields{{QStringLiteral("persona_ids"), asignar_grupo::personaIdsJson(personas)},
                        {QStringLiteral("grupo_id"), QString::number(grupoId)}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/asignar_grupo.php"), fields);
    // The request has already gone out here, so this false says the caller is gone and not that
    // the server refused.
    if (!ctx)
        co_return false;
    if (!json::isTrue(r, "ok")) {
        ui::showSnackBar(ctx, json::errorText(r, QStringLiteral("Error al asignar")),
                         ui::SnackOptions{kRojo});
        co_return false;
    }
    // Without `asignados` (or with null), the number of ids sent.
    QString asignados = json::text(r, "asignados");
    if (asignados.isEmpty())
        asignados = QString::number(ids.size());
    ui::showSnackBar(ctx, prefijo + QStringLiteral(": ") + asignados);
    // An accepted request can still list people it left out. They are shown in a dialog, and the
    // answer waits until it closes.
    const auto *errores = r.if_contains("errores");
    if (errores && errores->is_array() && !errores->get_array().empty()) {
        co_await ui::showDialog(ctx, sinProcesarBody(errores->get_array(), personas));
    }
    // True also when some people were left out: the server accepted the request as a whole.
    co_return true;
}

} // namespace

namespace asignar_grupo {

// People without an id above 0 are skipped, and when none is left the result is "[]".
QString personaIdsJson(const QList<PersonaRecord> &personas)
{
    QStringList ids;
    for (const auto &p : personas)
        if (idDe(p) > 0)
            ids << QString::number(idDe(p));
    return QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString resumenMatricula(const QList<PersonaRecord> &personas, const boost::json::object &grupo)
{
    // With group 7 chosen, one person in 7, one in 4 and one in none give mismo 1 and otro 1, so
    // both extra sentences appear.
    const qint64 gid = idDe(grupo);
    int mismo = 0;
    int otro = 0;
    for (const auto &p : personas) {
        const auto g = PersonasFiltro::grupoId(p);
        // People without a group count only towards the total, as nothing special happens to them.
        if (!g)
            continue;
        if (*g == gid)
            ++mismo;
        else
            ++otro;
    }
    const QString nombreGrupo = json::text(grupo, "nombre");
    // The group's name is joined on after arg has run, so a percent sign followed by a digit in it
    // is not taken for a placeholder.
    QString s = personas.size() == 1
                    ? QStringLiteral("Vas a matricular a ") + nombreCompleto(personas.first()) +
                          QStringLiteral(" en ") + nombreGrupo + QLatin1Char('.')
                    : QStringLiteral("Vas a matricular %1 personas en ").arg(personas.size()) +
                          nombreGrupo + QLatin1Char('.');
    // The first arg fills %1 with the number; the second call fills %2 and %3 with verbs that
    // agree with it.
    if (otro > 0)
        s += QStringLiteral(" %1 %2 en otro grupo y se %3 con su historial (pagos, asistencias, "
                            "notas).")
                 .arg(otro)
                 .arg(otro == 1 ? QStringLiteral("está") : QStringLiteral("están"),
                      otro == 1 ? QStringLiteral("moverá") : QStringLiteral("moverán"));
    if (mismo > 0)
        s += QStringLiteral(" %1 ya %2 en este grupo.")
                 .arg(mismo)
                 .arg(mismo == 1 ? QStringLiteral("está") : QStringLiteral("están"));
    return s;
}

} // namespace asignar_grupo

QCoro::Task<bool> mostrarAsignarGrupo(QWidget *context, QList<PersonaRecord> personas)
{
    // Nobody to enrol: ends before any sheet is shown.
    if (personas.isEmpty())
        co_return false;
    QPointer<QWidget> ctx(context);
    auto *picker = new GrupoPicker(int(personas.size()));
    const QVariant elegido = co_await ui::showBottomSheet(context, picker, true, 0.85);
    if (!ctx || !elegido.isValid())
        co_return false;
    // The picker answered with the group serialised as text, so it is parsed back into an object
    // here.
    const auto grupo = json::parseObject(elegido.toString().toUtf8());
    if (!grupo)
        co_return false;

    auto *body = new ui::DialogBody(QStringLiteral("Confirmar matrícula"),
                                    asignar_grupo::resumenMatricula(personas, *grupo));
    body->setObjectName(QStringLiteral("confirmarMatricula"));
    body->addAction(QStringLiteral("Cancelar"), false);
    AppTheme::setButtonVariant(body->addAction(QStringLiteral("Matricular"), true),
                               ButtonVariant::Filled);
    const QVariant confirmado = co_await ui::showDialog(ctx, body);
    // Closing the dialog without a choice counts as "Cancelar", since an invalid answer converts
    // to false.
    if (!ctx || !confirmado.toBool())
        co_return false;
    co_return co_await _enviar(ctx, personas, idDe(*grupo),
                               QStringLiteral("Matriculadas en ") + json::text(*grupo, "nombre"));
}

QCoro::Task<bool> mostrarRetirarGrupo(QWidget *context, QList<PersonaRecord> personas)
{
    QPointer<QWidget> ctx(context);
    // Only people who have a group go on to the text and the request; the others drop out without
    // a message unless nobody is left.
    QList<PersonaRecord> conGrupo;
    for (const auto &p : personas)
        if (PersonasFiltro::grupoId(p))
            conGrupo.append(p);
    if (conGrupo.isEmpty()) {
        ui::showSnackBar(context, QStringLiteral("Ninguna de las seleccionadas tiene grupo"));
        co_return false;
    }

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("retirarSheet"));
    auto *col = new QVBoxLayout(sheet);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(14);
    col->addWidget(titulo(QStringLiteral("Retirar del grupo"), context));
    // One person is named together with the group they leave; several are only counted, as their
    // groups may differ.
    auto *texto = new QLabel(
        conGrupo.size() == 1
            ? nombreCompleto(conGrupo.first()) + QStringLiteral(" saldrá de ") +
                  json::text(conGrupo.first(), "grupo_nombre") +
                  QStringLiteral(". Su historial se conserva y podrás volver a matricularla.")
            : QStringLiteral("%1 personas saldrán de su grupo actual. Su historial se conserva.")
                  .arg(conGrupo.size()));
    texto->setObjectName(QStringLiteral("retirarTexto"));
    texto->setTextFormat(Qt::PlainText);
    texto->setWordWrap(true);
    col->addWidget(texto);
    QWidget *sheetPtr = sheet;
    // Only a completed hold of 1400 ms closes the sheet with true, so a stray tap does not
    // withdraw anyone.
    auto *hold = new HoldConfirmButton(
        QStringLiteral("Mantén para retirar"), QStringLiteral("Mantén presionado…"),
        AppIcons::icon(QStringLiteral("person_remove"), kRojo),
        [sheetPtr] { ui::Navigator::of(sheetPtr)->popRoute(sheetPtr, true); },
        std::chrono::milliseconds(1400), kRojo);
    hold->setObjectName(QStringLiteral("retirarHold"));
    col->addWidget(hold);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    AppTheme::setButtonVariant(cancel, ButtonVariant::Outlined);
    QObject::connect(cancel, &QPushButton::clicked, sheet,
                     [sheetPtr] { ui::Navigator::of(sheetPtr)->popRoute(sheetPtr, false); });
    col->addWidget(cancel);

    const QVariant r = co_await ui::showBottomSheet(context, sheet);
    // Dismissing the sheet without an answer gives false, the same as the cancel button.
    if (!ctx || !r.toBool())
        co_return false;
    // Group 0 stands for no group, and only the filtered list is sent.
    co_return co_await _enviar(ctx, conGrupo, 0, QStringLiteral("Retiradas del grupo"));
}

} // namespace brivana
