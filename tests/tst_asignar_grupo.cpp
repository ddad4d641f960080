// Enrolment in a group and withdrawal from it, over real HTTP to the in-process server.

#include "screens/personas/asignar_grupo_sheet.h"
#include "screens/personas/personas_filtro.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/widget_lookup.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/hold_confirm_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>
#include <optional>

using namespace brivana;
using test::boton;

namespace {

// Without grupo the record has no grupo_id key at all, which is a different input from an empty
// text id. The parameter is a JSON value so that a row can pass the id as a number or as text, for
// example 3 or "4".
PersonaRecord unaPersona(qint64 id, const char *nombres, const char *apellidos,
                         std::optional<boost::json::value> grupo = std::nullopt,
                         const char *grupoNombre = "")
{
    PersonaRecord p;
    p["id"] = id;
    p["nombres"] = nombres;
    p["apellidos"] = apellidos;
    if (grupo)
        p["grupo_id"] = *grupo;
    p["grupo_nombre"] = grupoNombre;
    return p;
}

// The comma fold appends the arguments in call order. An empty pack is valid for this operator, so
// lista() gives an empty list.
template <class... P> QList<PersonaRecord> lista(P... p)
{
    QList<PersonaRecord> out;
    (out.append(PersonaRecord(p)), ...);
    return out;
}

// findChildren searches all descendants, hidden ones included. The texts are joined with '|', so a
// contains() check for a phrase matches only inside a single label, never across two neighbours.
QString labelsOf(QWidget *w)
{
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>())
        out << l->text();
    return out.join(QLatin1Char('|'));
}

} // namespace

// One server and one login serve the whole run, while the window is rebuilt around each test. Qt
// Test runs the slots in declaration order, so what enrolOverHttp changes on the server is already
// there when withdrawOverHttp reads the list.
class TestAsignarGrupo : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    // Owns the widget tree. _nav is its child and is deleted with it, so that pointer is usable
    // only between init and cleanup.
    std::unique_ptr<QWidget> _window;
    ui::Navigator *_nav = nullptr;
    QWidget *_page = nullptr;
    // Copied once from the server at start-up. enrolOverHttp works out from it how many rows the
    // picker must show.
    boost::json::array _grupos;

    // Parses the form body of the latest enrolment request. With no request it returns an empty
    // query, so a comparison fails with a readable message instead of calling back() on an empty
    // container.
    QUrlQuery ultimoEnvio()
    {
        const auto reqs = _server->requestsTo(QStringLiteral("/desktop/api/asignar_grupo.php"));
        return reqs.empty() ? QUrlQuery() : QUrlQuery(QString::fromStdString(reqs.back().body));
    }

