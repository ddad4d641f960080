/*
 * Builds the grade editor's widgets once in the constructor and afterwards only rewrites what they
 * show. The text in the line edits is the working state, from which _refrescar() derives the
 * means, while _notasMap holds each semester's grades as loaded or as last returned by a save.
 * Picking a chip copies that semester's entry of the map into the edits, so unsaved typing is not
 * carried over. Saving runs as a coroutine that sends a copy of the edits' text and puts the
 * reply's grades back in the map.
 */
#include "screens/grupos/notas_view.h"

#include "screens/grupos/academia_ui.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "ui/snack_bar.h"
#include "widgets/bv_card.h"
#include "widgets/bv_empty_state.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace brivana {

using academia::EstiloLabel;

// The widgets are made empty and filled by the closing _initControllers() call. That call has to
// stay last, because it ends in _refrescar(), which uses the chips, the area labels, the mean box
// and the save button without checking them for null.
NotasView::NotasView(qint64 estudianteId, notas::PorSemestre notas, bool cargado,
                     std::function<void()> onReintentar, QWidget *parent)
    : QWidget(parent)
    , _estudianteId(estudianteId)
    , _cargado(cargado)
    , _onReintentar(std::move(onReintentar))
    , _notasMap(std::move(notas))
{
    setObjectName(QStringLiteral("notasView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header band: the semester chips and "PROMEDIO".
    auto *band =
        new academia::Banda([](const Palette &p) { return academia::banda(p, p.surface); });
    band->setObjectName(QStringLiteral("notasCabecera"));
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(AppMetrics::space16, AppMetrics::space12, AppMetrics::space16,
                            AppMetrics::space12);
    row->setSpacing(AppMetrics::space8);
    auto *semCol = new QVBoxLayout;
    semCol->setSpacing(AppMetrics::space6);
    semCol->addWidget(new EstiloLabel(QStringLiteral("SEMESTRE"), [](const Palette &) {
        return AppText::overline(QColor::fromRgba(AppColors::gold), AppTextSize::overlineSmall);
    }));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(AppMetrics::space8);
    for (int n = 1; n <= 3; ++n) {
        auto *chip = new QPushButton(QString::number(n));
        chip->setObjectName(QStringLiteral("semestre%1").arg(n));
        chip->setCheckable(true);
        AppTheme::setButtonVariant(chip, ButtonVariant::Chip);
        // The chip passes its own number, while its place in _chips is one less: chip 1 sits at
        // index 0. _refrescar() relies on this when it compares i + 1 with _semestre.
        connect(chip, &QPushButton::clicked, this, [this, n] { _onSemestreChange(n); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    semCol->addLayout(chips);
    row->addLayout(semCol, 1);
    _promedioBox = new QWidget;
    auto *promCol = new QVBoxLayout(_promedioBox);
    promCol->setContentsMargins(0, 0, 0, 0);
    promCol->setSpacing(AppMetrics::space2);
    promCol->addWidget(new EstiloLabel(QStringLiteral("PROMEDIO"),
                                       [](const Palette &) {
                                           return AppText::overline(
                                               QColor::fromRgba(AppColors::gold),
                                               AppTextSize::overlineSmall);
                                       }),
                       0, Qt::AlignRight);
    _promedio = new EstiloLabel({}, [](const Palette &p) {
        return AppText::display(p.foreground, AppTextSize::score, 1.2);
    });
    _promedio->setObjectName(QStringLiteral("promedioGeneral"));
    promCol->addWidget(_promedio, 0, Qt::AlignRight);
    row->addWidget(_promedioBox);
    outer->addWidget(band);

    // The three areas, then the save.
    auto *lista = new QWidget;
    lista->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(lista);
    col->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                            AppMetrics::space24);
    col->setSpacing(AppMetrics::space12);
    for (const auto &area : notas::areas()) {
        const QString clave = QString::fromLatin1(area.clave);
        auto *inner = new QWidget;
        auto *c = new QVBoxLayout(inner);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(AppMetrics::space10);
        auto *top = new QHBoxLayout;
        top->addWidget(new EstiloLabel(area.titulo,
                                       [](const Palette &p) {
                                           return AppText::inter(AppTextSize::item, p.foreground,
                                                                 600);
                                       }),
                       1);
        auto *prom = new EstiloLabel({}, [](const Palette &p) {
            return AppText::inter(AppTextSize::body, p.foreground, 600);
        });
        prom->setObjectName(QStringLiteral("prom_") + clave);
        // The label is stored under the same key as the area's edits in _ctrls, which lets
        // _refrescar() walk the labels and hand each key straight to _avg().
        _promArea.insert(clave, prom);
        top->addWidget(prom);
        c->addLayout(top);
        auto *campos = new QHBoxLayout;
        campos->setSpacing(AppMetrics::space8);
        QList<QLineEdit *> edits;
        for (int item = 1; item <= 4; ++item) {
            auto *f = new QVBoxLayout;
            f->setSpacing(AppMetrics::space4);
            f->addWidget(
                new EstiloLabel(QString(area.letra) + QString::number(item), [](const Palette &p) {
                    return AppText::inter(AppTextSize::badge, p.muted, 600, 0.8);
                }));
            auto *edit = new QLineEdit;
            edit->setObjectName(QStringLiteral("n_%1_%2").arg(clave).arg(item));
            edit->setAlignment(Qt::AlignCenter);
            edit->setPlaceholderText(QStringLiteral("—"));
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // textChanged fires for setText() as well as for typing, which is why
            // _initControllers() blocks the edits' signals while it fills them.
            connect(edit, &QLineEdit::textChanged, this, [this] { _refrescar(); });
            f->addWidget(edit);
            campos->addLayout(f, 1);
            // The order in the list is the item's number less one; both filling and saving depend
            // on it.
            edits.append(edit);
        }
        _ctrls.insert(clave, edits);
        c->addLayout(campos);
        auto *card = new BvCard(inner, QMargins(16, 14, 16, 14));
        col->addWidget(card);
        // Not loaded: no empty fields that look like the student's grades.
        if (!_cargado)
            card->hide();
    }
    if (!_cargado) {
        auto *aviso = new BvEmptyState(
            AppIcons::icon(QStringLiteral("error"), AppTheme::of(this).gold),
            QStringLiteral("No se pudieron cargar las notas.\nRevisa tu conexión e inténtalo "
                           "de nuevo."));
        aviso->setObjectName(QStringLiteral("notasFallo"));
        col->addWidget(aviso);
        for (QPushButton *chip : _chips)
            chip->setEnabled(false);
    }

    // Page 0 is the button and page 1 the progress indicator shown during a save. The fixed height
    // keeps the rows around it still when the pages swap.
    _accion = new QStackedWidget;
    _guardar = new QPushButton;
    _guardar->setObjectName(QStringLiteral("guardarNotas"));
    AppTheme::setButtonVariant(_guardar, ButtonVariant::Filled);
    // One button has two roles, chosen at the click: it saves a loaded record, and after a failed
    // load it calls the retry function if there is one.
    connect(_guardar, &QPushButton::clicked, this, [this] {
        if (_cargado)
            _save();
        else if (_onReintentar)
            _onReintentar();
    });
    _accion->addWidget(_guardar);
    _accion->addWidget(academia::progreso());
    _accion->setFixedHeight(_guardar->sizeHint().height());
    col->addWidget(_accion);
    col->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(lista);
    outer->addWidget(scroll, 1);

    _initControllers();
}

void NotasView::_initControllers()
{
    // value() gives an empty map for a semester without grades, so the edits are cleared below
    // instead of keeping the text of the semester shown before.
    const auto semestre = _notasMap.value(_semestre);
    for (const auto &area : notas::areas()) {
        const QString clave = QString::fromLatin1(area.clave);
        const notas::Items items = semestre.value(clave);
        const auto &edits = _ctrls.value(clave);
        for (int i = 0; i < edits.size(); ++i) {
            // Without the blocker each setText() would run _refrescar() on a mix of two semesters'
            // grades. The single call after the loops works on the complete set.
            const QSignalBlocker block(edits[i]);
            // Items are keyed from 1 and the edits from 0: edits[0] takes item 1 and edits[3]
            // takes item 4.
            edits[i]->setText(items.value(i + 1));
        }
    }
    _refrescar();
}

void NotasView::_onSemestreChange(int n)
{
    _semestre = n;
    _initControllers();
}

// Reads the edits and not _notasMap, so grades typed but not yet saved count in the mean. The
// result is empty when notas::promedio() finds no mean to give.
std::optional<double> NotasView::_avg(const QString &area) const
{
    QStringList textos;
    for (const QLineEdit *e : _ctrls.value(area))
        textos << e->text();
    return notas::promedio(textos);
}

// Passes on one entry per area, empty ones included, and leaves it to notas::promedioDeAreas() how
// an area without a mean counts.
std::optional<double> NotasView::_avgAll() const
{
    QList<std::optional<double>> medias;
    for (const auto &area : notas::areas())
        medias << _avg(QString::fromLatin1(area.clave));
    return notas::promedioDeAreas(medias);
}

// Everything here is derived from the edits, _semestre, _cargado and _saving, so it can be called
// repeatedly; code that changes one of those must call it afterwards.
void NotasView::_refrescar()
{
    // A click toggles a checkable button by itself, so clicking the chip of the semester already
    // shown would uncheck it. Setting each chip from _semestre keeps exactly one checked.
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(i + 1 == _semestre);
    for (auto it = _promArea.begin(); it != _promArea.end(); ++it) {
        const auto m = _avg(it.key());
        // An area without a mean hides its label, so "no grades yet" does not look like a mean of
        // zero.
        it.value()->setVisible(m.has_value());
        if (m) {
            const QColor c = notas::colorNota(*m);
            it.value()->setText(QStringLiteral("Prom: ") + notas::unDecimal(*m));
            // The colour is copied into the style function because the local ends with this block,
            // while the label may need the style again.
            it.value()->setEstilo(
                [c](const Palette &) { return AppText::inter(AppTextSize::body, c, 600); });
        }
    }
    const auto total = _avgAll();
    _promedioBox->setVisible(total.has_value());
    if (total) {
        const QColor c = notas::colorNota(*total);
        _promedio->setText(notas::unDecimal(*total));
        _promedio->setEstilo(
            [c](const Palette &) { return AppText::display(c, AppTextSize::score, 1.2); });
    }
    _guardar->setText(_cargado ? QStringLiteral("Guardar notas del semestre %1").arg(_semestre)
                               : QStringLiteral("Reintentar"));
    _accion->setCurrentIndex(_saving ? 1 : 0);
    _guardar->setEnabled(!_saving);
}

// Takes a copy of the screen, fetches the token, posts, then stores the reply. Control returns to
// the event loop at both co_await points, so the user can go on typing, change semester or close
// the view meanwhile.
QCoro::Task<void> NotasView::_save()
{
    if (_saving)
        co_return;
    // The view may be destroyed while a request is pending. This pointer then turns null, and it
    // has to be tested after each co_await before any member is used.
    QPointer self(this);
    // What is saved is what is on screen now: a chip picked while the token or the post is
    // on its way changes neither the semester nor the grades sent, nor where the reply goes.
    const qint64 semestre = _semestre;
    QMap<QString, QStringList> campos;
    for (auto it = _ctrls.cbegin(); it != _ctrls.cend(); ++it)
        for (const QLineEdit *e : it.value())
            campos[it.key()] << e->text();
    // Set before the first co_await, so that a second call arriving during the request returns at
    // the guard above.
    _saving = true;
    _refrescar();
    auto &auth = AuthService::instance();
    const auto token = co_await auth.get(QStringLiteral("/desktop/api/csrf_token.php"));
    if (!self)
        co_return;
    QString csrf;
    if (token && token->status == 200) {
        if (const auto doc = json::parseObject(token->body)) {
            const auto *v = doc->if_contains("csrf");
            if (v && !v->is_null())
                csrf = json::text(*v);
        }
    }
    const QByteArray body = notas::cuerpoGuardar(_estudianteId, semestre, csrf, campos);
    const QUrl url(auth.baseUrl() + QStringLiteral("/desktop/api/guardar_nota.php"));
    const auto reply = co_await auth.postRaw(url, body);
    if (!self)
        co_return;
    // Cleared before the reply is judged, so the button comes back whether the save worked, was
    // refused or got no reply.
    _saving = false;
    _refrescar();
    // Empty when there is no reply, the status is not 200 or the body is not a JSON object. The
    // final message uses the same test: the server's error text if there is an object, the fixed
    // text otherwise.
    const auto r = reply && reply->status == 200 ? json::parseObject(reply->body) : std::nullopt;
    if (r && json::isTrue(*r, "ok")) {
        const auto *n = r->if_contains("notas");
        // The edits are left alone, so what was typed during the request stays. If semester 1 is
        // sent and chip 2 picked before the reply, entry 1 of the map is replaced and the screen
        // still shows semester 2.
        if (n && n->is_object())
            _notasMap[semestre] = notas::notasDeRespuesta(n->get_object());
        ui::showSnackBar(this, QStringLiteral("Notas guardadas"));
        co_return;
    }
    ui::showSnackBar(this, r ? json::errorText(*r, QStringLiteral("Error al guardar"))
                             : QStringLiteral("Error al guardar"));
}

} // namespace brivana
