// The home screen's list of the numbers blocked on this computer.
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace nevlor {

class Store;

// The numbers blocked on this computer, each with "Unblock". Hidden while there are none.
class HomeBlocked : public QWidget {
    Q_OBJECT
public:
    explicit HomeBlocked(Store& store, QWidget* parent = nullptr);
    void refresh();

private:
    Store& _store;
    QLabel* _heading;
    QLabel* _explanation;
    QVBoxLayout* _rows;
    QStringList _shown;
    QStringList _shownNames; // the contacts' names of those numbers, or empty texts
    QString _language;
};

} // namespace nevlor
