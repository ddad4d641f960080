#pragma once

// The settings section of the staff shell ("Más" in the narrow layout): the signed-in user's
// account card with the avatar, the profile and password sheets, the theme, the section the
// shell opens at start, the staff accounts for administrators, the sign-out, and the footer
// with the version.

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brivana {

class AvatarCircle;
class BvBadge;
class ElidedLabel;

class AjustesScreen : public QWidget {
    Q_OBJECT

public:
    explicit AjustesScreen(QWidget *parent = nullptr);
    ~AjustesScreen() override;

    // Asks for one image file; empty when none was picked. The platform's chooser by default.
    using ImagePicker = std::function<QString(QWidget *parent)>;
    void setImagePicker(ImagePicker picker) { _picker = std::move(picker); }

    int startTab() const { return _startTab; }
    QString telefono() const { return _telefono; }
    bool isUploading() const { return _subiendo; }
    // The three sheets and the avatar's, as their rows and the avatar open them.
    void showEditarPerfil() { _showEditarPerfil(); }
    void showCambiarPassword() { _showCambiarPassword(); }
    void showAvatarSheet() { _showAvatarSheet(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _loadPrefs();
    QCoro::Task<void> _loadPerfil();
    void _setStartTab(int index);
    QCoro::Task<void> _logout();
    QCoro::Task<void> _showEditarPerfil();
    void _showCambiarPassword();
    void _showAvatarSheet();
    QCoro::Task<void> _subirAvatar();
    void _perfilGuardado(const QString &telefono);

    QWidget *_tile(const QString &icon, std::function<void()> onTap, const QString &title,
                   const QString &subtitle = {}, bool danger = false);
    QWidget *_sectionLabel(const QString &text);
    QWidget *_accountCard();
    QWidget *_themeRow();
    QWidget *_startTabRow();
    QWidget *_footer();
    void _sync();
    void _restyle();
    void _applyMargins();

    QString _telefono;
    int _startTab = 0;
    int _perfilVersion = 0;
    // The phone is known (fetched or saved): only then is the profile sheet offered, so a save
    // never sends an empty phone over one that could not be read.
    bool _telefonoCargado = false;
    bool _abriendoPerfil = false;
    bool _subiendo = false;
    ImagePicker _picker;

    QVBoxLayout *_column = nullptr;
    AvatarCircle *_avatar = nullptr;
    QLabel *_cuentaOverline = nullptr;
    ElidedLabel *_nombre = nullptr;
    ElidedLabel *_email = nullptr;
    QWidget *_badgeHost = nullptr;
    BvBadge *_badge = nullptr;
    QString _badgeText;
    QWidget *_adminGroup = nullptr;
    QPushButton *_claro = nullptr;
    QPushButton *_oscuro = nullptr;
    QComboBox *_startCombo = nullptr;
    QList<QLabel *> _overlines;
    QList<QLabel *> _muted;
};

} // namespace brivana
