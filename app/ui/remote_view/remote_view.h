// The helper's whole screen while viewing: a top bar (whom we are on, the comparison code, the
// statistics line, End) and a line saying where the keys go, over the other computer's screen.
// Every pointer and key event over the picture becomes one input message for Session::sendInput;
// nothing is throttled or merged.
//
// The picture holds the keyboard from the start, and every key goes to the other computer, Tab and
// Escape included. Control, Alt and Shift down together give the keyboard back: the focus moves to
// End (the keys still held are released on the other computer), and Tab or a click on the picture
// hands it over again.
#pragma once

#include "app/session/media_steps.h"
#include "app/session/monitor.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QWheelEvent;

namespace nevlor {

class ElidedLabel;
class SasCheck;
class Session;
class VideoArea;

class RemoteView : public QWidget {
    Q_OBJECT
public:
    // `remembered`: the monitor last chosen for this contact (shown again when the other computer lists it);
    // `remember`: called with each monitor the helper chooses. Either may be empty.
    RemoteView(Session& session, QWidget* parent, std::function<QString()> remembered = {},
               std::function<void(const QString&)> remember = {});
    ~RemoteView() override;

    VideoArea* videoArea() const { return _video; }

    // The position on the remote picture (0..1 each way) of a point of the video area, or none
    // on the margins, with no frame yet or with an empty area.
    std::optional<QPointF> _norm(QPointF position) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _refresh();
    // One button per monitor of the other computer and one for all, while it lists more than one.
    void _showMonitors();
    void _pullFrame();
    // The hint line and the picture's description follow where the keyboard is.
    void _showKeyboardPlace();
    // Releases on the other computer every key sent as pressed and not released yet.
    void _releaseKeys();
    void _mouse(const char* kind, QPointF position, Json extra = Json::object());
    void _press(QMouseEvent* event);
    void _wheel(QWheelEvent* event);
    bool _key(QKeyEvent* event);

    Session& _session;
    QHBoxLayout* _bar;
    ElidedLabel* _title;
    SasCheck* _sas = nullptr;
    QString _sasCode;
    ElidedLabel* _stats;
    QPushButton* _end;
    QWidget* _monitors; // the monitor buttons' group, in the bar
    QHBoxLayout* _monitorRow;
    std::vector<Monitor> _monitorsShown; // the list the buttons were made for
    std::function<QString()> _remembered;
    std::function<void(const QString&)> _remember;
    bool _rememberedAsked = false; // the remembered monitor was asked for in this access
    QLabel* _hint;
    VideoArea* _video;
    std::map<int, int> _held; // physical usage -> the usage sent as pressed, until its release is sent

    struct ClickState;
    std::unique_ptr<ClickState> _clicks;
};

} // namespace nevlor
