#pragma once

// An 80×80 thumbnail: the picture in a gold frame once it has loaded, or the tile with
// initials (a person icon without a name) while it loads, on failure or without one.

#include "services/http_client.h"

#include <QUrl>
#include <QWidget>

namespace brivana {

namespace ui {
class NetworkImage;
}

class Thumb : public QWidget {
public:
    Thumb(const QUrl &url, const RawHeaders &headers, const QString &nombre,
          QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _iniciales;
    ui::NetworkImage *_image = nullptr;
};

} // namespace brivana
