/*
 * Builds a scrolling list of a group's students from the detail reply, with the group's
 * information, a counted title and a hint above the cards. The constructor turns the `estudiantes`
 * array into a record list, hands it to the model, and lets a delegate paint each row instead of
 * creating widgets for it. The grid reports a tap either on the card or on the painted school
 * button. Both end in `abrirFila` or `abrirFicha`, which read the record back by row number and
 * emit a signal; opening the next screen is left to whoever listens. Painting, tooltip and tap
 * area all take the button's place from the same `fichaRect`, so they agree.
 */
#include "screens/grupos/estudiantes_tab.h"

#include "screens/grupos/grid_cabecera.h"
#include "screens/grupos/grupos_reglas.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_section_title.h"
#include "widgets/card_paint.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>

namespace brivana {

namespace {

constexpr int kMargin = AppMetrics::space16;
constexpr int kRowHeight = 58;
constexpr int kRowGap = AppMetrics::space8;
constexpr int kEndSpace = 40;
constexpr int kAvatar = 34;
constexpr qreal kRing = 1.5;
constexpr int kLabelColumn = 110;
constexpr int kButton = 32;
constexpr int kIcon = 20;

// A plain-text label in the style `style` gives for the theme in force, kept on a theme change.
QLabel *texto(const QString &t, std::function<TextStyle(const Palette &)> style)
{
    // The label is the context object of the theme connection, so the connection ends with the
    // label and `apply` never runs on a deleted one. `style` is captured by value because it is
    // called again at each theme change, long after this function has returned.
    auto *l = new QLabel(t);
    l->setTextFormat(Qt::PlainText);
    const auto apply = [l, style] {
        const TextStyle st = style(AppTheme::of(l));
        l->setFont(st.font());
        // The style sheet's own text colour would win over a palette.
        l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(st.color)));
    };
    apply();
    QObject::connect(&AppTheme::notifier(), &ThemeNotifier::changed, l, apply);
    return l;
}

// A label and its value; nothing of any size when the value is empty.
QWidget *infoRow(const QString &label, const QString &value)
{
    // An empty value still yields a widget, fixed at zero size, so the caller can name it and add
    // it to the layout without a null check.
    auto *row = new QWidget;
    if (value.isEmpty()) {
        row->setFixedSize(0, 0);
        return row;
    }
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, AppMetrics::space8, 0, AppMetrics::space8);
    l->setSpacing(AppMetrics::space8);
    QLabel *name = texto(label.toUpper(), [](const Palette &p) {
        return AppText::overline(p.gold, AppTextSize::overlineSmall);
    });
    name->setFixedWidth(kLabelColumn);
    l->addWidget(name);
    QLabel *v = texto(
        value, [](const Palette &p) { return AppText::inter(AppTextSize::item, p.foreground); });
    // The name column is fixed and the value takes the remaining width, so a long value wraps
    // inside its own column and the values of all rows start at the same x.
    v->setWordWrap(true);
    l->addWidget(v, 1);
    return row;
}

class EstudianteDelegate : public QAbstractItemDelegate {
public:
    explicit EstudianteDelegate(ui::CardGridView *view)
        : QAbstractItemDelegate(view)
        , _view(view)
    {}

