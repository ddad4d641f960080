// Scenes of the shared widgets, the type scale and the standard controls as the stylesheet
// draws them.

#include "scene.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"
#include "widgets/bv_section_title.h"
#include "widgets/bv_stat.h"
#include "widgets/money_format.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

// Builds the root widget of a scene and hands its vertical layout back through the reference, so
// the caller's pointer may start as null and is valid right after the call. The widget owns the
// layout but has no parent itself, so whoever receives the scene's return value takes over its
// lifetime. Margins are space32 on a wide context and space16 otherwise; a scene that needs other
// margins or spacing overrides them after this call.
QWidget *page(const SceneContext &ctx, QVBoxLayout *&layout)
{
    auto *w = new QWidget;
    layout = new QVBoxLayout(w);
    const int m = ctx.wide() ? AppMetrics::space32 : AppMetrics::space16;
    layout->setContentsMargins(m, m, m, m);
    layout->setSpacing(AppMetrics::space16);
    return w;
}

// Text is pinned to plain format so that characters such as < or & are shown literally instead of
// triggering the rich text detection of QLabel. Word wrap lets long sentences fold on narrow pages
// instead of forcing the page wider. The parent can stay null because adding the label to an
// installed layout reparents it.
QLabel *label(const QString &text, TextRole role, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    AppText::setRole(l, role);
    return l;
}

// The new row is attached to the outer layout before it has any content. Widgets added to it later
// are therefore parented at once to the page that owns the outer layout.
QHBoxLayout *row(QVBoxLayout *into)
{
    auto *r = new QHBoxLayout;
    r->setSpacing(AppMetrics::space12);
    into->addLayout(r);
    return r;
}

// Lays widgets out in a grid: one column per `narrowColumns`/`wideColumns`.
void grid(QVBoxLayout *into, const SceneContext &ctx, const QList<QWidget *> &items,
          int narrowColumns, int wideColumns)
{
    auto *g = new QGridLayout;
    g->setSpacing(AppMetrics::space12);
    // The column count is used as a divisor below, so both counts passed in must be at least 1.
    const int columns = ctx.wide() ? wideColumns : narrowColumns;
    // Fills row by row from the index. With four items and counts 2 and 4, item 3 lands at row 1,
    // column 1 when narrow and at row 0, column 3 when wide. An empty list adds nothing.
    for (int i = 0; i < items.size(); ++i)
        g->addWidget(items[i], i / columns, i % columns);
    // Equal stretch shares the spare width evenly, including with columns that hold no item in the
    // last row.
    for (int c = 0; c < columns; ++c)
        g->setColumnStretch(c, 1);
    // The items get their parent widget only here: attaching the grid to a layout that is
    // installed on a page reparents everything already placed in it.
    into->addLayout(g);
}

// Fakes the pointer entering a widget without moving the real cursor. The event is sent
// synchronously, so it can live on the stack, and the same point (10, 10) serves as local, window
// and global position.
void hover(QWidget *w)
{
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(w, &enter);
}

