#pragma once

// One person whole: the full record merged over the record it was opened with, the editorial
// header, the figures, the polaroid and book photos with their upload, main photo and delete,
// the polaroid generator, the academic card and the information sections.

#include "screens/personas/persona_record.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QScrollArea;
class QStackedWidget;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brivana {

namespace detail {

// The header's name on one or two lines, by the number of words.
QStringList lineasNombre(const QString &nombre);
// The header's name size for the longer line's length.
int tamanoNombre(int largo, bool wide);
// The initials: the first characters of the first two words, in upper case.
QString iniciales(const QString &nombre);

} // namespace detail

class PersonaDetalleScreen : public QWidget {
    Q_OBJECT

public:
    explicit PersonaDetalleScreen(PersonaRecord persona, QWidget *parent = nullptr);
    ~PersonaDetalleScreen() override;

    const PersonaRecord &shown() const { return _shown; }
    bool loading() const { return _loading; }
    const QList<boost::json::object> &fotos(const QString &tipo) const;
    bool loadingFotos(const QString &tipo) const;
    bool uploading(const QString &tipo) const;
    QString principalFotoUrl() const { return _principalFotoUrl(); }
    QStringList camposFaltantes() const { return _camposFaltantes(); }

    // The image file to upload; by default the file-selection plug-in's open panel.
    void setImagePicker(std::function<QString(QWidget *)> picker) { _picker = std::move(picker); }
    QCoro::Task<void> subirFoto(const QString &tipo) { return _subirFoto(tipo); }
    QCoro::Task<void> setFotoPrincipal(QString fotoId, QString tipo)
    {
        return _setFotoPrincipal(std::move(fotoId), std::move(tipo));
    }
    QCoro::Task<void> eliminarFoto(QString fotoId, QString tipo)
    {
        return _eliminarFoto(std::move(fotoId), std::move(tipo));
    }
    QCoro::Task<void> reload() { return _loadDetalle(); }

signals:
    // A load or a photo change reached the screen (tests, screenshots).
    void detalleCargado();
    void fotosCambiadas(const QString &tipo);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> _loadDetalle();
    QCoro::Task<void> _loadFotos() { return _loadFotosDe(QStringLiteral("polaroid")); }
    QCoro::Task<void> _loadFotosBook() { return _loadFotosDe(QStringLiteral("book")); }
    QCoro::Task<void> _loadFotosDe(QString tipo);
    QCoro::Task<void> _subirFoto(QString tipo);
    QCoro::Task<void> _setFotoPrincipal(QString fotoId, QString tipo);
    QCoro::Task<void> _eliminarFoto(QString fotoId, QString tipo);
    QCoro::Task<void> _showFotoOpciones(QString fotoId, bool principal, QString tipo);
    QCoro::Task<void> _verFoto(QString url);
    QCoro::Task<void> _editar(bool completar);
    QCoro::Task<void> _asignar(bool retirar);
    QCoro::Task<void> _generarPolaroid();
    QCoro::Task<void> _abrirFicha();
    void _snack(const QString &text);

    QString _principalFotoUrl() const;
    QStringList _camposFaltantes() const;
    bool _isEstudiante() const;
    bool _isModelo() const;
    bool _anyNonEmpty(const QStringList &keys) const;
    QString _displayName() const;
    QString _personaId(bool ofShown) const;

    void _rebuild();
    QWidget *_buildEditorialHero(bool wide);
    QWidget *_buildSpecSheet();
    QWidget *_buildMedidasSection();
    QWidget *_buildLeftColumn();
    QWidget *_buildRightColumn();
    QWidget *_section(const QString &title, const QList<QPair<QString, QString>> &rows,
                      const QString &icon);
    QWidget *_buildAcademico();
    QWidget *_buildContactoIncompleto();
    QWidget *_buildPolaroidSection();
    QWidget *_buildFotosSection(const QString &tipo);
    QWidget *_fotoThumb(const boost::json::object &foto, const QString &tipo);
    QWidget *_uploadButton(const QString &tipo);
    QList<boost::json::object> &_lista(const QString &tipo);

    const PersonaRecord _persona;
    PersonaRecord _shown;
    bool _loading = true;
    QList<boost::json::object> _fotosPolaroid;
    QList<boost::json::object> _fotosBook;
    bool _loadingPolaroid = false;
    bool _loadingBook = false;
    bool _uploadingPolaroid = false;
    bool _uploadingBook = false;
    std::function<QString(QWidget *)> _picker;

    // Only the newest load of each kind changes the screen.
    quint64 _detalleTicket = 0;
    quint64 _polaroidTicket = 0;
    quint64 _bookTicket = 0;
    bool _wide = false;

    QLabel *_title = nullptr;
    QStackedWidget *_stack = nullptr;
    QScrollArea *_scroll = nullptr;
};

} // namespace brivana
