// What assistive technology reads of the screens beyond Qt's own: roles that plain widgets do not
// have by themselves (an alert, a list and its items, radio buttons, the window's frame), a
// read-only progress bar, and the announcements a screen reader speaks when they happen.
#pragma once

#include <QAccessible>
#include <QString>

class QProgressBar;
class QWidget;

namespace nevlor {

// Gives `widget` the role `role` for assistive technology. Its name is its accessible name, else
// a button's or a label's text; a checkable button keeps its checked state and its press action.
// Takes effect for a widget whose accessible object does not exist yet (set it right after
// creating the widget).
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Makes `bar` a progress indicator that assistive technology reads as such, named `name`: its value,
// and no action that would change it.
void setReadOnlyProgress(QProgressBar* bar, const QString& name);

// Says `text` through assistive technology, as a notification of the window of `anywhere`.
// Several calls in one turn of the event loop are spoken once each, in order, and a text equal to
// the one just spoken is not repeated. An empty text says nothing.
void announce(QWidget* anywhere, const QString& text);

// Marks `field` as holding an invalid value (or not), described by `error` when it is one.
void setInvalid(QWidget* field, bool invalid, const QString& error = {});

} // namespace nevlor