// Builds the page of shared widgets and also writes to the context: a callback for after the page
// is shown, a settle time and the widget to focus. Nothing here is visible yet, so any state that
// needs a shown widget has to go through the context.
QWidget *sharedWidgets(SceneContext &ctx)
{
    QVBoxLayout *v = nullptr;
    QWidget *w = page(ctx, v);

    v->addWidget(new BvSectionTitle(QStringLiteral("Resumen de la agencia")));
    // Four tiles give two rows of two when narrow and a single row when wide. The last amount,
    // 98765432100, does not fit in 32 bits, so the formatter's parameter has to stay a wider type.
    grid(v, ctx,
         {new BvStat(QStringLiteral("Personas"), QStringLiteral("1.248"),
                     QStringLiteral("32 nuevas este mes")),
          new BvStat(QStringLiteral("Modelos activos"), QStringLiteral("312")),
          new BvStat(QStringLiteral("Ingresos del mes"), moneyFormat(12345678),
                     QStringLiteral("Cobrado en marzo, sin contar las inscripciones que siguen "
                                    "pendientes de pago en la academia")),
          new BvStat(QStringLiteral("Facturación histórica acumulada"), moneyFormat(98765432100))},
         2, 4);

    v->addWidget(new BvSectionTitle(QStringLiteral("Tarjetas")));
    auto *plainBody = label(QStringLiteral("Una tarjeta sin acción: sin cambios al pasar el "
                                           "puntero."),
                            TextRole::BodyMedium);
    auto *tapBody = label(QStringLiteral("Tarjeta con acción, con el puntero encima: borde "
                                         "dorado y sombra."),
                          TextRole::BodyMedium);
    auto *plain = new BvCard(plainBody, QMargins(16, 16, 16, 16));
    // The callback does nothing when called; its presence is what sets this card apart from the
    // plain one beside it.
    auto *tappable = new BvCard(tapBody, QMargins(16, 16, 16, 16), [] {});
    auto *cards = row(v);
    cards->addWidget(plain, 1);
    cards->addWidget(tappable, 1);
    // The hover is queued because the card is neither laid out nor shown while the scene is being
    // built. The lambda captures the raw pointer, so the page must still exist when the callback
    // runs.
    ctx.afterShow.push_back([tappable] { hover(tappable); });
    ctx.settleMs = 400;

    v->addWidget(new BvSectionTitle(QStringLiteral("Etiquetas")));
    const Palette &p = AppTheme::of(w);
    auto *badges = row(v);
    // On a wide page both names point to the same row, so all five badges sit on one line. On a
    // narrow page the last two go to a second row.
    QHBoxLayout *moreBadges = ctx.wide() ? badges : row(v);
    badges->addWidget(new BvBadge(QStringLiteral("Modelo")));
    badges->addWidget(new BvBadge(QStringLiteral("Alumna"), p.gold, p.inkOnGold));
    badges->addWidget(
        new BvBadge(QStringLiteral("Activa"), AppTheme::withOpacity(p.success, 0.16), p.success));
    moreBadges->addWidget(
        new BvBadge(QStringLiteral("Retirada"), AppTheme::withOpacity(p.error, 0.16), p.error));
    moreBadges->addWidget(new BvBadge(QStringLiteral("Solo texto"), std::nullopt, p.gold));
    // The stretch is added only after both groups are filled. Added any earlier on a wide page, it
    // would sit in the middle of the shared row and push the last two badges to the right edge.
    badges->addStretch(1);
    // Without this check a wide page would get a second stretch in the same row.
    if (moreBadges != badges)
        moreBadges->addStretch(1);

    v->addWidget(new BvSectionTitle(QStringLiteral("Búsqueda")));
    v->addWidget(new BvSearchBar(QStringLiteral("Buscar por nombre o documento")));
    auto *filled = new BvSearchBar(QStringLiteral("Buscar"));
    filled->setText(QStringLiteral("Valentina"));
    v->addWidget(filled);
    // The context holds one focus target, so of the two search bars the filled one is chosen and
    // the empty one keeps its unfocused look.
    ctx.focus = filled;

    v->addWidget(new BvDivider);

    auto *empties = row(v);
    empties->addWidget(new BvEmptyState(AppIcons::icon(QStringLiteral("group"), Qt::black),
                                        QStringLiteral("Todavía no hay personas registradas."),
                                        QStringLiteral("Agregar persona"), [] {}),
                       1);
    // Built without a button text and callback, unlike its neighbour, so the two variants can be
    // compared at equal width.
    empties->addWidget(new BvEmptyState(AppIcons::icon(QStringLiteral("search"), Qt::black),
                                        QStringLiteral("Ninguna persona coincide con la "
                                                       "búsqueda. Prueba con otro nombre o "
                                                       "quita los filtros.")),
                       1);
    return w;
}

