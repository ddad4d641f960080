#include "screens/personas/personas_screen.h"

#include "screens/personas/asignar_grupo_sheet.h"
#include "screens/personas/widgets/filtros_estilo.h"
#include "screens/personas/widgets/personas_filtros_bar.h"
#include "screens/personas/widgets/personas_filtros_sheet.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/json.h"
#include "services/session_requests.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/network_image.h"
#include "ui/pull_to_refresh.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidgetAction>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace brivana {

namespace {

const QColor kGold = QColor::fromRgba(AppColors::gold);
const QColor kRojo = QColor::fromRgba(AppColors::error);
const QColor kVerde = QColor::fromRgba(0xFF22C55E);
const QColor kAzul = QColor::fromRgba(0xFF3B82F6);
const QColor kAmbar = QColor::fromRgba(0xFFF59E0B);
const QColor kAmbarTexto = QColor::fromRgba(0xFFB45309);
const QColor kVioleta = QColor::fromRgba(0xFF8B5CF6);
const QColor kVioletaTexto = QColor::fromRgba(0xFF6D28D9);
const QColor kGoldTextoOscuro = QColor::fromRgba(0xFFF0D090);
const QColor kGoldTextoClaro = QColor::fromRgba(0xFF7A5C28);
const QColor kThumbOscuro = QColor::fromRgba(0xFF151515);
const QColor kThumbClaro = QColor::fromRgba(0xFFEFE9DF);

constexpr int kCardHeight = 100;
constexpr int kGap = 10;
constexpr int kLongPressMs = 500;

QColor alpha(QColor c, qreal a)
{
    return AppTheme::withOpacity(std::move(c), a);
}

using persona::nombreCompleto;

// A list made ready away from the user-interface thread: each person's keys read and the
// order in force sorted, so that adopting it costs one filter pass.
struct ListaPreparada {
    QList<PersonaRecord> personas;
    std::shared_ptr<const PersonasIndice> indice;
};

ListaPreparada preparar(QList<PersonaRecord> personas, const PersonasFiltro &filtro)
{
    auto indice = std::make_shared<PersonasIndice>(personas);
    indice->aplicar(filtro);
    return {std::move(personas), std::move(indice)};
}

// A good list reply's rows (as received, for the cache) and the list made ready.
struct ListaRecibida {
    boost::json::array filas;
    ListaPreparada lista;
};

QString iniciales(const QString &nombre)
{
    QString out;
    for (const QString &w : nombre.split(QLatin1Char(' '))) {
        if (w.isEmpty())
            continue;
        out += w.left(1).toUpper();
        if (out.size() >= 2)
            break;
    }
    return out;
}

QUrl direccionFoto(const PersonaRecord &p)
{
    const QString book = json::text(p, "foto_book_principal");
    const QString polaroid = json::text(p, "foto_principal");
    const bool modelo = PersonasFiltro::roles(p).contains(kRolModelo);
    const QString addr =
        modelo ? (book.isEmpty() ? polaroid : book) : (polaroid.isEmpty() ? book : polaroid);
    if (addr.isEmpty())
        return {};
    QUrl url(addr);
    // Paths are relative to the server.
    if (url.isRelative())
        url = QUrl(AuthService::instance().baseUrl() + QLatin1Char('/')).resolved(url);
    return url;
}

// A fully rounded pill: an optional icon and short upper-case text.
class Pill : public QWidget {
public:
    Pill(const QString &text, QColor fg, QColor bg, QIcon icon = {}, QColor border = {},
         QWidget *parent = nullptr)
        : QWidget(parent)
        , _text(text)
        , _fg(std::move(fg))
        , _bg(std::move(bg))
        , _border(std::move(border))
        , _icon(std::move(icon))
    {
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        setFont(f);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Two pixels of slack: advances are rounded, and the text must not elide at this width.
        const int w = fontMetrics().horizontalAdvance(_text) + 16 + (_icon.isNull() ? 0 : 14);
        return {w, 18};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(_border.isValid() ? QPen(_border, 1) : Qt::NoPen);
        p.setBrush(_bg);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        int x = 7;
        if (!_icon.isNull()) {
            AppIcons::paint(p, QRectF(x, (height() - 11) / 2.0, 11, 11), _icon, _fg);
            x += 14;
        }
        p.setPen(_fg);
        // Cut with an ellipsis when the row gives the pill less than it asks for.
        const int room = width() - x - 6;
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(_text, Qt::ElideRight, std::max(0, room)));
    }

private:
    QString _text;
    QColor _fg;
    QColor _bg;
    QColor _border;
    QIcon _icon;
};

// One line of tags: each at its own width while they fit; the first that does not fit is
// cut with an ellipsis when enough room is left for a few letters, and the rest are hidden.
class TagRow : public QWidget {
public:
    explicit TagRow(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(18);
    }
    void add(Pill *pill)
    {
        pill->setParent(this);
        _pills.append(pill);
    }
    QSize sizeHint() const override
    {
        int w = 0;
        for (const Pill *p : _pills)
            w += p->sizeHint().width() + kSpacing;
        return {std::max(0, w - kSpacing), 18};
    }
    QSize minimumSizeHint() const override { return {0, 18}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        int x = 0;
        for (Pill *p : std::as_const(_pills)) {
            const int want = p->sizeHint().width();
            const int room = width() - x;
            if (want <= room) {
                p->setGeometry(x, 0, want, 18);
                p->show();
                x += want + kSpacing;
            } else if (room >= kMinCut) {
                p->setGeometry(x, 0, room, 18);
                p->show();
                x = width();
            } else {
                p->hide();
            }
        }
    }

private:
    static constexpr int kSpacing = 4;
    static constexpr int kMinCut = 44;
    QList<Pill *> _pills;
};

