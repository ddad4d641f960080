#pragma once

// The one door into the system: staff members sign in to the staff session, students and
// models to the portal, chosen by two tabs at the top of one form. Always dark.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brivana {

class BvTextField;

class LoginScreen : public QWidget {
    Q_OBJECT

public:
    // At start-up (`Later`) the window comes up with the backdrop alone, without its
    // monogram, while the fonts are still being registered: showForm() adds both, the form
    // right after the first frame. Elsewhere the form is built with the screen.
    enum class Form { WithScreen, Later };
    explicit LoginScreen(QWidget *parent = nullptr, Form form = Form::WithScreen);
    ~LoginScreen() override;

    // The fonts are registered: the monogram and the form may come.
    void showForm();

    // A state to show without a server (screenshots).
    struct Preview {
        bool modoPortal = false;
        QString email;
        QString password;
        std::optional<QString> error;
        bool loading = false;
    };
    void preview(const Preview &state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The widgets of the form card shown now; the card is built anew for each layout.
    struct Card {
        QPointer<QWidget> tabEquipo;
        QPointer<QWidget> tabPortal;
        QPointer<QLabel> overline;
        QPointer<QWidget> errorBox;
        QPointer<QPushButton> submit;
        QPointer<QPushButton> recuperar;
        QPointer<QPushButton> invitacion;
        QPointer<QWidget> primeraVez;
        QPointer<QPushButton> activar;
    };

    QCoro::Task<void> _login();
    QCoro::Task<void> _abrirRecuperar(bool invitacion);
    QWidget *_audienciaTab(const QString &label, bool value);
    QWidget *_formCard(bool compact);
    QWidget *_editorialPanel();
    QWidget *_miniHero();
    QWidget *_entrance(QWidget *part, qreal delayFactor = 1);

    void _buildForm();
    // Queues the form's building once it is allowed and the first frame is painted.
    void _queueForm();
    QWidget *_build(bool narrow, QWidget *parent);
    // Runs the field checks and shows their messages; true when both pass.
    bool _validate();
    void _setError(std::optional<QString> error);
    void _setModoPortal(bool portal);
    void _setObscure(bool obscure);
    // Shows the state in the card's widgets; `animate` false for a card just built.
    void _sync(bool animate);
    void _abrirPrimerIngreso();

    BvTextField *_emailField = nullptr;
    BvTextField *_passwordField = nullptr;
    QLineEdit *_emailCtrl = nullptr;
    QLineEdit *_passwordCtrl = nullptr;
    bool _formQueued = false;
    bool _formAllowed = true; // the fonts are registered
    bool _painted = false;
    bool _loading = false;
    bool _obscure = true;
    bool modoPortal = false;
    std::optional<QString> _error;

    Card _card;
};

} // namespace brivana