// Draws one sample line per text role, followed by one line in the editorial style, which is
// fetched separately because it is not set through a role.
QWidget *typeScale(SceneContext &ctx)
{
    QVBoxLayout *v = nullptr;
    QWidget *w = page(ctx, v);
    // Replaces the space16 spacing set by the page helper, which brings the many lines closer
    // together.
    v->setSpacing(AppMetrics::space8);
    // The list is written out by hand and its order is the drawing order. A role added to the enum
    // shows up here only once it gets an entry.
    const QList<std::pair<TextRole, QString>> roles{
        {TextRole::DisplayLarge, QStringLiteral("Display Large")},
        {TextRole::DisplayMedium, QStringLiteral("Display Medium")},
        {TextRole::DisplaySmall, QStringLiteral("Display Small")},
        {TextRole::HeadlineLarge, QStringLiteral("Headline Large")},
        {TextRole::HeadlineMedium, QStringLiteral("Headline Medium")},
        {TextRole::HeadlineSmall, QStringLiteral("Headline Small")},
        {TextRole::TitleLarge, QStringLiteral("Title Large")},
        {TextRole::TitleMedium, QStringLiteral("Title Medium")},
        {TextRole::TitleSmall, QStringLiteral("Title Small")},
        {TextRole::BodyLarge, QStringLiteral("Body Large: ficha de la persona, año 2025")},
        {TextRole::BodyMedium, QStringLiteral("Body Medium: texto secundario y descripciones")},
        {TextRole::BodySmall, QStringLiteral("Body Small: notas al pie")},
        {TextRole::LabelLarge, QStringLiteral("Label Large")},
        {TextRole::LabelMedium, QStringLiteral("Label Medium")},
        {TextRole::LabelSmall, QStringLiteral("LABEL SMALL")},
        {TextRole::Overline, QStringLiteral("OVERLINE · CAPTION")},
        {TextRole::AppBarTitle, QStringLiteral("App bar title")},
        {TextRole::DialogTitle, QStringLiteral("Título de diálogo")},
        {TextRole::DialogContent, QStringLiteral("Contenido de diálogo en color atenuado.")},
        {TextRole::ListTileTitle, QStringLiteral("Título de fila de lista")},
    };
    for (const auto &[role, text] : roles)
        v->addWidget(label(text, role));

    auto *editorial = new QLabel(QStringLiteral("La elegancia es la única belleza que no se "
                                                "desvanece."));
    editorial->setTextFormat(Qt::PlainText);
    editorial->setWordWrap(true);
    const TextStyle e = AppText::editorial(AppTheme::of(w).foreground, 22);
    // Only the font is taken from the style. The colour passed in above does not travel with
    // setFont, so the label's text colour comes from the palette or stylesheet in effect.
    editorial->setFont(e.font());
    v->addWidget(editorial);
    return w;
}