// One line of text cut with an ellipsis at the widget's width.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr)
        : QLabel(parent)
        , _full(text)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(QString());
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }
    void showEvent(QShowEvent *e) override
    {
        QLabel::showEvent(e);
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

// One entry of a card's menu: an icon before its label, 48 high, in the entry's own colour.
// Pointer and keyboard (Enter, Space) trigger the action and close the menu.
class MenuEntry : public QWidget {
public:
    MenuEntry(QAction *action, QMenu *menu, const QIcon &icon, QColor color)
        : QWidget(menu)
        , _action(action)
        , _menu(menu)
        , _icon(icon)
        , _color(std::move(color))
    {
        setObjectName(QStringLiteral("menuEntry_") + action->objectName());
        setFixedHeight(48);
        setMinimumWidth(200);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &pal = AppTheme::of(this);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::withOpacity(pal.foreground, 0.06));
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
        }
        AppIcons::paint(p, QRectF(16, (height() - 20) / 2.0, 20, 20), _icon, _color);
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(_color);
        p.drawText(QRect(48, 0, width() - 64, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   _action->text());
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            _activar();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
            _activar();
        else
            QWidget::keyPressEvent(e);
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }

private:
    void _activar()
    {
        _menu->close();
        _action->trigger();
    }

    QAction *_action;
    QMenu *_menu;
    QIcon _icon;
    QColor _color;
};

