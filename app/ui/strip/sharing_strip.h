// The whole window while this computer's screen is shared: the host has turned the window into a
// 640x84 bar on top of everything. It says who is connected and what they can do, shows the
// comparison code once known, and offers Report (end and block) and End. It keeps no state:
// the root screen builds a new one whenever the session changes. The line that says what the
// other person can do is never cut: it takes two lines of smaller type where one is too short.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace nevlor {

class ElidedLabel;
class SasCheck;

class SharingStrip : public QWidget {
    Q_OBJECT
public:
    // `name`: the cleaned display name, or the grouped number when none was usable.
    SharingStrip(QString name, QString number, std::optional<QString> code, std::function<void()> onEnd,
                 std::function<void()> onReport, QWidget* parent);

    // Shows the switch that lets clipboard text travel in this access (on or off now); `onChange` gets each
    // new choice.
    void offerClipboard(bool on, std::function<void(bool)> onChange);
    // Which monitor the helper sees, while this computer has several (said on the title line): a monitor's
    // name, or allMonitors; an empty one says nothing.
    void showWatched(const QString& monitor);
    // While the link to the server is made again during the access, the number line says so.
    void setRelinking(bool relinking);

    QPushButton* endButton() const { return _end; }
    QPushButton* clipboardButton() const { return _clipboard; }
    QPushButton* reportButton() const { return _report; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void _retranslate();

    QString _name;
    QString _number;
    bool _relinking = false;
    QLabel* _eye;
    ElidedLabel* _connected;
    QLabel* _numberLine;
    QString _watchedMonitor;
    SasCheck* _sas = nullptr;
    QPushButton* _clipboard = nullptr;
    QPushButton* _report;
    QPushButton* _end;
};

} // namespace nevlor