// Shows the standard Qt controls under the application's styling, in groups that each start with a
// title. Rows and grids change shape with the context's width, and the first text field becomes
// the focus target.
QWidget *controls(SceneContext &ctx)
{
    QVBoxLayout *v = nullptr;
    QWidget *w = page(ctx, v);
    const Palette &p = AppTheme::of(w);

    v->addWidget(label(QStringLiteral("Botones"), TextRole::TitleLarge));
    auto *buttons = new QGridLayout;
    buttons->setSpacing(AppMetrics::space12);
    const QList<std::pair<ButtonVariant, QString>> variants{
        {ButtonVariant::Elevated, QStringLiteral("Ingresar")},
        {ButtonVariant::Filled, QStringLiteral("Guardar")},
        {ButtonVariant::Outlined, QStringLiteral("Cancelar")},
        {ButtonVariant::Text, QStringLiteral("Olvidé mi contraseña")},
    };
    int i = 0;
    for (const auto &[variant, text] : variants) {
        auto *b = new QPushButton(text);
        AppTheme::setButtonVariant(b, variant);
        // Wide pages put every variant in row 0, while narrow ones fold them into pairs. Index 3,
        // for example, goes to row 0, column 3 when wide and to row 1, column 1 when narrow.
        buttons->addWidget(b, ctx.wide() ? 0 : i / 2, ctx.wide() ? i : i % 2);
        ++i;
    }
    auto *disabled = new QPushButton(QStringLiteral("Deshabilitado"));
    disabled->setEnabled(false);
    auto *fab = new QPushButton;
    fab->setIcon(AppIcons::icon(QStringLiteral("add"), p.inkOnGold));
    fab->setIconSize(QSize(24, 24));
    AppTheme::setButtonVariant(fab, ButtonVariant::Fab);
    // These positions are fixed to follow exactly four variants: columns 4 and 5 when wide, row 2
    // when narrow. A fifth variant would land in the disabled button's cell in both layouts, so
    // the numbers must move along with the list.
    buttons->addWidget(disabled, ctx.wide() ? 0 : 2, ctx.wide() ? 4 : 0);
    // An alignment stops the button from being stretched to fill its cell, so it keeps its own
    // size.
    buttons->addWidget(fab, ctx.wide() ? 0 : 2, ctx.wide() ? 5 : 1, Qt::AlignLeft);
    v->addLayout(buttons);

    v->addWidget(label(QStringLiteral("Campos"), TextRole::TitleLarge));
    auto *email = new QLineEdit(QStringLiteral("valentina@brivana.test"));
    auto *password = new QLineEdit;
    password->setPlaceholderText(QStringLiteral("Contraseña"));
    password->setEchoMode(QLineEdit::Password);
    auto *off = new QLineEdit(QStringLiteral("Campo deshabilitado"));
    off->setEnabled(false);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Cédula de ciudadanía"), QStringLiteral("Pasaporte")});
    auto *age = new QSpinBox;
    age->setRange(0, 120);
    age->setValue(19);
    age->setSuffix(QStringLiteral(" años"));
    QStringList lines;
    // Eight lines share a fixed height of 90, about 11 pixels each, so at usual font sizes the
    // editor has to scroll and its scroll bar is part of the picture.
    for (int n = 1; n <= 8; ++n)
        lines << QStringLiteral("Observación %1 de la persona").arg(n);
    auto *notes = new QPlainTextEdit(lines.join(QLatin1Char('\n')));
    notes->setFixedHeight(90);
    // Five fields in two columns leave the age field alone in the third row when wide; when narrow
    // they stack in one column. The notes editor is added outside the grid so that it spans the
    // full width.
    grid(v, ctx, {email, password, off, combo, age}, 1, 2);
    v->addWidget(notes);
    ctx.focus = email;

    v->addWidget(label(QStringLiteral("Chips y selección"), TextRole::TitleLarge));
    auto *chips = row(v);
    for (const auto &[text, checked] :
         QList<std::pair<QString, bool>>{{QStringLiteral("Modelos"), true},
                                         {QStringLiteral("Alumnos"), false},
                                         {QStringLiteral("Ambos"), false}}) {
        auto *chip = new QPushButton(text);
        // Has to come before setChecked, which Qt ignores on a button that is not checkable. The
        // chips are not grouped, so checking one does not uncheck the others.
        chip->setCheckable(true);
        chip->setChecked(checked);
        AppTheme::setButtonVariant(chip, ButtonVariant::Chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);

    auto *toggles = row(v);
    // Same arrangement as a shared or split row of badges: one line when wide, with the switches
    // and the other toggles on separate lines when narrow.
    QHBoxLayout *moreToggles = ctx.wide() ? toggles : row(v);
    auto *on = new QCheckBox(QStringLiteral("Tema oscuro"));
    // A switch is an ordinary check box marked by a dynamic property. It is set before the widget
    // is first shown, because Qt does not re-evaluate stylesheet property selectors by itself when
    // a property changes later.
    on->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
    on->setChecked(true);
    auto *offSwitch = new QCheckBox(QStringLiteral("Recordarme"));
    offSwitch->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
    auto *check = new QCheckBox(QStringLiteral("Acepto"));
    check->setChecked(true);
    auto *uncheck = new QCheckBox(QStringLiteral("Sin marcar"));
    auto *radio = new QRadioButton(QStringLiteral("Opción"));
    radio->setChecked(true);
    for (QWidget *t : QList<QWidget *>{on, offSwitch})
        toggles->addWidget(t);
    for (QWidget *t : QList<QWidget *>{check, uncheck, radio})
        moreToggles->addWidget(t);
    toggles->addStretch(1);
    if (moreToggles != toggles)
        moreToggles->addStretch(1);

    v->addWidget(label(QStringLiteral("Progreso y pestañas"), TextRole::TitleLarge));
    auto *progress = new QProgressBar;
    progress->setRange(0, 100);
    progress->setValue(62);
    v->addWidget(progress);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(35);
    v->addWidget(slider);
    auto *tabs = new QTabBar;
    tabs->addTab(QStringLiteral("Datos"));
    tabs->addTab(QStringLiteral("Fotos"));
    tabs->addTab(QStringLiteral("Grupos"));
    // Keeps the tabs at their natural width instead of letting them fill the whole bar.
    tabs->setExpanding(false);
    v->addWidget(tabs);
    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    v->addWidget(rule);
    return w;
}

// Makes one entry of the navigation bar: icon above text, checkable, and drawn as current when
// `checked` is true. Entries know nothing of each other, so the caller must pass true for just one
// of them.
QWidget *navItem(const QString &icon, const QString &text, bool checked, const Palette &p)
{
    auto *b = new QToolButton;
    b->setText(text);
    b->setIcon(AppIcons::icon(icon, p.muted, p.gold));
    b->setIconSize(QSize(AppMetrics::navigationIconSize, AppMetrics::navigationIconSize));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setCheckable(true);
    b->setChecked(checked);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Caps what the expanding size policy could otherwise claim on a wide bar.
    b->setMaximumWidth(112);
    AppTheme::setSurfaceRole(b, SurfaceRole::NavigationItem);
    return b;
}

// Draws bars, dialog, sheet, snack bars and navigation as plain widgets stacked in one page. No
// real dialog or popup is opened, so a single capture of the page holds them all.
QWidget *surfaces(SceneContext &ctx)
{
    QVBoxLayout *v = nullptr;
    QWidget *w = page(ctx, v);
    // Clears the page margins so that the app bar and the navigation bar reach both edges. The
    // content between them gets its side margins back from the inner layout below.
    v->setContentsMargins(0, 0, 0, 0);
    const Palette &p = AppTheme::of(w);

    auto *bar = new QWidget;
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 8, 8);
    auto *menu = new QToolButton;
    menu->setIcon(AppIcons::icon(QStringLiteral("menu"), p.foreground));
    menu->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    barRow->addWidget(menu);
    // The stretch factor gives the title all the spare width, which pushes the filter button to
    // the right end.
    barRow->addWidget(label(QStringLiteral("Personas"), TextRole::AppBarTitle), 1);
    auto *filter = new QToolButton;
    filter->setIcon(AppIcons::icon(QStringLiteral("filter"), p.foreground));
    filter->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    barRow->addWidget(filter);
    v->addWidget(bar);

    auto *body = new QVBoxLayout;
    // Repeats the margin choice of the page helper, so a change there has to be made here too for
    // the scenes to line up.
    const int m = ctx.wide() ? AppMetrics::space32 : AppMetrics::space16;
    body->setContentsMargins(m, 0, m, 0);
    body->setSpacing(AppMetrics::space16);
    v->addLayout(body);

    auto *dialog = new QFrame;
    AppTheme::setSurfaceRole(dialog, SurfaceRole::Dialog);
    auto *dv = new QVBoxLayout(dialog);
    dv->setContentsMargins(24, 24, 24, 20);
    dv->setSpacing(12);
    dv->addWidget(label(QStringLiteral("¿Cerrar sesión?"), TextRole::DialogTitle));
    dv->addWidget(label(QStringLiteral("Tendrás que volver a ingresar tu correo y tu "
                                       "contraseña."),
                        TextRole::DialogContent));
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"));
    AppTheme::setButtonVariant(cancel, ButtonVariant::Text);
    auto *confirm = new QPushButton(QStringLiteral("Cerrar sesión"));
    AppTheme::setButtonVariant(confirm, ButtonVariant::Filled);
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    dv->addLayout(actions);
    body->addWidget(dialog);

    auto *sheet = new QFrame;
    AppTheme::setSurfaceRole(sheet, SurfaceRole::BottomSheet);
    auto *sv = new QVBoxLayout(sheet);
    sv->setContentsMargins(24, 20, 24, 24);
    sv->addWidget(label(QStringLiteral("Filtros"), TextRole::HeadlineSmall));
    sv->addWidget(label(QStringLiteral("Hoja inferior: esquinas superiores redondeadas."),
                        TextRole::BodyMedium));
    body->addWidget(sheet);

    // An entry without a colour keeps the look of the snack bar role and gets an undo button; an
    // entry with a colour gets its own background and no button.
    const QList<std::pair<QString, std::optional<QColor>>> snacks{
        {QStringLiteral("Cambios guardados"), std::nullopt},
        {QStringLiteral("Persona creada"), p.success},
        {QStringLiteral("No se pudo guardar"), p.error},
        {QStringLiteral("Usuario creado sin correo de invitación"), p.warning},
    };
    for (const auto &[text, colour] : snacks) {
        auto *snack = new QFrame;
        AppTheme::setSurfaceRole(snack, SurfaceRole::SnackBar);
        if (colour)
            snack->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: %2px; }")
                                     .arg(colour->name())
                                     .arg(AppMetrics::snackBarRadius));
        auto *sr = new QHBoxLayout(snack);
        sr->setContentsMargins(16, 12, 8, 12);
        auto *t = new QLabel(text);
        t->setTextFormat(Qt::PlainText);
        sr->addWidget(t, 1);
        if (!colour) {
            auto *undo = new QPushButton(QStringLiteral("Deshacer"));
            sr->addWidget(undo);
        }
        body->addWidget(snack);
    }

    auto *nav = new QWidget;
    AppTheme::setSurfaceRole(nav, SurfaceRole::NavigationBar);
    auto *nr = new QHBoxLayout(nav);
    nr->setContentsMargins(8, 6, 8, 6);
    nr->setSpacing(4);
    // Matching stretches before the first and after the last entry keep the group centred.
    nr->addStretch(1);
    nr->addWidget(navItem(QStringLiteral("home"), QStringLiteral("Inicio"), false, p));
    nr->addWidget(navItem(QStringLiteral("person"), QStringLiteral("Personas"), true, p));
    nr->addWidget(navItem(QStringLiteral("group"), QStringLiteral("Grupos"), false, p));
    nr->addWidget(navItem(QStringLiteral("star"), QStringLiteral("Castings"), false, p));
    nr->addWidget(navItem(QStringLiteral("menu"), QStringLiteral("Más"), false, p));
    nr->addStretch(1);
    v->addSpacing(AppMetrics::space8);
    v->addWidget(nav);
    return w;
}