private slots:
    // The order matters: the base URL exists only once the server is up, and the configuration
    // must point to it before the login. A failed check here makes Qt Test skip the test
    // functions.
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        const auto g = QCoro::waitFor(
            AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php")));
        // The reply is tested before its status is read, and the parse below dereferences it
        // again, so this check has to come first.
        QVERIFY(g && g->status == 200);
        _grupos = json::parseObject(g->body)->at("grupos").as_array();
        QVERIFY(_grupos.size() >= 2);
    }

    // Runs before each test function and each data row. Clearing the request log last keeps the
    // login and earlier tests out of it, which the checks for "no request sent" depend on.
    void init()
    {
        _window = std::make_unique<QWidget>();
        auto *l = new QVBoxLayout(_window.get());
        _nav = new ui::Navigator(_window.get());
        l->addWidget(_nav);
        _page = new QWidget;
        _nav->pushDetached(_page);
        _window->resize(1000, 800);
        _window->show();
        _server->clearRequests();
    }
    void cleanup()
    {
        // The window goes first, so no widget of the finished test exists any more while settle
        // runs.
        _window.reset();
        QVERIFY(test::settle(AuthService::instance()));
    }

    void resumen_data()
    {
        QTest::addColumn<QList<PersonaRecord>>("personas");
        QTest::addColumn<QString>("esperado");
        const boost::json::value siete = 7;
        QTest::newRow("one, already in the group")
            << lista(unaPersona(1, "Ana", "Ruiz", siete))
            << "Vas a matricular a Ana Ruiz en Teens. 1 ya está en este grupo.";
        // Ids 3 and "4" both differ from 7, which gives the 2 to be moved. The third person has no
        // group and adds to neither count.
        QTest::newRow("three, two elsewhere")
            << lista(unaPersona(1, "A", "B", boost::json::value(3)),
                     unaPersona(2, "C", "D", boost::json::value("4")), unaPersona(3, "E", "F"))
            << "Vas a matricular 3 personas en Teens. 2 están en otro grupo y se moverán con "
               "su historial (pagos, asistencias, notas).";
        // Text "7" counts as already enrolled, "" as no group and 2 as elsewhere. Both counts are
        // therefore 1, which also covers the singular wording of both sentences.
        QTest::newRow("text 7 is group 7, empty is none")
            << lista(unaPersona(1, "A", "B", boost::json::value("7")),
                     unaPersona(2, "C", "D", boost::json::value("")),
                     unaPersona(3, "E", "F", boost::json::value(2)))
            << "Vas a matricular 3 personas en Teens. 1 está en otro grupo y se moverá con su "
               "historial (pagos, asistencias, notas). 1 ya está en este grupo.";
    }
    void resumen()
    {
        QFETCH(QList<PersonaRecord>, personas);
        QFETCH(QString, esperado);
        boost::json::object g;
        // The group id is text here while the first row holds the number 7, so the summary must
        // match ids across JSON types.
        g["id"] = "7";
        g["nombre"] = "Teens";
        QCOMPARE(asignar_grupo::resumenMatricula(personas, g), esperado);
    }

    void idsAsJsonText()
    {
        // The person with id 0 is dropped from the result, and the other ids keep their order.
        QCOMPARE(asignar_grupo::personaIdsJson(lista(
                     unaPersona(12, "a", "b"), unaPersona(0, "c", "d"), unaPersona(40, "e", "f"))),
                 QStringLiteral("[12,40]"));
        QCOMPARE(asignar_grupo::personaIdsJson(lista()), QStringLiteral("[]"));
    }

    void emptyListShowsNothing()
    {
        // Nobody clicks anything here, so the wait can end only if the call returns by itself.
        // Depth 1 is the page pushed in init, with nothing above it.
        QVERIFY(!QCoro::waitFor(mostrarAsignarGrupo(_page, {})));
        QCOMPARE(_nav->depth(), 1);
    }

    // Picker (graduated groups left out, accent-blind search), summary, request, snack bar,
    // then the dialog of the person the server did not find.
    void enrolOverHttp()
    {
        const auto reply = QCoro::waitFor(
            AuthService::instance().get(QStringLiteral("/desktop/api/listar_personas.php")));
        const auto personas = json::parseObject(reply->body)->at("personas").as_array();
        const PersonaRecord real = personas.at(0).as_object();
        // One person the server lists and one made-up id, so a single request gives both a success
        // and a person left unprocessed.
        const QList<PersonaRecord> gente = lista(real, unaPersona(987654, "Nadie", "Fantasma"));

        // Empty means the flow is still open, which a plain bool could not tell apart from a
        // refusal.
        std::optional<bool> answer;
        // The coroutine starts at the call and suspends at co_await, leaving the test free to
        // click. It reaches answer and gente through the lambda's references, so the lambda and
        // those locals must outlive it.
        auto run = [&]() -> QCoro::Task<void> {
            answer = co_await mostrarAsignarGrupo(_page, gente);
        };
        run();
        QListWidget *list = nullptr;
        // The rows arrive asynchronously, so the lookup is repeated until the list exists and has
        // content.
        QTRY_VERIFY((list = _window->findChild<QListWidget *>(QStringLiteral("grupoList"))) &&
                    list->count() > 0);
        QVERIFY(labelsOf(_window.get()).contains(QStringLiteral("Asignar 2 personas a grupo")));
        int activos = 0;
        for (const auto &g : _grupos)
            if (!json::isTrueOr1(g.as_object(), "graduado"))
                ++activos;
        QCOMPARE(list->count(), activos);
        QString nombre;
        for (const auto &g : _grupos)
            if (json::text(g.as_object(), "nombre").contains(QStringLiteral("Fotografía")))
                nombre = json::text(g.as_object(), "nombre");
        QVERIFY(!nombre.isEmpty());
        auto *search = _window->findChild<QWidget *>(QStringLiteral("grupoSearch"));
        // Spaces around the word, capitals and a missing accent must still find the group whose
        // name contains "Fotografía".
        QTest::keyClicks(search->findChild<QLineEdit *>(), QStringLiteral("  FOTOGRAFIA "));
        QTRY_COMPARE(list->count(), 1);
        // Including the line break makes the check cover the whole first line, not just a prefix
        // of a longer name.
        QVERIFY(list->item(0)->text().startsWith(nombre + QLatin1Char('\n')));
        // Item views take mouse events on their viewport, and visualItemRect uses the viewport's
        // coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());

        ui::DialogBody *dialog = nullptr;
        QTRY_VERIFY(
            (dialog = _window->findChild<ui::DialogBody *>(QStringLiteral("confirmarMatricula"))));
        QVERIFY(labelsOf(dialog).contains(
            QStringLiteral("Vas a matricular 2 personas en %1.").arg(nombre)));
        QTest::mouseClick(boton(dialog, QStringLiteral("Matricular")), Qt::LeftButton);

        ui::DialogBody *sinProcesar = nullptr;
        QTRY_VERIFY((sinProcesar = _window->findChild<ui::DialogBody *>(
                         QStringLiteral("sinProcesarDialog"))));
        // Compared without a retry, so the snack bar must already be showing when the dialog can
        // be found.
        QCOMPARE(ui::currentSnackText(_page), QStringLiteral("Matriculadas en %1: 1").arg(nombre));
        QVERIFY(sinProcesar->findChild<QScrollArea *>(QStringLiteral("sinProcesarScroll")));
        const QString lines = labelsOf(sinProcesar);
        QVERIFY2(lines.contains(QStringLiteral("1 sin procesar")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("• Nadie Fantasma: ")), qPrintable(lines));
        // The flow stays open until the dialog is closed. It then answers true, although only one
        // of the two people was enrolled.
        QVERIFY(!answer);
        QTest::mouseClick(boton(sinProcesar, QStringLiteral("Cerrar")), Qt::LeftButton);
        QTRY_VERIFY(answer);
        QVERIFY(*answer);

        const QUrlQuery q = ultimoEnvio();
        QCOMPARE(q.queryItemValue(QStringLiteral("persona_ids"), QUrl::FullyDecoded),
                 QStringLiteral("[%1,987654]").arg(json::text(real, "id")));
        // toLongLong gives 0 for missing or non-numeric text, so this also rejects an absent
        // field.
        QVERIFY(q.queryItemValue(QStringLiteral("grupo_id"), QUrl::FullyDecoded).toLongLong() > 0);
    }

    void withdrawNobodyWithAGroup()
    {
        // The call must finish without input, leaving only the snack bar and no request.
        QVERIFY(!QCoro::waitFor(mostrarRetirarGrupo(_page, lista(unaPersona(1, "A", "B")))));
        QCOMPARE(ui::currentSnackText(_page),
                 QStringLiteral("Ninguna de las seleccionadas tiene grupo"));
        QVERIFY(_server->requestsTo(QStringLiteral("/desktop/api/asignar_grupo.php")).empty());
    }

    // Only the people with a group are withdrawn, with the group id "0"; the server then
    // lists them without one.
    void withdrawOverHttp()
    {
        auto listar = [] {
            const auto reply = QCoro::waitFor(
                AuthService::instance().get(QStringLiteral("/desktop/api/listar_personas.php")));
            return json::parseObject(reply->body)->at("personas").as_array();
        };
        QList<PersonaRecord> conGrupo;
        PersonaRecord sinGrupo;
        for (const auto &v : listar()) {
            const auto &p = v.as_object();
            if (PersonasFiltro::grupoId(p)) {
                if (conGrupo.size() < 2)
                    conGrupo.append(p);
            } else if (sinGrupo.empty()) {
                sinGrupo = p;
            }
        }
        // The scenario needs two people with a group and one without in the server's data, and
        // stops here otherwise.
        QCOMPARE(conGrupo.size(), 2);
        QVERIFY(!sinGrupo.empty());

        std::optional<bool> answer;
        // The person without a group sits in the middle, so the expected ids show both the
        // filtering and the kept order.
        const QList<PersonaRecord> gente{conGrupo[0], sinGrupo, conGrupo[1]};
        auto run = [&]() -> QCoro::Task<void> {
            answer = co_await mostrarRetirarGrupo(_page, gente);
        };
        run();
        HoldConfirmButton *hold = nullptr;
        QTRY_VERIFY(
            (hold = _window->findChild<HoldConfirmButton *>(QStringLiteral("retirarHold"))));
        QVERIFY(labelsOf(_window.get())
                    .contains(QStringLiteral(
                        "2 personas saldrán de su grupo actual. Su historial se conserva.")));
        QTest::mouseClick(hold, Qt::LeftButton);
        QTRY_VERIFY(answer);
        QVERIFY(*answer);
        QCOMPARE(ui::currentSnackText(_page), QStringLiteral("Retiradas del grupo: 2"));

        const QUrlQuery q = ultimoEnvio();
        QCOMPARE(q.queryItemValue(QStringLiteral("grupo_id"), QUrl::FullyDecoded),
                 QStringLiteral("0"));
        QCOMPARE(q.queryItemValue(QStringLiteral("persona_ids"), QUrl::FullyDecoded),
                 QStringLiteral("[%1,%2]").arg(json::text(conGrupo[0], "id"),
                                               json::text(conGrupo[1], "id")));
        // Reads the list again, so the check rests on what the server stored and not on the
        // dialog's answer.
        for (const auto &v : listar()) {
            const auto &p = v.as_object();
            if (json::text(p, "id") == json::text(conGrupo[0], "id") ||
                json::text(p, "id") == json::text(conGrupo[1], "id"))
                QVERIFY(!PersonasFiltro::grupoId(p));
        }
    }

    void withdrawCancelled()
    {
        std::optional<bool> answer;
        // A single person gets a sentence with their name and grupo_nombre instead of a count.
        const QList<PersonaRecord> gente =
            lista(unaPersona(5, "Ana", "Ruiz", boost::json::value(3), "Teens"));
        auto run = [&]() -> QCoro::Task<void> {
            answer = co_await mostrarRetirarGrupo(_page, gente);
        };
        run();
        // Finding the hold button shows that the dialog is up, before the cancel button is looked
        // up without a retry.
        QTRY_VERIFY(_window->findChild<HoldConfirmButton *>(QStringLiteral("retirarHold")));
        QVERIFY(labelsOf(_window.get())
                    .contains(QStringLiteral("Ana Ruiz saldrá de Teens. Su historial se conserva y "
                                             "podrás volver a matricularla.")));
        QTest::mouseClick(_window->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(answer);
        // Cancelling must give a definite false, not leave the answer empty, and must send
        // nothing.
        QVERIFY(!*answer);
        QVERIFY(_server->requestsTo(QStringLiteral("/desktop/api/asignar_grupo.php")).empty());
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
BRIVANA_TEST_MAIN(TestAsignarGrupo)

#include "tst_asignar_grupo.moc"