    // Counts back from the right edge: margin, chevron, gap, button. `QRect::right()` is left +
    // width - 1, hence the + 1. With gaps of 12 and 8, a cell at x 16 that is 300 wide has right()
    // 315, so the button starts at 315 - 12 - 28 - 32 + 1 = 244 and covers 244 to 275. The chevron
    // then starts 8 further on, at 284. A change here moves the painted icon, the tooltip and the
    // tap area together.
    static QRect fichaRect(const QRect &cell)
    {
        const int chevron = kIcon + AppMetrics::space8;
        return QRect(cell.right() - AppMetrics::space12 - chevron - kButton + 1,
                     cell.center().y() - kButton / 2 + 1, kButton, kButton);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The records are reached through `RecordListModel`, so an index from another kind of
        // model paints nothing.
        const auto *m = qobject_cast<const ui::RecordListModel *>(index.model());
        if (!m)
            return;
        const Palette &pal = AppTheme::of(_view);
        const json::Object &e = m->record(index.row());
        const QRect cell = option.rect;
        paintCardFrame(*p, cell, _view->hoverProgress(index.row()), false, pal);
        if (option.state & QStyle::State_HasFocus)
            paintFocusRing(*p, cell, pal);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF avatar(cell.left() + AppMetrics::space12,
                            cell.center().y() - kAvatar / 2.0 + 0.5, kAvatar, kAvatar);
        p->setPen(Qt::NoPen);
        p->setBrush(pal.isDark() ? pal.outline : pal.divider);
        p->drawEllipse(avatar);
        // The avatar has three states. A loaded photo is drawn over the disc; a photo still
        // awaited leaves the plain disc; no photo, or one that failed to load, shows the row's
        // number counted from 1.
        const bool conFoto = !json::text(e, "persona_foto").isEmpty();
        const QVariant pix = index.data(ui::RecordListModel::ThumbRole);
        const bool fallo = index.data(ui::RecordListModel::ThumbFailedRole).toBool();
        if (conFoto && pix.isValid()) {
            QPainterPath clip;
            clip.addEllipse(avatar);
            p->save();
            p->setClipPath(clip);
            // The picture is scaled until it covers the circle and is then centred, with the clip
            // cutting the excess. A 200 x 100 photo becomes 68 x 34 for the 34-pixel avatar and
            // loses 17 pixels on each side. The inner save and restore keep the clip from reaching
            // the ring, icons and name painted afterwards.
            const QPixmap px = pix.value<QPixmap>();
            // Cropped to cover the circle.
            const QSizeF s =
                px.size().scaled(avatar.size().toSize(), Qt::KeepAspectRatioByExpanding);
            p->drawPixmap(QRectF(avatar.center().x() - s.width() / 2,
                                 avatar.center().y() - s.height() / 2, s.width(), s.height()),
                          px, QRectF());
            p->restore();
        } else if (!conFoto || fallo) {
            QFont nf = AppText::inter(AppTextSize::meta).font();
            p->setFont(nf);
            p->setPen(pal.muted);
            p->drawText(avatar, Qt::AlignCenter, QString::number(index.row() + 1));
        }
        // The ring depends on the record naming a photo, not on the photo having arrived, so it
        // does not appear late. A pen is centred on its path, so the ellipse is drawn half a pen
        // width inward (0.75 of 1.5) and the stroke's outer edge meets the avatar's edge.
        if (conFoto) {
            p->setPen(QPen(AppTheme::withOpacity(pal.gold, AppOpacity::ring), kRing));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(avatar.adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2));
        }

        const QRect ficha = fichaRect(cell);
        AppIcons::paint(*p,
                        QRectF(ficha.center().x() - kIcon / 2.0 + 0.5,
                               ficha.center().y() - kIcon / 2.0 + 0.5, kIcon, kIcon),
                        AppIcons::icon(QStringLiteral("school"), pal.gold), pal.gold);
        AppIcons::paint(*p,
                        QRectF(cell.right() - AppMetrics::space12 - kIcon + 1,
                               cell.center().y() - kIcon / 2.0 + 0.5, kIcon, kIcon),
                        AppIcons::icon(QStringLiteral("chevron_right"), pal.muted), pal.muted);

        const int left = int(avatar.right()) + AppMetrics::space12;
        // The name gets what is left between the avatar and the school button. In a very narrow
        // cell the difference would be negative, so it stops at 0.
        const int width = std::max(0, ficha.left() - AppMetrics::space8 - left);
        const QFont nf = AppText::inter(AppTextSize::item, {}, 500).font();
        p->setFont(nf);
        p->setPen(pal.foreground);
        // The dash stands for a missing `nombre` key. A key that is present is shown as
        // `json::text` reads it, even when that is empty. `_nombre` follows the same rule, so the
        // name passed on by a tap matches the one painted.
        QString nombre = json::text(e, "nombre");
        if (!e.contains("nombre"))
            nombre = QStringLiteral("—");
        p->drawText(QRect(left, cell.top(), width, cell.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nf).elidedText(nombre, Qt::ElideRight, width));
        p->restore();
    }

    // The cards share one size, so the first cell's width serves for whichever index is asked
    // about.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {_view->cellRect(0).width(), _view->rowHeight()};
    }

    // The school button is paint, not a widget, so it cannot carry a tooltip of its own and the
    // pointer is tested against its rectangle. Elsewhere on the card any tooltip still showing is
    // hidden. Returning true marks the event as handled.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QAbstractItemDelegate::helpEvent(event, view, option, index);
        if (fichaRect(option.rect).contains(event->pos()))
            QToolTip::showText(event->globalPos(), QStringLiteral("Ficha académica"),
                               view->viewport());
        else
            QToolTip::hideText();
        return true;
    }

