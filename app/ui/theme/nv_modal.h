// A modal dialog drawn inside the app's window: a dimmed barrier over the whole window and a
// white card centred on it, as high as its content (re-fitted whenever the content changes, so a
// line that appears never pushes the buttons out); on a low window the content scrolls above the
// button row. Escape or a click on the barrier closes it without a result; Tab
// stays inside the card. Used for the contact editor and the folder dialog, so that they live
// in the one window that the host shows (and in notice-bar mode nothing floats elsewhere), and,
// as a consent, for the access request: a darker barrier that a click does not pass, a header
// above the scrolling content, and Escape handed to the dialog (which declines).
#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace nevlor {

class NvModal : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        dialog,  // read as a dialog; Escape or a click on the barrier closes it
        consent, // read as an alert; the barrier is darker and takes clicks, Escape calls dismiss()
    };
    // When open() gives the focus: at once, or after the first frame (so that a screen reader
    // meets the card before the control).
    enum class Focus { now, afterShown };

    // Lays itself over the nearest ancestor of `anchor` (the widget that opened it) whose
    // property "nvModalHost" is true, else over its window.
    NvModal(QWidget* anchor, int cardWidth, Kind kind = Kind::dialog);
    ~NvModal() override;

    QFrame* card() const { return _card; }
    // Above the content, the card's full width, never scrolled (empty unless filled).
    QVBoxLayout* header() const { return _header; }
    QVBoxLayout* content() const { return _content; }
    // The button row under the content: it stays in view while the content scrolls.
    QHBoxLayout* footer() const { return _footer; }

    // Shows the dialog and gives the focus to `first` (or the first control of the card).
    void open(QWidget* first = nullptr, Focus when = Focus::now);
    // Closes with (true) or without (false) a result; emits finished once, then goes away.
    void finish(bool accepted);

    // The widget that opened the modal is gone: results go nowhere.
    bool openerGone() const { return _openerGone; }

    // Closes every open dialog over `host` without a result (a consent stays: it is answered).
    static void closeAll(QWidget* host);

Q_SIGNALS:
    void finished(bool accepted);

protected:
    // Escape (and, for a dialog, a click on the barrier): closes without a result.
    virtual void dismiss() { finish(false); }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _fit();

    Kind _kind;
    QFrame* _card;
    QVBoxLayout* _header;
    QScrollArea* _scroll;
    QVBoxLayout* _content;
    QHBoxLayout* _footer;
    int _cardWidth;
    bool _finished = false;
    bool _openerGone = false;
    QPointer<QWidget> _returnFocus;
};

} // namespace nevlor
