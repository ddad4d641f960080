#include "screens/grupos/asistencia_sheet.h"

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencia_reglas.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace brivana {

namespace {

using academia::EstiloLabel;

// Gives an empty array for a missing key or a value of another type, so a reply without students
// or records needs no special case.
json::Array listaDe(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_array() ? v->get_array() : json::Array();
}

// The widget shown in the bottom sheet. It holds its own copy of the reply, so changing the date
// needs no new request, and it watches the caller's widget through a QPointer, because that widget
// can go away while a save is running.
class AsistenciaSheet : public QWidget {
public:
    AsistenciaSheet(RegistroAsistencia registro, QStringList fechas, const QString &fecha,
                    QPointer<QWidget> context)
        : _registro(std::move(registro))
        , _context(std::move(context))
        , _fechas(std::move(fechas))
        , _fecha(fecha)
    {
        setObjectName(QStringLiteral("registrarAsistenciaSheet"));
        for (const auto &e : json::objectsOf(listaDe(_registro.data, "estudiantes")))
            _estudiantes.append({json::text(e, "id"), json::text(e, "nombre")});
        // The dates that already have a record; the date list marks them with a green check.
        QSet<QString> conRegistro;
        for (const auto &r : json::objectsOf(listaDe(_registro.data, "asistencias")))
            conRegistro.insert(json::text(r, "fecha"));

        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _contenido = new QWidget;
        _contenido->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        auto *col = new QVBoxLayout(_contenido);
        col->setContentsMargins(AppMetrics::space20, AppMetrics::space12, AppMetrics::space20,
                                AppMetrics::space20);
        col->setSpacing(AppMetrics::space12);

        // The sheet route draws the drag handle.
        auto *titulo =
            new EstiloLabel(QStringLiteral("Registrar asistencia"), [](const Palette &p) {
                return AppText::display(p.foreground, AppTextSize::sheetTitle);
            });
        titulo->setObjectName(QStringLiteral("sheetTitle"));
        col->addWidget(titulo);

        auto *fechaCol = new QVBoxLayout;
        fechaCol->setSpacing(AppMetrics::space6);
        fechaCol->addWidget(new EstiloLabel(QStringLiteral("FECHA DE CLASE"), [](const Palette &) {
            return AppText::overline(QColor::fromRgba(AppColors::gold), AppTextSize::overlineSmall);
        }));
        _combo = new QComboBox;
        _combo->setObjectName(QStringLiteral("fechaCombo"));
        const QIcon check =
            AppIcons::icon(QStringLiteral("check_circle"), QColor::fromRgba(AppColors::success));
        // Items go in the order of _fechas, so a combo index is also an index into that list; the
        // change handler relies on this.
        for (const QString &f : std::as_const(_fechas)) {
            if (conRegistro.contains(f))
                _combo->addItem(check, f, f);
            else
                _combo->addItem(f, f);
        }
        // indexOf gives -1 for a date that is not in the list; the first entry, the newest date,
        // is then chosen.
        _combo->setCurrentIndex(std::max<qsizetype>(0, _fechas.indexOf(_fecha)));
        // Connected after the items and the first index are set. Connected earlier, those changes
        // would run _refrescar while _contador is still null.
        connect(_combo, &QComboBox::currentIndexChanged, this, [this](int i) {
            // The combo reports -1 when it has no current item.
            if (i < 0 || i >= _fechas.size())
                return;
            _fecha = _fechas.at(i);
            // Ticks made for the previous date are dropped; the new date starts from its own
            // record, or from all students.
            _seleccion = asistencia::seleccionInicial(_registro.data, _fecha);
            _refrescar();
        });
        fechaCol->addWidget(_combo);
        col->addLayout(fechaCol);

        auto *fila = new QHBoxLayout;
        _contador = new EstiloLabel(
            {}, [](const Palette &p) { return AppText::inter(AppTextSize::meta, p.muted, 600); });
        _contador->setObjectName(QStringLiteral("contador"));
        fila->addWidget(_contador, 1);
        auto *todos = new QPushButton(QStringLiteral("Todos"));
        todos->setObjectName(QStringLiteral("todos"));
        AppTheme::setButtonVariant(todos, ButtonVariant::Text);
        connect(todos, &QPushButton::clicked, this, [this] {
            // Rebuilt from the student list, so the ids end up in its order. The contains check
            // keeps an id shared by two students from being posted twice.
            _seleccion.clear();
            for (const auto &e : std::as_const(_estudiantes))
                if (!_seleccion.contains(e.first))
                    _seleccion.append(e.first);
            _refrescar();
        });
        fila->addWidget(todos);
        auto *ninguno = new QPushButton(QStringLiteral("Ninguno"));
        ninguno->setObjectName(QStringLiteral("ninguno"));
        AppTheme::setButtonVariant(ninguno, ButtonVariant::Text);
        connect(ninguno, &QPushButton::clicked, this, [this] {
            // An empty selection can be saved too: the body then has no presentes[] pair.
            _seleccion.clear();
            _refrescar();
        });
        fila->addWidget(ninguno);
        col->addLayout(fila);

        const Palette &pal = AppTheme::of(this);
        // Drawn once here and shared by all rows, so _refrescar merely swaps pixmaps.
        _ticked = AppIcons::icon(QStringLiteral("check_circle"), pal.success).pixmap(20, 20);
        _unticked = AppIcons::icon(QStringLiteral("cancel"), pal.error).pixmap(20, 20);
        for (const auto &e : std::as_const(_estudiantes)) {
            auto *row = new QHBoxLayout;
            row->setSpacing(AppMetrics::space10);
            auto *icon = new QLabel;
            icon->setFixedSize(20, 20);
            row->addWidget(icon);
            auto *box = new QCheckBox(e.second);
            box->setObjectName(QStringLiteral("presente_") + e.first);
            row->addWidget(box, 1);
            const QString id = e.first;
            // Uses clicked and not toggled: _refrescar calls setChecked, which emits toggled but
            // not clicked, so repainting the rows never comes back into this handler.
            connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
                // Removing before appending keeps the id in the list at most once. Unticking and
                // ticking again moves it to the end: 3, 5, 8 becomes 5, 8, 3 after student 3 is
                // toggled twice.
                _seleccion.removeAll(id);
                if (on)
                    _seleccion.append(id);
                _refrescar();
            });
            _filas.append({box, icon, id});
            col->addLayout(row);
        }

        _registrar = new QPushButton(QStringLiteral("Registrar"));
        _registrar->setObjectName(QStringLiteral("registrar"));
        AppTheme::setButtonVariant(_registrar, ButtonVariant::Filled);
        // The returned task is dropped on purpose: a QCoro task starts when called and runs on to
        // its end without being awaited.
        connect(_registrar, &QPushButton::clicked, this, [this] { _guardar(); });
        col->addSpacing(AppMetrics::space4);
        col->addWidget(_registrar);
        ui::keepClearOfSnackBars(_registrar);

        scroll->setWidget(_contenido);
        outer->addWidget(scroll);

        // Comes last because _refrescar needs the counter and the filled _filas.
        _seleccion = asistencia::seleccionInicial(_registro.data, _fecha);
        _refrescar();
    }

    // Asks for the height of the whole content, since a scroll area's own hint is capped and would
    // make a long student list open too small. The width is at least 480.
    QSize sizeHint() const override
    {
        const QSize c = _contenido->sizeHint();
        return {std::max(480, c.width()), c.height() + 2};
    }

private:
    // Copies _seleccion to the widgets and never the other way round. Call it after each change of
    // the selection, or the counter and the ticks go stale.
    void _refrescar()
    {
        _contador->setText(
            QStringLiteral("%1/%2 presentes").arg(_seleccion.size()).arg(_estudiantes.size()));
        for (const auto &f : std::as_const(_filas)) {
            const bool on = _seleccion.contains(f.id);
            f.box->setChecked(on);
            f.icon->setPixmap(on ? _ticked : _unticked);
        }
    }

    // Saves in two requests, the token first and then the post. A failed token request leaves the
    // sheet open with its ticks for another try; once the post has been answered the sheet closes
    // whatever the outcome.
    QCoro::Task<void> _guardar()
    {
        // The sheet can be closed during either wait. This pointer lives in the coroutine's frame
        // and is checked after each co_await, before a member is touched.
        QPointer self(this);
        // One save at a time: a second press would post the sheet twice.
        _registrar->setEnabled(false);
        auto &auth = AuthService::instance();
        const auto token = co_await auth.get(QStringLiteral("/desktop/api/csrf_token.php"));
        if (!self)
            co_return;
        const auto doc =
            token && token->status == 200 ? json::parseObject(token->body) : std::nullopt;
        if (!doc) {
            _avisar(QStringLiteral("Error CSRF"));
            _registrar->setEnabled(true);
            co_return;
        }
        const QByteArray body = asistencia::cuerpoRegistro(
            json::text(_registro.grupo, "id"), _fecha, json::text(*doc, "csrf"), _seleccion);
        const QUrl url(auth.baseUrl() + QStringLiteral("/desktop/api/guardar_asistencia.php"));
        const auto reply = co_await auth.postRaw(url, body);
        if (!self)
            co_return;
        // The sheet goes; what follows must not touch it.
        const RegistroAsistencia registro = _registro;
        // Copied for the same reason as the record above: the callbacks and the check on the
        // caller's widget are needed after the pop.
        const QPointer<QWidget> context = _context;
        if (auto *nav = ui::Navigator::of(this))
            nav->popRoute(this);
        if (!context)
            co_return;
        const auto r =
            reply && reply->status == 200 ? json::parseObject(reply->body) : std::nullopt;
        // No reply, a status other than 200 or a body that is no object: nothing is known of the
        // save, so the list is not reloaded.
        if (!r) {
            if (registro.showSnack)
                registro.showSnack(QStringLiteral("Error al registrar"));
            co_return;
        }
        // A 200 reply can still refuse the save; without a true "ok" the server's own error text
        // is shown and no reload follows.
        const bool ok = json::isTrue(*r, "ok");
        if (registro.showSnack)
            registro.showSnack(ok ? QStringLiteral("Asistencia registrada")
                                  : json::errorText(*r, QStringLiteral("Error")));
        if (ok && registro.reload)
            registro.reload();
    }

    void _avisar(const QString &text)
    {
        // The callback is held back once the caller's widget is gone, as it may refer to it.
        if (_context && _registro.showSnack)
            _registro.showSnack(text);
    }

    // One check row. The widgets belong to the sheet's layout; the id links them to _seleccion.
    struct Fila {
        QCheckBox *box;
        QLabel *icon;
        QString id;
    };

    RegistroAsistencia _registro;
    QPointer<QWidget> _context;
    QStringList _fechas; // newest first
    QString _fecha;
    QStringList _seleccion; // id texts, in the order they were ticked
    // Id and name, in the order of the reply.
    QList<std::pair<QString, QString>> _estudiantes;
    QList<Fila> _filas;
    QWidget *_contenido = nullptr;
    QComboBox *_combo = nullptr;
    EstiloLabel *_contador = nullptr;
    QPushButton *_registrar = nullptr;
    QPixmap _ticked;
    QPixmap _unticked;
};

} // namespace

