// Attendance and grades against the real server over HTTP: the sheet and the grade editor post
// their hand-built bodies (captured as bytes), the group detail and the academic record read
// back what was stored, and the server refuses what does not belong.

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencia_sheet.h"
#include "screens/grupos/asistencias_tab.h"
#include "screens/grupos/estudiante_detalle_screen.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/grupo_detalle_tabs.h"
#include "screens/grupos/notas_tab.h"
#include "screens/grupos/notas_view.h"
#include "services/auth_service.h"
#include "services/form_encoding.h"
#include "services/server_config.h"
#include "services/session_requests.h"
#include "support/auth_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/widget_lookup.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include "widgets/bv_card.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace brivana;
using test::boton;

// Runs the attendance and grade screens against a live test server: one login and one pair of
// groups are set up for the whole class, while each test gets a new window and an empty request
// log. A test drives widgets or posts a hand-built body, checks the bytes the server logged, then
// asks the server again for what it stored. The group detail kept from the start is a snapshot: it
// supplies student ids and the sheet's input, and is not refreshed after a save. Stored records
// outlive the test that made them.
class TestServerAcademia : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    std::unique_ptr<QWidget> _window;
    ui::Navigator *_nav = nullptr;
    // Bottom page of the navigator, rebuilt by init(); the sheet is opened from it and its snack
    // bars are read through it.
    QWidget *_page = nullptr;
    json::Object _grupo;     // a group with students
    json::Object _detalle;   // its ver_grupo reply
    QString _otroEstudiante; // a student of another group

    // Blocks until the reply is in. No reply, a status other than 200 and a body that is not an
    // object all give an empty object, on which at() throws, so callers unsure of the result use
    // if_contains.
    json::Object verGrupo(const QString &id)
    {
        const auto r = QCoro::waitFor(AuthService::instance().get(
            QStringLiteral("/desktop/api/ver_grupo.php"), {{QStringLiteral("id"), id}}));
        if (!r || r->status != 200)
            return {};
        return json::parseObject(r->body).value_or(json::Object());
    }
    json::Object verEstudiante(const QString &id, const QString &grupo)
    {
        const auto r = QCoro::waitFor(AuthService::instance().get(
            QStringLiteral("/desktop/api/ver_estudiante.php"),
            {{QStringLiteral("id"), id}, {QStringLiteral("grupo_id"), grupo}}));
        if (!r || r->status != 200)
            return {};
        return json::parseObject(r->body).value_or(json::Object());
    }
    // Unlike the two readers above, this ignores the status: a refusal's body is returned like any
    // other, so tests can read its "error". No reply gives an empty object.
    json::Object postRaw(const QString &path, const QByteArray &body)
    {
        auto &auth = AuthService::instance();
        const auto r = QCoro::waitFor(auth.postRaw(QUrl(auth.baseUrl() + path), body));
        return r ? json::parseObject(r->body).value_or(json::Object()) : json::Object();
    }
    // Asked for anew at each use and returned unescaped; whoever puts it into a form body must
    // escape it.
    QString token()
    {
        const auto r = QCoro::waitFor(
            AuthService::instance().get(QStringLiteral("/desktop/api/csrf_token.php")));
        return json::text(json::parseObject(r->body).value_or(json::Object()), "csrf");
    }
    // Ids in the order of the snapshot, so index 0 and index 1 mean the same two students in every
    // test.
    QStringList estudiantes() const
    {
        QStringList ids;
        for (const auto &e : json::objectsOf(_detalle.at("estudiantes").as_array()))
            ids << json::text(e, "id");
        return ids;
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        // The address is known only once the server is up, and the login below needs it.
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        const auto g = QCoro::waitFor(
            AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php")));
        // The first group with students becomes the group under test, and the first student of the
        // next such group becomes the outsider. With groups A (empty), B (3 students) and C (2), A
        // is skipped, B is kept and C lends its first student. Further groups change nothing.
        for (const auto &grupo : json::objectsOf(*okList(g, "grupos"))) {
            const json::Object d = verGrupo(json::text(grupo, "id"));
            // Covers the empty object of a failed fetch as well as a missing, mistyped or empty
            // list.
            const auto *e = d.if_contains("estudiantes");
            if (!e || !e->is_array() || e->get_array().empty())
                continue;
            if (_grupo.empty()) {
                _grupo = grupo;
                _detalle = d;
            } else if (_otroEstudiante.isEmpty()) {
                _otroEstudiante = json::text(e->get_array().at(0).as_object(), "id");
            }
        }
        QVERIFY(!_grupo.empty());
        QVERIFY(!_otroEstudiante.isEmpty());
        // The attendance test uses student 0 and the grades test student 1.
        QVERIFY(estudiantes().size() >= 2);
        // The demo data has attendance and grades.
        QVERIFY(!_detalle.at("asistencias").as_array().empty());
        QVERIFY(!_detalle.at("notas").as_array().empty());
    }
    void init()
    {
        _window = std::make_unique<QWidget>();
        auto *l = new QVBoxLayout(_window.get());
        _nav = new ui::Navigator(_window.get());
        l->addWidget(_nav);
        _page = new QWidget;
        _nav->pushDetached(_page);
        _window->resize(900, 900);
        _window->show();
        // Tests expect exact request counts per path, so posts from earlier tests and the fetches
        // of initTestCase() must not be in the log.
        _server->clearRequests();
    }
    void cleanup()
    {
        // The window goes first, taking its widgets along, so that no screen can start another
        // request while the service settles.
        _window.reset();
        QVERIFY(test::settle(AuthService::instance()));
    }

    // The sheet's post as bytes, then the group detail shows the stored record.
    void attendanceSaveOverHttp()
    {
        int reloads = 0;
        QPointer<QWidget> page = _page;
        // The message callback holds a QPointer because it may run after the page is gone; the
        // reload callback only counts, so the test can tell that one save asks for one reload.
        mostrarRegistrarAsistencia(_page, RegistroAsistencia{_detalle, _grupo,
                                                             [page](const QString &t) {
                                                                 if (page)
                                                                     ui::showSnackBar(page, t);
                                                             },
                                                             [&] { ++reloads; }});
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = _window->findChild<QWidget *>("registrarAsistenciaSheet")));
        // Read from the sheet instead of fixed, since the dates on offer need not be the same on
        // every run.
        const QString fecha = sheet->findChild<QComboBox *>("fechaCombo")->currentText();
        // Clears every mark first, so the single click below leaves exactly one student present
        // whatever the sheet started with.
        QTest::mouseClick(boton(sheet, "Ninguno"), Qt::LeftButton);
        const QString primero = estudiantes().at(0);
        auto *box = sheet->findChild<QCheckBox *>(QStringLiteral("presente_") + primero);
        // A QCheckBox reacts only over its indicator and label. The centre of a wide box can fall
        // on blank space, so the click goes 8 pixels from the left edge.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTest::mouseClick(boton(sheet, "Registrar"), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(_page), QStringLiteral("Asistencia registrada"));
        QCOMPARE(reloads, 1);

        const auto reqs =
            _server->requestsTo(QStringLiteral("/desktop/api/guardar_asistencia.php"));
        QCOMPARE(reqs.size(), std::size_t(1));
        const std::string body = reqs[0].body;
        // Start and end of the body are compared and the token between them is left out, as it
        // can't be predicted. For group 7 the start would read
        // "grupo_id=7&fecha=2026-05-11&csrf=". The brackets of presentes[] travel unescaped here,
        // unlike those in the grades body.
        const std::string head = "grupo_id=" + json::text(_grupo, "id").toStdString() +
                                 "&fecha=" + fecha.toStdString() + "&csrf=";
        QVERIFY2(body.starts_with(head), body.c_str());
        QVERIFY2(body.ends_with("&presentes[]=" + primero.toStdString()), body.c_str());
        QCOMPARE(reqs[0].header("content-type"), std::string("application/x-www-form-urlencoded"));

        const json::Object d = verGrupo(json::text(_grupo, "id"));
        // Gathers ids from every record of that date, so a second record or an extra student would
        // lengthen the list and fail the comparison.
        QStringList presentes;
        for (const auto &a : json::objectsOf(d.at("asistencias").as_array()))
            if (json::text(a, "fecha") == fecha)
                for (const auto &id : a.at("presentes").as_array())
                    presentes << json::text(id);
        QCOMPARE(presentes, QStringList{primero});

        // Saving the date again with nobody replaces the sheet.
        const QByteArray vacio = "grupo_id=" + json::text(_grupo, "id").toUtf8() +
                                 "&fecha=" + fecha.toUtf8() +
                                 "&csrf=" + form::componentEscape(token());
        // Nobody present is expressed by sending no presentes[] field at all, and the server must
        // still accept it.
        QVERIFY(json::isTrue(postRaw(QStringLiteral("/desktop/api/guardar_asistencia.php"), vacio),
                             "ok"));
        for (const auto &a :
             json::objectsOf(verGrupo(json::text(_grupo, "id")).at("asistencias").as_array()))
            if (json::text(a, "fecha") == fecha)
                QVERIFY(a.at("presentes").as_array().empty());
    }

    void attendanceRefusals_data()
    {
        // OTRO is a placeholder that the test replaces with the outsider's id.
        QTest::addColumn<QString>("cuerpo"); // after grupo_id, fecha and csrf
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<QString>("error");
        QTest::newRow("student of another group") << "&presentes[]=OTRO"
                                                  << "2026-05-11"
                                                  << "Un estudiante no pertenece a este grupo.";
        // Already percent-encoded: the server decodes it to "1 OR 1", which starts with a digit
        // but is not a number.
        QTest::newRow("not an id") << "&presentes[]=1%20OR%201"
                                   << "2026-05-11"
                                   << "Estudiante no válido.";
        // Month 13, with no students listed, so the date is the only thing to refuse.
        QTest::newRow("bad date") << ""
                                  << "2026-13-01"
                                  << "Fecha no válida.";
    }
    void attendanceRefusals()
    {
        QFETCH(QString, cuerpo);
        QFETCH(QString, fecha);
        QFETCH(QString, error);
        cuerpo.replace(QStringLiteral("OTRO"), _otroEstudiante);
        // Group and token are valid in every row, which leaves the row's own field as the cause of
        // the refusal.
        const QByteArray body = "grupo_id=" + json::text(_grupo, "id").toUtf8() +
                                "&fecha=" + fecha.toUtf8() +
                                "&csrf=" + form::componentEscape(token()) + cuerpo.toUtf8();
        const json::Object r = postRaw(QStringLiteral("/desktop/api/guardar_asistencia.php"), body);
        QVERIFY(!json::isTrue(r, "ok"));
        // The exact message shows that the intended check refused, not some other one.
        QCOMPARE(json::text(r, "error"), error);
    }

    void attendanceNeedsToken()
    {
        auto &auth = AuthService::instance();
        // Goes to the service directly because the postRaw() helper drops the status, which is
        // what matters here. Group and date are well formed; only the token is wrong.
        const auto r = QCoro::waitFor(auth.postRaw(
            QUrl(auth.baseUrl() + QStringLiteral("/desktop/api/guardar_asistencia.php")),
            "grupo_id=" + json::text(_grupo, "id").toUtf8() + "&fecha=2026-05-11&csrf=x"));
        QVERIFY(r);
        QCOMPARE(r->status, 403);
    }

    // The editor's post as bytes; the record reads the grades back, the comma kept.
    void gradesSaveOverHttp()
    {
        const QString id = estudiantes().at(1);
        const QString grupo = json::text(_grupo, "id");
        auto *ficha = new EstudianteDetalleScreen(id.toLongLong(), grupo.toLongLong(),
                                                  QStringLiteral("Alguien"));
        _nav->pushDetached(ficha);
        // The grade fields are looked up and used at once below, so the record has to be loaded
        // first.
        QTRY_VERIFY(!ficha->isLoading());
        // Chosen before typing, so the text goes into the fields of semester 3, the number
        // expected in the body.
        QTest::mouseClick(ficha->findChild<QPushButton *>("semestre3"), Qt::LeftButton);
        auto *c1 = ficha->findChild<QLineEdit *>("n_cognitivo_1");
        c1->setText(QStringLiteral("3,5"));
        // The outer spaces must be trimmed before sending, while the inner one is kept and encoded
        // as "+".
        ficha->findChild<QLineEdit *>("n_actitudinal_4")->setText(QStringLiteral(" muy bien "));
        QTest::mouseClick(ficha->findChild<QPushButton *>("guardarNotas"), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(ficha), QStringLiteral("Notas guardadas"));

        const auto reqs = _server->requestsTo(QStringLiteral("/desktop/api/guardar_nota.php"));
        QCOMPARE(reqs.size(), std::size_t(1));
        const std::string body = reqs[0].body;
        QVERIFY2(body.starts_with("estudiante_id=" + id.toStdString() + "&semestre=3&csrf="),
                 body.c_str());
        // Decoded, this is n[cognitivo][1]=3,5 followed by an empty n[cognitivo][2]: a field left
        // blank is still sent.
        QVERIFY2(body.find("&n%5Bcognitivo%5D%5B1%5D=3%2C5&n%5Bcognitivo%5D%5B2%5D=&") !=
                     std::string::npos,
                 body.c_str());
        QVERIFY2(body.ends_with("&n%5Bactitudinal%5D%5B4%5D=muy+bien"), body.c_str());

        const json::Object r = verEstudiante(id, grupo);
        QVERIFY(json::isTrue(r, "ok"));
        QString c1Guardada;
        QString a4Guardada;
        // Grades come back as one flat list, so each is found by semester, area and item. One that
        // was not stored leaves its string empty and fails below.
        for (const auto &n : json::objectsOf(r.at("notas").as_array())) {
            if (json::text(n, "semestre") != "3")
                continue;
            if (json::text(n, "area") == "cognitivo" && json::text(n, "item") == "1")
                c1Guardada = json::text(n, "nota");
            if (json::text(n, "area") == "actitudinal" && json::text(n, "item") == "4")
                a4Guardada = json::text(n, "nota");
        }
        QCOMPARE(c1Guardada, QStringLiteral("3,5"));
        QCOMPARE(a4Guardada, QStringLiteral("muy bien"));
    }

    void gradeRefusals_data()
    {
        QTest::addColumn<QString>("cuerpo");
        QTest::addColumn<QString>("error");
        QTest::newRow("semester 4") << "estudiante_id=ID&semestre=4"
                                    << "Semestre no válido.";
        QTest::newRow("no student") << "estudiante_id=0&semestre=1"
                                    << "El estudiante no existe.";
    }
    void gradeRefusals()
    {
        QFETCH(QString, cuerpo);
        QFETCH(QString, error);
        // The match is case-sensitive, so only the value ID is replaced and the "id" within
        // estudiante_id stays.
        cuerpo.replace(QStringLiteral("ID"), estudiantes().at(0));
        const json::Object r = postRaw(QStringLiteral("/desktop/api/guardar_nota.php"),
                                       cuerpo.toUtf8() + "&csrf=" + form::queryEscape(token()));
        QVERIFY(!json::isTrue(r, "ok"));
        QCOMPARE(json::text(r, "error"), error);
    }

    // In the group detail: the attendance tab and its button open the sheet, a save reloads the
    // detail and the tab shows the new record; the grades tab opens the academic record.
    void groupDetailTabs()
    {
        auto *d = new GrupoDetalleScreen(_grupo);
        _nav->pushDetached(d);
        QTRY_VERIFY(!d->isLoading());
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Asistencias);
        QTRY_VERIFY(qobject_cast<AsistenciasTab *>(d->tabPage()));
        // Today is pinned to the first date the tab shows (today's class or the next one), so
        // that the sheet offers it and the tab keeps it in view whatever day the test runs.
        QString primera;
        // Cards without the property yield an empty string, so the search goes on to the first
        // card that has a date.
        for (auto *card : d->tabPage()->findChildren<BvCard *>())
            if (primera.isEmpty())
                primera = card->property("fecha").toString();
        QVERIFY(!primera.isEmpty());
        academia::fijarHoyParaPruebas(primera);
        // A failed check returns from the function at once; the guard still lifts the pinned date,
        // so later tests don't inherit it.
        const auto hoyReal = qScopeGuard([] { academia::fijarHoyParaPruebas(QString()); });
        // Selecting the current tab again would change nothing, so the test leaves and returns to
        // have the attendance tab shown under the pinned date.
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Notas);
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Asistencias);
        QTRY_VERIFY(qobject_cast<AsistenciasTab *>(d->tabPage()));
        d->fab()->click();
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = _window->findChild<QWidget *>("registrarAsistenciaSheet")));
        const QString fecha = sheet->findChild<QComboBox *>("fechaCombo")->currentText();
        // Opening the screen has already fetched the detail, so the count is taken just before
        // saving and only the increase of one is checked.
        const auto cargas =
            _server->requestsTo(QStringLiteral("/desktop/api/ver_grupo.php")).size();
        QTest::mouseClick(boton(sheet, "Todos"), Qt::LeftButton);
        QTest::mouseClick(boton(sheet, "Registrar"), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(d), QStringLiteral("Asistencia registrada"));
        QTRY_COMPARE(_server->requestsTo(QStringLiteral("/desktop/api/ver_grupo.php")).size(),
                     cargas + 1);
        QTRY_VERIFY(!d->isLoading());
        QCOMPARE(fecha, primera);
        // Looks up the tab page on every poll, since the reload may replace it and a kept pointer
        // could be stale.
        const auto registrada = [&] {
            if (!qobject_cast<AsistenciasTab *>(d->tabPage()))
                return false;
            for (auto *card : d->tabPage()->findChildren<BvCard *>("fechaConRegistro"))
                if (card->property("fecha").toString() == fecha)
                    return true;
            return false;
        };
        QTRY_VERIFY(registrada());

        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Notas);
        QTRY_VERIFY(qobject_cast<NotasTab *>(d->tabPage()));
        const auto cards = d->tabPage()->findChildren<BvCard *>("notaEstudiante");
        QVERIFY(!cards.isEmpty());
        QTest::mouseClick(cards.first(), Qt::LeftButton);
        EstudianteDetalleScreen *ficha = nullptr;
        QTRY_VERIFY((ficha = _window->findChild<EstudianteDetalleScreen *>()));
        QCOMPARE(ficha->grupoFichaId(), json::idOf(_grupo).value_or(-1));
        QCOMPARE(QString::number(ficha->estudianteId()),
                 cards.first()->property("estudiante").toString());
        QTRY_VERIFY(!ficha->isLoading());
        QVERIFY(ficha->findChild<QLineEdit *>("n_cognitivo_1"));

        // The students tab's record button goes through the same hook.
        _nav->pop();
        // Two different made-up ids, so swapping student and group would show. Only their
        // hand-over is checked, not a loaded record.
        grupo_detalle::abrirFichaAcademica(d, 77, 8, QStringLiteral("Otro"));
        EstudianteDetalleScreen *otra = nullptr;
        // Taken from the top of the navigator, because a search through the window might still
        // find the record just popped.
        QTRY_VERIFY((otra = qobject_cast<EstudianteDetalleScreen *>(_nav->top())));
        QCOMPARE(otra->estudianteId(), 77);
        QCOMPARE(otra->grupoFichaId(), 8);
    }

    // The record of a student in a group they do not belong to is refused.
    void recordOfAnotherGroup()
    {
        const json::Object r = verEstudiante(_otroEstudiante, json::text(_grupo, "id"));
        QVERIFY(!json::isTrue(r, "ok"));
        // The same group with one of its own students is accepted, so the refusal above is down to
        // the student.
        const json::Object bien = verEstudiante(estudiantes().at(0), json::text(_grupo, "id"));
        QVERIFY(json::isTrue(bien, "ok"));
        QVERIFY(bien.at("asistencias").is_array());
        QVERIFY(bien.contains("total_clases"));
    }
};

BRIVANA_TEST_MAIN(TestServerAcademia)
#include "tst_server_academia.moc"
