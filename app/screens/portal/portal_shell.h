#pragma once

// The portal's home for a signed-in student or model. Until its sections are built it greets
// the person, checks that the portal session still holds and offers the sign-out.

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

namespace brivana {

class PortalShell : public QWidget {
    Q_OBJECT

public:
    explicit PortalShell(QWidget *parent = nullptr);

private:
    QCoro::Task<void> _load();
    void _logout();
    void _backToLogin();

    QLabel *_greeting;
};

} // namespace brivana
