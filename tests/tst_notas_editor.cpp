// The grade editor of the academic record against the real server, behind a port that can be
// shut and a relay that holds the security token: a record that did not load offers only a
// retry, and a save sends the semester and the grades shown when "Guardar" was pressed.

#include "screens/grupos/estudiante_detalle_screen.h"
#include "services/auth_service.h"
#include "services/server_config.h"
#include "services/session_requests.h"
#include "support/auth_fixture.h"
#include "support/hold_relay.h"
#include "support/port_gate.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_empty_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace brivana;

namespace {

// The relay holds requests to this path on demand. A save asks it for a token before it posts, so
// holding the reply keeps a save pending between the click and the post.
const std::string kToken = "/desktop/api/csrf_token.php";
// The tests look this path up in the server's recorded requests to see whether a save was really
// posted: none after a failed load, exactly one after a save.
const QString kGuardarNota = QStringLiteral("/desktop/api/guardar_nota.php");

// "area/item" → grade of one semester.
using Notas = QMap<QString, QString>;

} // namespace

// Requests go from the app through the gate, then the relay, then the server. The server, the
// login and the chosen student last for the whole run, while each test gets its own window and
// navigator. The save test changes stored grades, so the tests compare with what they read at
// their start instead of fixed values. Members are destroyed in reverse order, which takes the
// window down before the servers it talks to.
class TestNotasEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    // Built with the server's port, so it can only be created after the server.
    std::unique_ptr<test::HoldRelay> _relay;
    // The app is configured with this address. Shutting it makes the back end unreachable while
    // the server behind it keeps running with its data.
    std::unique_ptr<test::PortGate> _gate;
    std::unique_ptr<QWidget> _window;
    // Owned by _window through Qt's parent link, so it goes when cleanup() resets the window and
    // is replaced by the next init().
    ui::Navigator *_nav = nullptr;
    QString _estudiante;
    QString _grupo;

    // Reads the stored grades through the API and not from the screen, keyed like "cognitivo/1". A
    // failed reply and a semester without grades both give an empty map, so a caller that needs
    // grades must check for that. The request passes through the gate, which must be open.
    Notas notas(int semestre)
    {
        const auto r = QCoro::waitFor(AuthService::instance().get(
            QStringLiteral("/desktop/api/ver_estudiante.php"),
            {{QStringLiteral("id"), _estudiante}, {QStringLiteral("grupo_id"), _grupo}}));
        Notas out;
        const auto lista = okList(r, "notas");
        if (!lista)
            return out;
        for (const auto &e : json::objectsOf(*lista))
            if (json::text(e, "semestre") == QString::number(semestre))
                out[json::text(e, "area") + u'/' + json::text(e, "item")] = json::text(e, "nota");
        return out;
    }

    // Opens the record and switches to its grades. A load that fails also ends the loading, so a
    // non-null result says only that loading finished within ten seconds, not that the grades
    // arrived.
    EstudianteDetalleScreen *abrirNotas()
    {
        auto *ficha = new EstudianteDetalleScreen(_estudiante.toLongLong(), _grupo.toLongLong(),
                                                  QStringLiteral("Alguien"));
        _nav->pushDetached(ficha);
        if (!QTest::qWaitFor([ficha] { return !ficha->isLoading(); }, 10000))
            return nullptr;
        // Tab 1 has to be clicked before the tests ask whether fields or notices are visible, as
        // widgets on a hidden page report that they are not.
        auto *tabs = ficha->findChild<QTabBar *>(QStringLiteral("tabs"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        return ficha;
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        // Each stage needs the port of the one behind it, so the order is server, relay, gate. The
        // gate's address must be configured before the login, which already travels through it.
        _relay = std::make_unique<test::HoldRelay>(_server->port(), kToken);
        QVERIFY(_relay->stub.start());
        _gate = std::make_unique<test::PortGate>(_relay->stub.port());
        QVERIFY(_gate->open());
        setCurrentServerConfig(ServerConfig{_gate->baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        // A student of a group, with grades on file.
        const auto g = QCoro::waitFor(
            AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php")));
        for (const auto &grupo : json::objectsOf(*okList(g, "grupos"))) {
            const auto d = QCoro::waitFor(
                AuthService::instance().get(QStringLiteral("/desktop/api/ver_grupo.php"),
                                            {{QStringLiteral("id"), json::text(grupo, "id")}}));
            const auto e = okList(d, "estudiantes");
            if (!e || e->empty())
                continue;
            // Both ids are set before the grades are checked because notas() reads them from the
            // members. If no student has semester 1 grades, the last one tried stays and the final
            // check below stops the run.
            _grupo = json::text(grupo, "id");
            _estudiante = json::text(e->at(0).as_object(), "id");
            if (!notas(1).isEmpty())
                break;
        }
        QVERIFY(!_estudiante.isEmpty());
        QVERIFY(!notas(1).isEmpty());
    }

    // The request log is cleared last, so requests made by the login and the search for a student
    // don't count in a test.
    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1280, 900);
        _nav = new ui::Navigator(_window.get());
        _nav->resize(_window->size());
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        QVERIFY(_gate->open());
        _server->clearRequests();
    }

    // Runs after a failed test too, which may have left a token held or the gate shut. Both are
    // undone first, so pending requests can end before the service is settled.
    void cleanup()
    {
        QVERIFY(_relay->releaseAll());
        QVERIFY(_gate->open());
        _window.reset();
        QVERIFY(test::settle(AuthService::instance()));
    }

    // With the back end unreachable the record cannot load: the editor says so, shows no empty
    // fields and offers "Reintentar" in place of the save; the retry loads the stored grades.
    void failedLoadOffersOnlyARetry()
    {
        // Read before the gate shuts, as notas() uses the same route.
        const Notas antes = notas(1);
        _gate->shut();
        EstudianteDetalleScreen *ficha = abrirNotas();
        QVERIFY(ficha);
        // The record's attendance does not pass for none either.
        QVERIFY(ficha->findChild<BvEmptyState *>(QStringLiteral("registroFallo")));
        QCOMPARE(ficha->findChild<QLabel *>(QStringLiteral("asistenciaValor"))->text(),
                 QStringLiteral("—"));
        auto *aviso = ficha->findChild<BvEmptyState *>(QStringLiteral("notasFallo"));
        QVERIFY(aviso);
        QVERIFY(aviso->isVisible());
        QCOMPARE(aviso->message(),
                 QStringLiteral(
                     "No se pudieron cargar las notas.\nRevisa tu conexión e inténtalo de nuevo."));
        // The field still exists and is found by name; what matters is that it is hidden, so
        // nobody can take it for an empty grade.
        QVERIFY(!ficha->findChild<QLineEdit *>(QStringLiteral("n_cognitivo_1"))->isVisible());
        auto *accion = ficha->findChild<QPushButton *>(QStringLiteral("guardarNotas"));
        QCOMPARE(accion->text(), QStringLiteral("Reintentar"));

        // Still down: the retry fails the same way and posts nothing.
        QTest::mouseClick(accion, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ficha->isLoading(), 10000);
        // The button is looked up again after the reload, so the test doesn't depend on the screen
        // keeping the same object.
        accion = ficha->findChild<QPushButton *>(QStringLiteral("guardarNotas"));
        QTRY_COMPARE(accion->text(), QStringLiteral("Reintentar"));

        QVERIFY(_gate->open());
        QTest::mouseClick(accion, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ficha->isLoading() &&
                                     ficha->findChild<QPushButton *>("guardarNotas")->text() ==
                                         QStringLiteral("Guardar notas del semestre 1"),
                                 10000);
        // Passes whether the screen removes the notice or only hides it.
        QTRY_VERIFY(!ficha->findChild<BvEmptyState *>(QStringLiteral("notasFallo")) ||
                    !ficha->findChild<BvEmptyState *>(QStringLiteral("notasFallo"))->isVisible());
        for (auto it = antes.cbegin(); it != antes.cend(); ++it) {
            // The key "cognitivo/1" splits into "cognitivo" and "1", which name the field
            // n_cognitivo_1.
            const QString area = it.key().section(u'/', 0, 0);
            const QString item = it.key().section(u'/', 1);
            QTRY_COMPARE(ficha->findChild<QLineEdit *>("n_" + area + "_" + item)->text(),
                         it.value());
        }
        QVERIFY(_server->requestsTo(kGuardarNota).empty());
        QCOMPARE(notas(1), antes);
    }

    // "Guardar" pressed on semester 1, the other chip clicked while the token is on its way:
    // the server receives semester 1 with the grades that were on screen.
    void saveSendsTheSemesterShownWhenPressed()
    {
        // Kept to show at the end that saving semester 1 left semester 2 alone.
        const Notas otro = notas(2);
        EstudianteDetalleScreen *ficha = abrirNotas();
        QVERIFY(ficha);
        auto *c1 = ficha->findChild<QLineEdit *>(QStringLiteral("n_cognitivo_1"));
        auto *p2 = ficha->findChild<QLineEdit *>(QStringLiteral("n_procedimental_2"));
        // Cleared first, since keyClicks() would add to a grade already in the field.
        c1->clear();
        QTest::keyClicks(c1, QStringLiteral("4,5"));
        p2->clear();
        QTest::keyClicks(p2, QStringLiteral("2"));

        // Must be set before the click, so that the token request made by this save is the one
        // held.
        _relay->holdNext();
        QTest::mouseClick(ficha->findChild<QPushButton *>(QStringLiteral("guardarNotas")),
                          Qt::LeftButton);
        // Once the request is held, the save has begun but has posted nothing. The semester is
        // switched in exactly that gap.
        QTRY_COMPARE(_relay->held(), 1);
        QTest::mouseClick(ficha->findChild<QPushButton *>(QStringLiteral("semestre2")),
                          Qt::LeftButton);
        _relay->release();
        QTRY_COMPARE_WITH_TIMEOUT(ui::currentSnackText(ficha), QStringLiteral("Notas guardadas"),
                                  10000);

        const auto reqs = _server->requestsTo(kGuardarNota);
        QCOMPARE(reqs.size(), std::size_t(1));
        const std::string body = reqs[0].body;
        // The closing "&" matters: it makes the semester exactly 1 and not just a number that
        // starts with 1.
        QVERIFY2(body.starts_with("estudiante_id=" + _estudiante.toStdString() + "&semestre=1&"),
                 body.c_str());
        // Brackets and the comma are percent-encoded, so this is n[cognitivo][1]=4,5. The comma is
        // sent as typed.
        QVERIFY2(body.find("&n%5Bcognitivo%5D%5B1%5D=4%2C5&") != std::string::npos, body.c_str());
        QVERIFY2(body.find("&n%5Bprocedimental%5D%5B2%5D=2&") != std::string::npos, body.c_str());
        const Notas guardadas = notas(1);
        // The stored text keeps its comma too; it isn't turned into 4.5.
        QCOMPARE(guardadas.value(QStringLiteral("cognitivo/1")), QStringLiteral("4,5"));
        QCOMPARE(guardadas.value(QStringLiteral("procedimental/2")), QStringLiteral("2"));
        QCOMPARE(notas(2), otro);
    }
};

BRIVANA_TEST_MAIN(TestNotasEditor)
#include "tst_notas_editor.moc"
