#pragma once

// The polaroid sheet of one person: its assets loaded once (logo, fonts, the first four
// polaroid photos), the page shown as it will print, printing, a save dialog in place of a
// share sheet, and saving the PDF in the download folder.

#include "screens/personas/persona_record.h"
#include "screens/personas/polaroid_pdf.h"

#include <QList>
#include <QWidget>
#include <QtGlobal>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace brivana {

class Spinner;

class PolaroidPreviewScreen : public QWidget {
    Q_OBJECT

public:
    PolaroidPreviewScreen(PersonaRecord persona, QList<boost::json::object> fotos,
                          QWidget *parent = nullptr);
    ~PolaroidPreviewScreen() override;

    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    QString displayName() const { return polaroid::displayName(_persona); }
    QString fileName() const { return polaroid::fileName(displayName()); }
    const polaroid::Recursos &recursos() const { return _recursos; }
    QByteArray buildPdf() const { return polaroid::buildPdf(_persona, _recursos); }
    QCoro::Task<void> downloadPdf() { return _downloadPdf(); }
    // The file of the last save ("Abrir" opens it).
    QString lastSaved() const { return _lastSaved; }

signals:
    void loaded();
    void saved(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> _loadAssets();
    QCoro::Task<void> _downloadPdf();
    // Asks the desktop to open the file in its default application; failures are ignored.
    static void _openFile(const QString &path);
    void _print();
    void _share();
    void _refresh();
    void _buildPage();
    // The page at the column's width, drawn off the user-interface thread.
    void _renderPreview();
    QCoro::Task<void> _drawPage(int width, qreal dpr);

    const PersonaRecord _persona;
    const QList<boost::json::object> _fotos;
    polaroid::Recursos _recursos;
    bool _loading = true;
    bool _saving = false;
    QString _lastSaved;
    std::pair<int, qreal> _rendering{0, 0}; // the size of the page drawn or being drawn
    quint64 _pageTicket = 0;

    QLabel *_title = nullptr;
    QPushButton *_download = nullptr;
    Spinner *_downloadSpinner = nullptr;
    QStackedWidget *_stack = nullptr;
    QWidget *_column = nullptr;
    QLabel *_page = nullptr;
};

} // namespace brivana
