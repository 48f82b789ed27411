// The home screen's panel that asks another computer for access.
#pragma once

#include "app/ui/home/home_side.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace nevlor {

class Session;

// "Access another computer": the number field and Connect; while a request waits for its answer,
// who it waits for and a way to withdraw it.
class HomeAccess : public HomeSide {
    Q_OBJECT
public:
    HomeAccess(Session& session, QWidget* parent = nullptr);
    void refresh();
    QLineEdit* field() const { return _number; }

private:
    HomeAccess(Session& session, QLineEdit* field, QPushButton* connect, QWidget* parent);
    Session& _session;
    QLineEdit* _number;
    QPushButton* _connect;
    void _request();

    QLabel* _waiting;
    QPushButton* _withdraw;
    QLabel* _error;       // under the field: why the number cannot be used
    bool _edited = false; // the number was edited since the session refused it
};

} // namespace nevlor