// The 80×80 picture, or the tile with initials while it loads, on failure or without one.
class Thumb : public QWidget {
public:
    explicit Thumb(const PersonaRecord &p, QWidget *parent = nullptr)
        : QWidget(parent)
        , _iniciales(iniciales(nombreCompleto(p)))
    {
        setObjectName(QStringLiteral("thumb"));
        setFixedSize(80, 80);
        const QUrl url = direccionFoto(p);
        if (url.isEmpty())
            return;
        _image = new ui::NetworkImage(this);
        _image->setObjectName(QStringLiteral("thumbImage"));
        _image->setGeometry(4, 4, 72, 72);
        _image->setRadius(8);
        _image->setFit(ui::NetworkImage::Fit::Cover);
        _image->hide();
        connect(_image, &ui::NetworkImage::stateChanged, this, [this](ui::NetworkImage::State s) {
            _image->setVisible(s == ui::NetworkImage::State::Loaded);
            update();
        });
        _image->setSource(url, AuthService::instance().sessionHeaders());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &pal = AppTheme::of(this);
        if (_image && _image->isVisible()) {
            p.setPen(QPen(alpha(kGold, 0.5), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(pal.isDark() ? kThumbOscuro : kThumbClaro);
        p.drawRoundedRect(rect(), 12, 12);
        if (_iniciales.isEmpty()) {
            AppIcons::paint(p, QRectF(22, 22, 36, 36),
                            AppIcons::icon(QStringLiteral("person"), pal.foreground),
                            alpha(pal.foreground, 0.25));
            return;
        }
        QFont f = font();
        f.setPixelSize(22);
        f.setBold(true);
        p.setFont(f);
        p.setPen(alpha(pal.foreground, 0.5));
        p.drawText(rect(), Qt::AlignCenter, _iniciales);
    }

private:
    QString _iniciales;
    ui::NetworkImage *_image = nullptr;
};

struct CardActions {
    std::function<void()> onTap;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
    std::function<void()> onToggle;
    std::function<void()> onAsignar;
    std::function<void()> onRetirar;
};

// One grid cell.
class PersonaCard : public QWidget {
public:
    PersonaCard(const PersonaRecord &persona, CardActions a, bool seleccionando, bool seleccionada,
                QWidget *parent = nullptr)
        : QWidget(parent)
        , _a(std::move(a))
        , _seleccionando(seleccionando)
        , _seleccionada(seleccionada)
    {
        setObjectName(QStringLiteral("personaCard"));
        setProperty("personaId", json::text(persona, "id"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        _press.setSingleShot(true);
        _press.setInterval(kLongPressMs);
        _anim.setDuration(120);
        QObject::connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _h = v.toReal();
            update();
        });
        QObject::connect(&_press, &QTimer::timeout, this, [this] {
            _longFired = true;
            if (_a.onToggle)
                _a.onToggle();
        });

        const Palette &pal = AppTheme::of(parent ? parent : this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(0);
        if (_seleccionando) {
            auto *check = new QCheckBox;
            check->setObjectName(QStringLiteral("selectCheck"));
            check->setChecked(_seleccionada);
            QObject::connect(check, &QCheckBox::clicked, this, [this] {
                if (_a.onToggle)
                    _a.onToggle();
            });
            row->addWidget(check);
            row->addSpacing(4);
        }
        row->addWidget(new Thumb(persona, this));
        row->addSpacing(12);

        auto *col = new QVBoxLayout;
        col->setSpacing(4);
        col->addStretch(1);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        const QString nombre = nombreCompleto(persona);
        auto *name = new ElidedLabel(nombre.isEmpty() ? QStringLiteral("—") : nombre);
        name->setObjectName(QStringLiteral("nombre"));
        QFont nf = name->font();
        nf.setPixelSize(14);
        nf.setBold(true);
        name->setFont(nf);
        nameRow->addWidget(name, 1);
        if (json::isTrue(persona, "es_menor_edad")) {
            auto *menor = new Pill(QStringLiteral("MENOR"), pal.surface, pal.foreground);
            menor->setObjectName(QStringLiteral("menorPill"));
            nameRow->addWidget(menor);
        }
        col->addLayout(nameRow);

        const QStringList roles = PersonasFiltro::roles(persona);
        const QString grupo = json::text(persona, "grupo_nombre");
        if (!roles.isEmpty() || !grupo.isEmpty()) {
            auto *tags = new TagRow;
            tags->setObjectName(QStringLiteral("tags"));
            const QColor tagFg = alpha(pal.foreground, 0.75);
            for (const QString &r : roles)
                tags->add(new Pill(r.toUpper(), tagFg, alpha(pal.foreground, 0.07)));
            if (!grupo.isEmpty()) {
                auto *g = new Pill(grupo.toUpper(), tagFg, Qt::transparent, {}, pal.outline);
                g->setObjectName(QStringLiteral("grupoTag"));
                tags->add(g);
                if (json::isTrueOr1(persona, "grupo_graduado")) {
                    auto *grad = new Pill(QStringLiteral("GRADUADO"),
                                          pal.isDark() ? kGoldTextoOscuro : kGoldTextoClaro,
                                          alpha(kGold, 0.16),
                                          AppIcons::icon(QStringLiteral("school"), kGold));
                    grad->setObjectName(QStringLiteral("graduadoPill"));
                    tags->add(grad);
                }
            }
            col->addWidget(tags);
        }

        auto *contact = new QHBoxLayout;
        contact->setSpacing(6);
        const QString correo = json::text(persona, "correo");
        const QString telefono = json::text(persona, "telefono");
        QString icono = QStringLiteral("person");
        QString texto = QStringLiteral("Sin contacto");
        if (!correo.isEmpty()) {
            icono = QStringLiteral("mail");
            texto = correo;
        } else if (!telefono.isEmpty()) {
            icono = QStringLiteral("phone");
            texto = telefono;
        }
        auto *ic = new QLabel;
        ic->setPixmap(AppIcons::icon(icono, pal.muted).pixmap(14, 14));
        contact->addWidget(ic);
        auto *ct = new ElidedLabel(texto);
        ct->setObjectName(QStringLiteral("contacto"));
        QFont cf = ct->font();
        cf.setPixelSize(12);
        if (correo.isEmpty() && telefono.isEmpty()) {
            cf.setItalic(true);
            QPalette cp = ct->palette();
            cp.setColor(QPalette::WindowText, alpha(pal.foreground, 0.4));
            ct->setPalette(cp);
        }
        ct->setFont(cf);
        contact->addWidget(ct, 1);
        auto badge = [&](const QString &t, const QColor &fg, const QColor &bg, const QString &icon,
                         const QString &tip) {
            auto *b = new Pill(t, fg, bg, icon.isEmpty() ? QIcon() : AppIcons::icon(icon, fg));
            b->setObjectName(QStringLiteral("badge_") + t);
            b->setToolTip(tip);
            contact->addWidget(b);
        };
        if (!json::text(persona, "foto_principal").isEmpty())
            badge(QStringLiteral("P"), kVerde, alpha(kVerde, 0.18), QStringLiteral("badge"),
                  QStringLiteral("Tiene polaroid"));
        if (!json::text(persona, "foto_book_principal").isEmpty())
            badge(QStringLiteral("B"), kAzul, alpha(kAzul, 0.18), QStringLiteral("photo_library"),
                  QStringLiteral("Tiene book"));
        if (roles.contains(kRolModelo)) {
            if (json::isTrueOr1(persona, "es_new_face"))
                badge(QStringLiteral("NF"), kAmbarTexto, alpha(kAmbar, 0.20),
                      QStringLiteral("auto_awesome"), QStringLiteral("New Face"));
            QString division = json::text(persona, "division").trimmed();
            if (division.isEmpty())
                division = QStringLiteral("Mujer");
            const QString letra = division == QLatin1String("Mujer")    ? QStringLiteral("M")
                                  : division == QLatin1String("Hombre") ? QStringLiteral("H")
                                                                        : QStringLiteral("A");
            badge(letra, kVioletaTexto, alpha(kVioleta, 0.18), {},
                  QStringLiteral("División: ") + division);
        }
        col->addLayout(contact);
        col->addStretch(1);
        row->addLayout(col, 1);

        if (_a.onEdit || _a.onDelete || _a.onAsignar)
            row->addWidget(_buildMenu(persona, pal));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &pal = AppTheme::of(this);
        QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
        if (_h > 0) {
            // A soft shadow 2 below: rings of falling opacity stand in for the blur.
            p.setPen(Qt::NoPen);
            for (int i = 3; i >= 0; --i) {
                p.setBrush(QColor(0, 0, 0, int(255 * 0.08 * _h / (i + 1))));
                p.drawRoundedRect(r.translated(0, 2).adjusted(-i, -i + 1, i, i), 16 + i, 16 + i);
            }
        }
        QPen pen(pal.outline, 1);
        if (_seleccionada) {
            pen = QPen(kGold, 2);
        } else if (_h > 0) {
            const QColor to = alpha(kGold, 0.55);
            const QColor from = pal.outline;
            auto mix = [this](float a, float b) { return a + (b - a) * float(_h); };
            pen = QPen(
                QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                                 mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF())),
                1);
        }
        p.setPen(pen);
        p.setBrush(pal.surface);
        p.drawRoundedRect(r, 16, 16);
    }
    void enterEvent(QEnterEvent *) override { _setHover(true); }
    void leaveEvent(QEvent *) override { _setHover(false); }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(e);
        _longFired = false;
        _press.start();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || _longFired || !_press.isActive())
            return QWidget::mouseReleaseEvent(e);
        _press.stop();
        const auto &f = _seleccionando ? _a.onToggle : _a.onTap;
        if (f && rect().contains(e->position().toPoint()))
            f();
    }

private:
    QToolButton *_buildMenu(const PersonaRecord &persona, const Palette &pal)
    {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("menuButton"));
        button->setToolTip(QStringLiteral("Opciones"));
        button->setIcon(AppIcons::icon(QStringLiteral("more_vert"), pal.muted));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setStyleSheet(
            QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        AppTheme::setButtonVariant(button, ButtonVariant::Icon);
        auto *menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("cardMenu"));
        const bool conGrupo = PersonasFiltro::grupoId(persona).has_value();
        auto add = [&](const char *value, const QString &label, const QString &icon,
                       const std::function<void()> &f, QColor color = {}) {
            const QColor c = color.isValid() ? color : pal.foreground;
            auto *act = new QWidgetAction(menu);
            act->setText(label);
            act->setObjectName(QString::fromLatin1(value));
            act->setDefaultWidget(new MenuEntry(act, menu, AppIcons::icon(icon, c), c));
            menu->addAction(act);
            QObject::connect(act, &QAction::triggered, this, [f] { f(); });
        };
        if (_a.onAsignar)
            add("asignar",
                conGrupo ? QStringLiteral("Cambiar de grupo") : QStringLiteral("Asignar a grupo"),
                QStringLiteral("group_add"), _a.onAsignar);
        if (_a.onRetirar && conGrupo)
            add("retirar", QStringLiteral("Retirar del grupo"), QStringLiteral("person_remove"),
                _a.onRetirar);
        if (_a.onEdit)
            add("edit", QStringLiteral("Editar"), QStringLiteral("edit"), _a.onEdit);
        if (_a.onDelete)
            add("delete", QStringLiteral("Eliminar"), QStringLiteral("delete"), _a.onDelete, kRojo);
        button->setMenu(menu);
        return button;
    }

    CardActions _a;
    bool _seleccionando;
    bool _seleccionada;
    // The decoration follows the pointer over 120 ms.
    void _setHover(bool on)
    {
        _hover = on;
        _anim.stop();
        _anim.setStartValue(_h);
        _anim.setEndValue(on ? 1.0 : 0.0);
        _anim.start();
    }

    bool _hover = false;
    qreal _h = 0; // 0 at rest, 1 hovered
    QVariantAnimation _anim;
    bool _longFired = false;
    QTimer _press;
};

} // namespace