void mostrarRegistrarAsistencia(QWidget *context, RegistroAsistencia registro,
                                std::optional<QString> fechaFija)
{
    const auto avisar = [&](const QString &t) {
        if (registro.showSnack)
            registro.showSnack(t);
    };
    if (listaDe(registro.data, "estudiantes").empty()) {
        avisar(QStringLiteral("No hay estudiantes"));
        return;
    }
    const auto *g = registro.data.if_contains("grupo");
    // The group in the reply is preferred for finding the class dates; the map the detail was
    // opened with stands in when the reply has none.
    const json::Object grupo = g && g->is_object() ? g->get_object() : registro.grupo;
    QStringList fechas = asistencia::fechasDeClase(registro.data, grupo);
    if (fechas.isEmpty()) {
        avisar(QStringLiteral("No hay clases registradas"));
        return;
    }
    // fechasDeClase ascends, while fechaInicial and the sheet's date list want the newest first.
    std::reverse(fechas.begin(), fechas.end());
    const QString fecha = asistencia::fechaInicial(fechas, fechaFija, academia::hoy());
    // The record is moved away here, so avisar, which refers to it, must not be called below this
    // line.
    auto *sheet = new AsistenciaSheet(std::move(registro), fechas, fecha, context);
    ui::showBottomSheet(context, sheet, false, 0.9);
}

} // namespace brivana