private:
    ui::CardGridView *_view;
};

} // namespace

json::Object EstudiantesTab::grupoDe(const json::Object &data, const json::Object &grupo)
{
    // A `grupo` that is missing, null or not an object falls back to the map the detail was opened
    // with, which also covers an empty reply.
    const auto *g = data.if_contains("grupo");
    return g && g->is_object() ? g->get_object() : grupo;
}

EstudiantesTab::EstudiantesTab(const json::Object &data, const json::Object &grupo, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("estudiantesTab"));
    const json::Object g = grupoDe(data, grupo);
    // The students are held once, as text, by the grid's model (no copy of the records).
    const auto *ev = data.if_contains("estudiantes");
    // The array is wrapped as {"data":[...]} because the list is read from a document under a
    // named key. If `estudiantes` is missing or is not an array, "[]" takes its place and the list
    // is empty.
    RecordList::Ptr estudiantes = RecordList::fromDocument(
        "{\"data\":" + (ev && ev->is_array() ? json::serialize(*ev) : QByteArray("[]")) + '}',
        "data");
    // The pointer is read without further checks below (title count, empty state, rows), so a
    // failed read is replaced by an empty list.
    if (!estudiantes)
        estudiantes = RecordList::fromRecords({});
    // Kept because `abrirFicha` needs the group long after `g` is gone; it is 0 when the group has
    // no readable id.
    _grupoFichaId = json::idOf(g).value_or(0);
    const Palette &pal = AppTheme::of(this);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("estudiantesHeader"));
    auto *col = new QVBoxLayout(header);
    col->setContentsMargins(kMargin, kMargin, kMargin, 0);
    col->setSpacing(AppMetrics::space12);
    auto *info = new QWidget;
    auto *rows = new QVBoxLayout(info);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const std::pair<const char *, const char *> campos[] = {{"Calendario", "calendario"},
                                                            {"Semestre", "semestre"},
                                                            {"Días", "dias_semana"},
                                                            {"Inicio", "fecha_inicio"}};
    // The labels hold accented text and are read as UTF-8, while the keys are plain ASCII. Each
    // key also names its row, for example `info_semestre`.
    for (std::size_t i = 0; i < std::size(campos); ++i) {
        if (i > 0)
            rows->addWidget(new BvDivider);
        QWidget *row = infoRow(QString::fromUtf8(campos[i].first), json::text(g, campos[i].second));
        row->setObjectName(QStringLiteral("info_") + QString::fromLatin1(campos[i].second));
        rows->addWidget(row);
    }
    auto *card = new BvCard(info, QMargins(AppMetrics::space16, AppMetrics::space8,
                                           AppMetrics::space16, AppMetrics::space8));
    card->setObjectName(QStringLiteral("infoCard"));
    col->addWidget(card);
    auto *titulo = new BvSectionTitle(QStringLiteral("Estudiantes (%1)").arg(estudiantes->size()));
    titulo->setObjectName(QStringLiteral("estudiantesTitulo"));
    col->addWidget(titulo);
    auto *hint = new QWidget;
    auto *hl = new QHBoxLayout(hint);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(AppMetrics::space6);
    auto *icon = new QLabel;
    const auto iconoInfo = [icon] {
        icon->setPixmap(AppIcons::icon(QStringLiteral("info"), AppTheme::of(icon).muted)
                            .pixmap(qRound(AppTextSize::meta) + 2));
    };
    iconoInfo();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, icon, iconoInfo);
    hl->addWidget(icon);
    QLabel *hintText =
        texto(QStringLiteral("Matricula o retira estudiantes desde Personas → Asignar a grupo"),
              [](const Palette &p) { return AppText::inter(AppTextSize::meta, p.muted); });
    hintText->setWordWrap(true);
    hl->addWidget(hintText, 1);
    col->addWidget(hint);
    // The empty state is part of the header, so the information card and the hint stay visible
    // above it in a group without students.
    if (estudiantes->isEmpty()) {
        auto *vacio = new BvEmptyState(
            AppIcons::icon(QStringLiteral("person"), pal.gold),
            QStringLiteral("Sin estudiantes\nMatricúlalos desde Personas → Asignar a grupo"));
        vacio->setObjectName(QStringLiteral("emptyState"));
        col->addWidget(vacio);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _grid = new ui::CardGridView;
    _grid->setObjectName(QStringLiteral("estudiantesGrid"));
    _grid->setRowHeight(kRowHeight);
    _grid->setGap(kRowGap);
    // One column at any width, which makes the grid behave as a list.
    _grid->setColumnRule([](int) { return 1; });
    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &e) { return json::text(e, "nombre"); };
    readers.photo = [](const json::Object &e) { return QUrl(json::text(e, "persona_foto")); };
    // The photos live behind the staff session; the loader sends it to the server only.
    readers.headers = [] { return AuthService::instance().sessionHeaders(); };
    _model = new ui::RecordListModel(readers, kAvatar, this);
    // Row i shows record i: the list of rows is 0, 1, 2 and so on, with no filter or reordering.
    // For three students it is {0, 1, 2}.
    QList<qsizetype> filas;
    filas.reserve(estudiantes->size());
    for (qsizetype i = 0; i < estudiantes->size(); ++i)
        filas.append(i);
    _model->setList(estudiantes, filas);
    _grid->setItemDelegate(new EstudianteDelegate(_grid));
    _grid->setModel(_model);
    // This rectangle separates the two signals connected below: a hit on it asks for the academic
    // record, a tap elsewhere on the card opens the row.
    _grid->setMenuHit(
        [](const QModelIndex &, const QRect &cell) { return EstudianteDelegate::fichaRect(cell); });
    connect(_grid, &ui::CardGridView::tapped, this,
            [this](const QModelIndex &i) { abrirFila(i.row()); });
    connect(_grid, &ui::CardGridView::menuRequested, this,
            [this](const QModelIndex &i, const QPoint &) { abrirFicha(i.row()); });
    layout->addWidget(_grid);
    // The pointer is not kept because the helper makes itself a child of the grid and is deleted
    // with it. It also moves `header` into the grid's viewport, which gives the header an owner.
    new GridCabecera(_grid, header, kMargin, AppMetrics::space12, kEndSpace);
}

QRect EstudiantesTab::fichaRect(int row) const
{
    return EstudianteDelegate::fichaRect(_grid->cellRect(row));
}

QString EstudiantesTab::_nombre(int row) const
{
    const json::Object &e = _model->record(row);
    return e.contains("nombre") ? json::text(e, "nombre") : QStringLiteral("—");
}

// The person comes first, the academic record second. A student with id 7, `persona_id` 31 and
// nombre "Ana" emits a person with id 31 and nombres "Ana". Without a whole `persona_id` the same
// row emits `fichaPedida` with student 7 and the group's id.
void EstudiantesTab::abrirFila(int row)
{
    const json::Object &e = _model->record(row);
    if (const auto personaId = json::wholeNumber(e, "persona_id")) {
        json::Object persona;
        persona["id"] = *personaId;
        persona["nombres"] = json::toJson(_nombre(row));
        emit personaPedida(persona);
        return;
    }
    abrirFicha(row);
}

// The id sent is the student record's own, not the person's; it is 0 when the record has none.
void EstudiantesTab::abrirFicha(int row)
{
    const json::Object &e = _model->record(row);
    emit fichaPedida(json::idOf(e).value_or(0), _grupoFichaId, _nombre(row));
}

} // namespace brivana