// The cards in columns of equal width, 100 high, 10 apart. Only the rows in and near the
// scroll area's view have a card; scrolling builds the others as they come into view.
class PersonasGrid : public QWidget {
public:
    using Factory = std::function<QWidget *(int index, QWidget *parent)>;

    explicit PersonasGrid(QScrollArea *area)
        : _area(area)
    {
        setObjectName(QStringLiteral("personasGridBody"));
        QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                         [this] { _place(); });
    }

    // Drops every card and shows `count` cells, each built by `factory` when in view.
    void setModel(int count, Factory factory, int margin, bool wide)
    {
        for (QWidget *c : std::as_const(_live))
            _drop(c);
        _live.clear();
        _count = count;
        _factory = std::move(factory);
        _margin = margin;
        _wide = wide;
        setProperty("cantidad", count);
        _place();
    }
    int columns() const { return _columns; }

    static int columnsFor(int width, bool wide)
    {
        return wide ? std::clamp((width - 64) / 340, 1, 5) : 1;
    }

protected:
    void resizeEvent(QResizeEvent *) override { _place(); }

private:
    static void _drop(QWidget *card)
    {
        // Hidden now, deleted from the event loop: the card may be inside one of its own events.
        card->hide();
        card->deleteLater();
    }

    void _place()
    {
        if (_placing)
            return;
        _placing = true;
        _columns = columnsFor(width(), _wide);
        const int rows = (_count + _columns - 1) / _columns;
        setMinimumHeight(rows == 0 ? 0 : rows * kCardHeight + (rows - 1) * kGap + 24);

        const int inner = width() - 2 * _margin;
        const int cellW = std::max(1, (inner - (_columns - 1) * kGap) / _columns);
        const int pitch = kCardHeight + kGap;
        // The visible rows and one view's height above and below.
        const int top = _area->verticalScrollBar()->value();
        const int view = std::max(_area->viewport()->height(), pitch);
        const int firstRow = std::max(0, (top - view) / pitch);
        const int lastRow = std::min(rows - 1, (top + 2 * view) / pitch);
        const int first = firstRow * _columns;
        const int last = rows == 0 ? -1 : std::min(_count - 1, (lastRow + 1) * _columns - 1);

        for (auto it = _live.begin(); it != _live.end();) {
            if (it.key() < first || it.key() > last) {
                _drop(it.value());
                it = _live.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = first; i <= last; ++i) {
            QWidget *card = _live.value(i);
            if (!card) {
                card = _factory(i, this);
                _live.insert(i, card);
                card->show();
            }
            const int r = i / _columns;
            const int c = i % _columns;
            card->setGeometry(_margin + c * (cellW + kGap), r * pitch, cellW, kCardHeight);
        }
        _placing = false;
    }

    QScrollArea *_area;
    QHash<int, QWidget *> _live;
    Factory _factory;
    int _count = 0;
    int _margin = 16;
    int _columns = 1;
    bool _wide = false;
    bool _placing = false;
};