// A dark-pinned panel inside whatever theme the application is in.
QWidget *pinned(SceneContext &ctx)
{
    // The page keeps the application's theme; the search bar and title placed directly on it serve
    // as the reference to compare the panel with.
    QVBoxLayout *v = nullptr;
    QWidget *w = page(ctx, v);
    v->addWidget(
        label(QStringLiteral("Fuera del panel: tema de la aplicación"), TextRole::TitleMedium));
    v->addWidget(new BvSearchBar(QStringLiteral("Buscar")));

    auto *panel = new QWidget;
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(24, 24, 24, 24);
    pv->setSpacing(AppMetrics::space16);
    pv->addWidget(label(QStringLiteral("BIENVENIDA"), TextRole::Overline));
    pv->addWidget(label(QStringLiteral("Ingreso siempre oscuro"), TextRole::DisplayMedium));
    pv->addWidget(new BvStat(QStringLiteral("Sesión"), QStringLiteral("Staff")));
    auto *email = new QLineEdit;
    email->setPlaceholderText(QStringLiteral("Correo electrónico"));
    pv->addWidget(email);
    auto *enter = new QPushButton(QStringLiteral("Ingresar"));
    pv->addWidget(enter);
    // By now every widget of the panel is its child, because the panel's installed layout
    // reparented each one as it was added. The title and search bar above are siblings and stay
    // outside the pinned subtree.
    AppTheme::pin(panel, ThemeMode::Dark);
    v->addWidget(panel);
    return w;
}

// Registration runs during static initialisation, before main. Only function pointers are passed,
// which matters because no widget may be created before the QApplication exists. The && chain
// stops at the first addScene that returns false, so the scenes after it would not be registered.
// A new scene has to be added to this chain.
const bool registered = addScene({QStringLiteral("shared-widgets"), sharedWidgets}) &&
                        addScene({QStringLiteral("type-scale"), typeScale}) &&
                        addScene({QStringLiteral("controls"), controls}) &&
                        addScene({QStringLiteral("surfaces"), surfaces}) &&
                        addScene({QStringLiteral("pinned-dark"), pinned});

} // namespace

} // namespace brivana::shots
