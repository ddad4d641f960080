// The portal shell against the real server behind a port that can be shut: a reload while the
// back end is unreachable keeps the home and the profile as they were, and a save after it
// comes back changes only what was typed; a first load that fails offers no save, only a
// retry that loads the profile.

#include "screens/portal/portal_perfil.h"
#include "screens/portal/portal_shell.h"
#include "screens/portal/portal_widgets.h"
#include "services/portal_auth_service.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/port_gate.h"
#include "support/portal_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_empty_state.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using namespace brivana;
using namespace brivana::test;

namespace {

json::Object me()
{
    const QString accion = QStringLiteral("me");
    const json::Object r = QCoro::waitFor(PortalAuthService::instance().apiGet(accion));
    const auto *p = r.if_contains("persona");
    return p && p->is_object() ? p->get_object() : json::Object();
}

// The text shown by a label of the portal's home, by object name; empty when none is shown.
QString texto(QWidget *in, const char *name)
{
    QString out;
    for (auto *l : in->findChildren<portal::Texto *>(QString::fromLatin1(name)))
        if (l->isVisible())
            out = l->text();
    return out;
}

} // namespace

class TestPortalRecarga : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    std::unique_ptr<PortGate> _gate;
    std::unique_ptr<QWidget> _window;
    ui::Navigator *_nav = nullptr;
    QPointer<PortalShell> _shell;

    PortalPerfilScreen *perfil() const { return _shell->findChild<PortalPerfilScreen *>(); }

    QStringList camposPerfil() const
    {
        QStringList out;
        for (const auto &[k, v] : perfil()->camposGuardado())
            out << k + u'=' + v;
        return out;
    }

    void abrirSeccion(int i)
    {
        QTest::mouseClick(_shell->findChild<QToolButton *>(QStringLiteral("destino%1").arg(i)),
                          Qt::LeftButton);
        QCOMPARE(_shell->tab(), i);
    }

    // Pulls the student home down with the wheel at its top until it reloads.
    void tirarParaRecargar()
    {
        QScrollArea *area = nullptr;
        for (auto *a : _shell->findChildren<QScrollArea *>(QStringLiteral("inicioEstudiante")))
            if (a->isVisible())
                area = a;
        QVERIFY(area);
        area->verticalScrollBar()->setValue(0);
        QWidget *vp = area->viewport();
        const QPointF at(vp->width() / 2.0, 20);
        for (int i = 0; i < 10; ++i) {
            QWheelEvent wheel(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(vp, &wheel);
        }
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _gate = std::make_unique<PortGate>(_server->port());
        QVERIFY(_gate->open());
        setCurrentServerConfig(ServerConfig{_gate->baseUrl(), {}});
        clearLocalState();
    }

    void init()
    {
        QVERIFY(_gate->open());
        QVERIFY(json::isTrue(QCoro::waitFor(PortalAuthService::instance().login(
                                 kEstudianteCorreo, kEstudiantePassword)),
                             "ok"));
        _window = std::make_unique<QWidget>();
        _window->resize(1280, 900);
        _nav = new ui::Navigator(_window.get());
        _nav->resize(_window->size());
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void cleanup()
    {
        QVERIFY(_gate->open());
        _window.reset();
        if (PortalAuthService::instance().sessionPersona())
            QCoro::waitFor(PortalAuthService::instance().clearLocal());
    }

    // A pull-to-refresh with the back end down keeps the greeting, the class count and every
    // profile field; back up, one typed name is all a save changes of the stored person.
    void failedReloadKeepsWhatIsShown()
    {
        const json::Object antes = me();
        QVERIFY(!json::text(antes, "nombres").isEmpty());
        _shell = new PortalShell;
        _nav->pushDetached(_shell);
        QTRY_VERIFY_WITH_TIMEOUT(!_shell->isLoading(), 10000);
        const QString saludo = texto(_shell, "saludo");
        const QString conteo = texto(_shell, "conteoAsistencia");
        const QString grupo = texto(_shell, "tituloGrupo");
        QVERIFY2(saludo.size() > QStringLiteral("HOLA, ").size(), qPrintable(saludo));
        QVERIFY(!conteo.startsWith(QStringLiteral("0 de 0")));
        abrirSeccion(3);
        const QStringList campos = camposPerfil();
        abrirSeccion(0);

        _gate->shut();
        QSignalSpy fallo(_shell.data(), &PortalShell::loadFailed);
        tirarParaRecargar();
        QVERIFY(fallo.wait(10000));
        QCOMPARE(texto(_shell, "saludo"), saludo);
        QCOMPARE(texto(_shell, "conteoAsistencia"), conteo);
        QCOMPARE(texto(_shell, "tituloGrupo"), grupo);
        abrirSeccion(3);
        QCOMPARE(camposPerfil(), campos);
        QCOMPARE(perfil()->control(QStringLiteral("nombres"))->text(),
                 json::text(antes, "nombres"));

        QVERIFY(_gate->open());
        QLineEdit *nombres = perfil()->control(QStringLiteral("nombres"));
        nombres->selectAll();
        QTest::keyClicks(nombres, QStringLiteral("Valentina"));
        auto *guardar = perfil()->findChild<QPushButton *>(QStringLiteral("guardar"));
        QTRY_VERIFY(guardar->isVisible() && guardar->isEnabled());
        QSignalSpy hecho(perfil(), &PortalPerfilScreen::guardadoTerminado);
        QTest::mouseClick(guardar, Qt::LeftButton);
        QVERIFY(hecho.wait(10000));
        QCOMPARE(ui::currentSnackText(_shell), QStringLiteral("Perfil actualizado"));

        const json::Object despues = me();
        QCOMPARE(json::text(despues, "nombres"), QStringLiteral("Valentina"));
        QStringList cambiados;
        for (const auto &kv : antes)
            if (kv.key() != "nombres" &&
                (!despues.contains(kv.key()) || despues.at(kv.key()) != kv.value()))
                cambiados << QString::fromUtf8(kv.key().data(), qsizetype(kv.key().size()));
        QVERIFY2(cambiados.isEmpty(), qPrintable(cambiados.join(u',')));
    }

    // The first load fails: the profile offers no save, says so and retries; the retry with
    // the back end up fills it from the stored person.
    void failedFirstLoadOffersOnlyARetry()
    {
        const json::Object antes = me();
        _gate->shut();
        _shell = new PortalShell;
        QSignalSpy fallo(_shell.data(), &PortalShell::loadFailed);
        _nav->pushDetached(_shell);
        QVERIFY(fallo.wait(10000));
        abrirSeccion(3);
        PortalPerfilScreen *p = perfil();
        QVERIFY(p->isVisible());
        QVERIFY(!p->cargado());
        auto *aviso = p->findChild<BvEmptyState *>(QStringLiteral("perfilFallo"));
        QVERIFY(aviso && aviso->isVisible());
        QCOMPARE(aviso->message(),
                 QStringLiteral(
                     "No se pudo cargar tu perfil.\nRevisa tu conexión e inténtalo de nuevo."));
        QVERIFY(!p->findChild<QWidget *>(QStringLiteral("perfilScroll"))->isVisible());
        QVERIFY(!p->saveBar()->isVisible());
        QVERIFY(!p->findChild<QPushButton *>(QStringLiteral("guardar"))->isVisible());
        // The home and the polaroids say so too.
        abrirSeccion(0);
        QVERIFY(_shell->findChild<BvEmptyState *>(QStringLiteral("inicioFallo"))->isVisible());
        abrirSeccion(1);
        QVERIFY(_shell->findChild<BvEmptyState *>(QStringLiteral("galeriaFallo"))->isVisible());
        abrirSeccion(3);

        // Still down: the retry fails and is offered again.
        QPushButton *reintentar = aviso->actionButton();
        QCOMPARE(reintentar->text(), QStringLiteral("Reintentar"));
        QTest::mouseClick(reintentar, Qt::LeftButton);
        QVERIFY(fallo.wait(10000));
        QTRY_VERIFY(reintentar->isEnabled());
        QVERIFY(aviso->isVisible());

        QVERIFY(_gate->open());
        QSignalSpy cargado(_shell.data(), &PortalShell::loaded);
        QTest::mouseClick(reintentar, Qt::LeftButton);
        QVERIFY(cargado.wait(10000));
        QVERIFY(p->cargado());
        QVERIFY(!aviso->isVisible());
        QVERIFY(p->findChild<QWidget *>(QStringLiteral("perfilScroll"))->isVisible());
        QVERIFY(!_shell->findChild<BvEmptyState *>(QStringLiteral("galeriaFallo"))
                     ->isVisibleTo(_shell));
        QCOMPARE(p->control(QStringLiteral("nombres"))->text(), json::text(antes, "nombres"));
        QCOMPARE(p->control(QStringLiteral("ciudad"))->text(), json::text(antes, "ciudad"));
    }
};

BRIVANA_TEST_MAIN(TestPortalRecarga)
#include "tst_portal_recarga.moc"