PersonasScreen::PersonasScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("personasScreen"));
    _build();
    connect(&refreshTick(), &ui::RefreshTick::changed, this, [this] { _onExternalRefresh(); });
    _loadCachedThenFresh();
    _loadGrupos();
}

// The tick connection goes with this object; the search field is a child.
PersonasScreen::~PersonasScreen() = default;

ui::RefreshTick &PersonasScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void PersonasScreen::requestRefresh()
{
    refreshTick().increment();
}

qint64 PersonasScreen::_idDe(const PersonaRecord &p)
{
    return json::wholeNumber(p, "id").value_or(0);
}

bool PersonasScreen::_canCreate()
{
    return Permisos::esAdmin();
}
bool PersonasScreen::_canAssign()
{
    return Permisos::esAdmin();
}
bool PersonasScreen::_canDelete()
{
    return Permisos::esAdmin();
}

void PersonasScreen::_later(std::function<void()> f)
{
    QTimer::singleShot(0, this, std::move(f));
}

void PersonasScreen::_build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _header = new QFrame;
    _header->setObjectName(QStringLiteral("personasHeader"));
    AppTheme::setSurfaceRole(_header, SurfaceRole::AppBar);
    auto *hl = new QHBoxLayout(_header);
    hl->setSpacing(8);
    _subtitle = new QLabel(QStringLiteral("Modelos, estudiantes y contactos"));
    _subtitle->setObjectName(QStringLiteral("subtitle"));
    AppText::setRole(_subtitle, TextRole::BodyMedium);
    _subtitle->setWordWrap(true);
    hl->addWidget(_subtitle, 1);
    _selectButton = new QPushButton;
    _selectButton->setObjectName(QStringLiteral("selectButton"));
    AppTheme::setButtonVariant(_selectButton, ButtonVariant::Text);
    connect(_selectButton, &QPushButton::clicked, this, [this] {
        _later([this] {
            if (_seleccionando) {
                _salirSeleccion();
            } else {
                _seleccionando = true;
                _rebuild();
            }
        });
    });
    hl->addWidget(_selectButton);
    _createButton = new QPushButton;
    _createButton->setObjectName(QStringLiteral("createButton"));
    AppTheme::setButtonVariant(_createButton, ButtonVariant::Elevated);
    connect(_createButton, &QPushButton::clicked, this, [this] { _openForm(); });
    hl->addWidget(_createButton);
    root->addWidget(_header);

    _filtrosBar = new PersonasFiltrosBar(
        _filtro, _grupos, [this](const QString &t) { _onSearch(t); },
        // The bar rebuilds its chips from the new filter: not inside the chip's own click.
        [this](const PersonasFiltro &f) { _later([this, f] { _setFiltro(f); }); },
        [this] { _later([this] { _abrirFiltros(); }); }, 16);
    _filtrosBar->setObjectName(QStringLiteral("filtrosBar"));
    _searchCtrl = _filtrosBar->searchBar();
    _searchCtrl->setObjectName(QStringLiteral("searchField"));
    root->addWidget(_filtrosBar);

    _countLabel = new QLabel;
    _countLabel->setObjectName(QStringLiteral("countLabel"));
    AppText::setRole(_countLabel, TextRole::LabelMedium);
    root->addWidget(_countLabel);

    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("personasBody"));
    auto *progressPage = new QWidget;
    auto *pl = new QVBoxLayout(progressPage);
    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    pl->addWidget(progress, 0, Qt::AlignCenter);
    _body->addWidget(progressPage);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("personasGrid"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid = new PersonasGrid(_scroll);
    _scroll->setWidget(_grid);
    _pull = new ui::PullToRefresh(_scroll, [this]() -> QCoro::Task<void> { return _load(); });
    _body->addWidget(_scroll);

    _emptyHost = new QWidget;
    new QVBoxLayout(_emptyHost);
    _body->addWidget(_emptyHost);
    root->addWidget(_body, 1);

    _selectionBar = new QFrame;
    _selectionBar->setObjectName(QStringLiteral("selectionBar"));
    // One row when wide; when narrow the two action buttons take a row of their own.
    _selectionLayout = new QBoxLayout(QBoxLayout::LeftToRight, _selectionBar);
    _selectionLayout->setContentsMargins(16, 10, 16, 10);
    _selectionLayout->setSpacing(8);
    auto *cuenta = new QHBoxLayout;
    cuenta->setSpacing(8);
    auto *acciones = new QHBoxLayout;
    acciones->setSpacing(8);
    _selectionLayout->addLayout(cuenta);
    _selectionLayout->addStretch(1);
    _selectionLayout->addLayout(acciones);
    _selectionCount = new QLabel;
    _selectionCount->setObjectName(QStringLiteral("selectionCount"));
    QFont bf = _selectionCount->font();
    bf.setBold(true);
    _selectionCount->setFont(bf);
    cuenta->addWidget(_selectionCount);
    _todosButton = new QPushButton;
    _todosButton->setObjectName(QStringLiteral("todosButton"));
    AppTheme::setButtonVariant(_todosButton, ButtonVariant::Text);
    connect(_todosButton, &QPushButton::clicked, this,
            [this] { _later([this] { _toggleTodos(); }); });
    cuenta->addWidget(_todosButton);
    cuenta->addStretch(1);
    _retirarButton = new QPushButton(QStringLiteral("Retirar"));
    _retirarButton->setObjectName(QStringLiteral("retirarButton"));
    AppTheme::setButtonVariant(_retirarButton, ButtonVariant::Outlined);
    connect(_retirarButton, &QPushButton::clicked, this, [this] { _retirar(_seleccionadas()); });
    acciones->addWidget(_retirarButton, 1);
    _asignarButton = new QPushButton(QStringLiteral("Asignar a grupo"));
    _asignarButton->setObjectName(QStringLiteral("asignarButton"));
    AppTheme::setButtonVariant(_asignarButton, ButtonVariant::Elevated);
    connect(_asignarButton, &QPushButton::clicked, this, [this] { _asignar(_seleccionadas()); });
    acciones->addWidget(_asignarButton, 1);
    root->addWidget(_selectionBar);

    _wide = !isMobile(this);
    _rebuild();
}

void PersonasScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) &&
        _header && !_restyling) {
        _restyling = true;
        _rebuild();
        _restyling = false;
    }
}

void PersonasScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = !isMobile(this);
    if (wide != _wide) {
        _wide = wide;
        _rebuild();
    }
}

void PersonasScreen::_rebuild()
{
    _wide = !isMobile(this);
    const int margin = _wide ? 32 : 16;
    const bool admin = Permisos::esAdmin();
    const bool hayLista = !_loading && !_personas.isEmpty();
    const Palette &pal = AppTheme::of(this);

    _header->layout()->setContentsMargins(margin, 14, margin, 14);
    _selectButton->setVisible(admin && hayLista);
    _selectButton->setText(_seleccionando ? QStringLiteral("Cancelar")
                                          : QStringLiteral("Seleccionar"));
    _selectButton->setIcon(AppIcons::icon(
        _seleccionando ? QStringLiteral("close") : QStringLiteral("checklist"), pal.foreground));
    // Colours follow the theme in force: the section outlives theme switches.
    _createButton->setIcon(AppIcons::icon(QStringLiteral("add"), pal.onPrimary));
    _retirarButton->setIcon(AppIcons::icon(QStringLiteral("person_remove"), pal.foreground));
    _asignarButton->setIcon(AppIcons::icon(QStringLiteral("group_add"), pal.onPrimary));
    for (QLabel *l : {_subtitle, _countLabel}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, pal.muted);
        l->setPalette(lp);
    }
    _createButton->setVisible(_canCreate());
    if (_wide) {
        _createButton->setText(QStringLiteral("Nueva persona"));
        _createButton->setMinimumSize(0, 0);
        _createButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        _createButton->setText(QString());
        _createButton->setFixedSize(44, 44);
    }

    _filtrosBar->setInset(margin);
    _filtrosBar->setVisible(hayLista);

    const bool filtrado = _filtro.activos() > 0 || !_filtro.texto().isEmpty();
    _countLabel->setContentsMargins(margin, 6, margin, 8);
    _countLabel->setVisible(!_loading);
    _countLabel->setText(
        filtrado ? QStringLiteral("%1 de %2 personas").arg(_visibles.size()).arg(_personas.size())
                 : QStringLiteral("%1 personas").arg(_visibles.size()));

    _rebuildGrid();
    if (_loading) {
        _body->setCurrentIndex(0);
    } else if (!_visibles.isEmpty()) {
        _body->setCurrentIndex(1);
    } else {
        QLayout *el = _emptyHost->layout();
        while (QLayoutItem *item = el->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const bool limpiar = _filtro.hayFiltros() || !_filtro.texto().isEmpty();
        auto *empty = new BvEmptyState(AppIcons::icon(QStringLiteral("group"), pal.gold),
                                       filtrado ? QStringLiteral("Sin resultados con estos filtros")
                                                : QStringLiteral("Sin personas"),
                                       limpiar ? QStringLiteral("Limpiar filtros")
                                               : QStringLiteral("Recargar"),
                                       [this, limpiar] {
                                           _later([this, limpiar] {
                                               if (!limpiar) {
                                                   _load();
                                                   return;
                                               }
                                               _searchCtrl->blockSignals(true);
                                               _searchCtrl->setText(QString());
                                               _searchCtrl->blockSignals(false);
                                               _setFiltro(PersonasFiltro::porDefecto());
                                           });
                                       });
        empty->setObjectName(QStringLiteral("emptyState"));
        el->addWidget(empty);
        _body->setCurrentIndex(2);
    }

    _selectionBar->setVisible(_seleccionando);
    _selectionLayout->setDirection(_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _header->setStyleSheet(QStringLiteral("QFrame#personasHeader { border: none;"
                                          " border-bottom: 1px solid %1; }")
                               .arg(cssColor(pal.outline)));
    _selectionBar->setStyleSheet(
        QStringLiteral("QFrame#selectionBar { background: %1; border: none;"
                       " border-top: 1px solid %2; }")
            .arg(cssColor(pal.surface), cssColor(pal.outline)));
    if (_seleccionando) {
        _selectionCount->setText(QStringLiteral("%1 seleccionadas").arg(_seleccion.size()));
        const bool todos = _todosVisiblesSeleccionados();
        _todosButton->setText(todos ? QStringLiteral("Quitar todos")
                                    : QStringLiteral("Todos (%1)").arg(_visibles.size()));
        _retirarButton->setEnabled(!_seleccion.isEmpty());
        _asignarButton->setEnabled(!_seleccion.isEmpty());
    }
}

void PersonasScreen::_rebuildGrid()
{
    auto factory = [this](int i, QWidget *parent) -> QWidget * {
        const PersonaRecord &p = _visibles.at(i);
        CardActions a;
        a.onTap = [this, p] { _later([this, p] { _openDetalle(p); }); };
        if (_canCreate())
            a.onEdit = [this, p] { _later([this, p] { _openForm(p); }); };
        if (_canDelete())
            a.onDelete = [this, p] { _later([this, p] { _confirmDelete(p); }); };
        if (_canAssign()) {
            a.onToggle = [this, p] { _later([this, p] { _toggleSeleccion(p); }); };
            a.onAsignar = [this, p] { _later([this, p] { _asignar({p}); }); };
            a.onRetirar = [this, p] { _later([this, p] { _retirar({p}); }); };
        }
        return new PersonaCard(p, std::move(a), _seleccionando, _seleccion.contains(_idDe(p)),
                               parent);
    };
    // While the progress indicator shows, the grid holds nothing.
    const int count = _loading ? 0 : int(_visibles.size());
    _grid->setModel(count, std::move(factory), _wide ? 32 : 16, _wide);
}

QCoro::Task<void> PersonasScreen::_loadCachedThenFresh()
{
    QPointer self(this);
    const auto cached = DataCache::load(QStringLiteral("personas"));
    if (!self)
        co_return;
    if (cached && cached->is_array()) {
        const quint64 ticket = ++_loadSeq;
        const PersonasFiltro filtro = _filtro;
        QList<PersonaRecord> filas = json::objectsOf(cached->get_array());
        QFuture<ListaPreparada> trabajo =
            QtConcurrent::run([filas = std::move(filas), filtro]() mutable {
                return preparar(std::move(filas), filtro);
            });
        ListaPreparada lista = co_await trabajo;
        if (!self)
            co_return;
        // A load started meanwhile (a refresh) decides the list.
        if (ticket == _loadSeq) {
            _loading = false;
            _adoptar(std::move(lista.personas), std::move(lista.indice));
        }
    }
    co_await _load();
}

QCoro::Task<void> PersonasScreen::_load(QString q)
{
    QPointer self(this);
    const quint64 ticket = ++_loadSeq;
    if (_personas.isEmpty() && !_loading) {
        _loading = true;
        _rebuild();
    }
    Fields params;
    if (!q.isEmpty())
        params.append({QStringLiteral("q"), q});
    const auto reply = co_await AuthService::instance().get(
        QStringLiteral("/desktop/api/listar_personas.php"), params);
    if (!self)
        co_return;
    // A newer load is on its way: its reply, not this older one, decides the list.
    if (ticket != _loadSeq)
        co_return;
    // Decoding and reading the keys of a long list would hold up the window: a worker does it.
    const PersonasFiltro filtro = _filtro;
    QFuture<std::optional<ListaRecibida>> trabajo =
        QtConcurrent::run([reply, filtro]() -> std::optional<ListaRecibida> {
            auto filas = okList(reply, "personas");
            if (!filas)
                return std::nullopt;
            ListaPreparada lista = preparar(json::objectsOf(*filas), filtro);
            return ListaRecibida{std::move(*filas), std::move(lista)};
        });
    std::optional<ListaRecibida> recibida = co_await trabajo;
    if (!self || ticket != _loadSeq)
        co_return;
    _loading = false;
    if (!recibida) {
        _rebuild();
        co_return;
    }
    _adoptar(std::move(recibida->lista.personas), std::move(recibida->lista.indice));
    DataCache::save(QStringLiteral("personas"), recibida->filas);
}

QCoro::Task<void> PersonasScreen::_loadGrupos()
{
    QPointer self(this);
    const auto reply =
        co_await AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php"));
    const auto grupos = okList(reply, "grupos");
    if (!self || !grupos)
        co_return;
    _grupos = json::objectsOf(*grupos);
    _filtrosBar->setGrupos(_grupos);
}

void PersonasScreen::_onExternalRefresh()
{
    _load();
}

void PersonasScreen::_adoptar(QList<PersonaRecord> personas,
                              std::shared_ptr<const PersonasIndice> indice)
{
    _personas = std::move(personas);
    _indice = std::move(indice);
    _applyFilters();
}

void PersonasScreen::_applyFilters()
{
    _visibles = _indice ? _indice->aplicarRegistros(_filtro) : QList<PersonaRecord>{};
    _rebuild();
}

void PersonasScreen::_onSearch(const QString &texto)
{
    PersonasFiltroCambios c;
    c.texto = texto;
    _filtro = _filtro.copyWith(c);
    // The bar builds its order and chip changes from this filter: it carries the text too.
    _filtrosBar->setFiltro(_filtro);
    _applyFilters();
}

void PersonasScreen::_setFiltro(const PersonasFiltro &filtro)
{
    _filtro = filtro;
    _filtrosBar->setFiltro(_filtro);
    _applyFilters();
}

QCoro::Task<void> PersonasScreen::_abrirFiltros()
{
    QPointer self(this);
    auto indice = _indice ? _indice : std::make_shared<const PersonasIndice>(_personas);
    const auto elegido = co_await mostrarFiltros(this, _filtro, indice, _grupos);
    if (self && elegido)
        _setFiltro(*elegido);
}

// Hook for the person form: reloads on return as it will once the form exists.
QCoro::Task<void> PersonasScreen::_openForm(std::optional<PersonaRecord> persona)
{
    Q_UNUSED(persona);
    co_await _load();
}

// Hook for the person detail: reloads on return as it will once the detail exists.
QCoro::Task<void> PersonasScreen::_openDetalle(PersonaRecord persona)
{
    Q_UNUSED(persona);
    co_return;
}

QCoro::Task<void> PersonasScreen::_confirmDelete(PersonaRecord persona)
{
    QPointer self(this);
    const bool si = co_await ui::confirmDelete(this, QStringLiteral("Eliminar persona"),
                                               QStringLiteral("¿Eliminar a ") +
                                                   nombreCompleto(persona) + QLatin1Char('?'));
    if (!self || !si)
        co_return;
    QString id = json::text(persona, "id");
    if (id.isEmpty())
        id = QStringLiteral("0");
    const Fields fields{{QStringLiteral("id"), id}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/eliminar_persona.php"), fields);
    if (!self)
        co_return;
    if (json::isTrue(r, "ok")) {
        ui::showSnackBar(this, QStringLiteral("Persona eliminada"));
        co_await _load();
        co_return;
    }
    const QString error = json::text(r, "error");
    ui::showSnackBar(this, error.isEmpty() ? QStringLiteral("Error") : error);
}

QCoro::Task<void> PersonasScreen::_asignar(QList<PersonaRecord> personas)
{
    QPointer self(this);
    const bool ok = co_await mostrarAsignarGrupo(this, personas);
    if (!self || !ok)
        co_return;
    _salirSeleccion();
    co_await _load();
}

QCoro::Task<void> PersonasScreen::_retirar(QList<PersonaRecord> personas)
{
    QPointer self(this);
    const bool ok = co_await mostrarRetirarGrupo(this, personas);
    if (!self || !ok)
        co_return;
    _salirSeleccion();
    co_await _load();
}

void PersonasScreen::_toggleSeleccion(const PersonaRecord &p)
{
    const qint64 id = _idDe(p);
    if (_seleccion.contains(id))
        _seleccion.remove(id);
    else
        _seleccion.insert(id);
    _seleccionando = true;
    _rebuild();
}

void PersonasScreen::_salirSeleccion()
{
    _seleccionando = false;
    _seleccion.clear();
    _rebuild();
}

bool PersonasScreen::_todosVisiblesSeleccionados() const
{
    return !_visibles.isEmpty() &&
           std::all_of(_visibles.begin(), _visibles.end(),
                       [this](const PersonaRecord &p) { return _seleccion.contains(_idDe(p)); });
}

void PersonasScreen::_toggleTodos()
{
    const bool todos = _todosVisiblesSeleccionados();
    for (const auto &p : std::as_const(_visibles)) {
        if (todos)
            _seleccion.remove(_idDe(p));
        else
            _seleccion.insert(_idDe(p));
    }
    _rebuild();
}

QList<PersonaRecord> PersonasScreen::_seleccionadas() const
{
    QList<PersonaRecord> out;
    for (const auto &p : _personas)
        if (_seleccion.contains(_idDe(p)))
            out.append(p);
    return out;
}

} // namespace brivana
