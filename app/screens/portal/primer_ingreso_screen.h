#pragma once

// The first-sign-in (account activation) wizard for students and models, always dark: find
// yourself by document number, confirm it is you, confirm or give the e-mail address, choose
// a password, and enter the portal.

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace brivana {

class BvTextField;

namespace portal {
class Texto;
}

class PrimerIngresoScreen : public QWidget {
    Q_OBJECT

public:
    explicit PrimerIngresoScreen(QWidget *parent = nullptr);

    int paso() const { return _paso; }
    std::optional<QString> error() const { return _error; }
    bool cargando() const { return _cargando; }

    // The strength hint's text for a password ("" while it is empty).
    static QString fuerza(const QString &password);

signals:
    void pasoChanged(int paso);
    void errorChanged();

private:
    QWidget *_marco(const QList<QWidget *> &children, int page);
    QPushButton *_boton(const QString &label, const QString &name);
    QWidget *_pasoDocumento();
    QWidget *_pasoConfirmar();
    QWidget *_pasoCorreo();
    QWidget *_pasoPassword();
    QWidget *_pasoExito();

    void _irA(int n);
    void _setError(std::optional<QString> error);
    void _setCargando(bool cargando);
    void _sync();
    QCoro::Task<void> _consultarDocumento();
    void _confirmarCorreo();
    QCoro::Task<void> _activar();
    void _entrarAlPortal();

    QStackedWidget *_pages;
    int _paso = 0;
    BvTextField *_docCtrl;
    BvTextField *_correoCtrl;
    BvTextField *_passCtrl;
    BvTextField *_pass2Ctrl;
    QString _nombreHallado;
    QStringList _roles;
    bool _tieneCorreo = false;
    bool _verPassword = false;
    bool _cargando = false;
    std::optional<QString> _error;

    QToolButton *_back;
    class Segmentos *_segmentos;
    QList<QWidget *> _errorBoxes;
    QList<QPushButton *> _botones;
    portal::Texto *_tituloCorreo;
    portal::Texto *_textoCorreo;
    QPushButton *_botonCorreo;
    QLabel *_inicial;
    portal::Texto *_nombreConfirmar;
    QWidget *_rolesFila;
    portal::Texto *_nombreExito;
    QWidget *_fuerza;
    QToolButton *_ojo;
    class Check *_check;
};

} // namespace brivana
