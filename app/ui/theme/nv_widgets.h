// Small builders for the themed widgets that every screen uses, and the app's icons, drawn by
// code in any colour so that they follow the theme.
#pragma once

#include "nv.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <functional>

class QFrame;
class QLayout;
class QMargins;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nevlor {

enum class NvButton { filled, outlined, text, link };

enum class NvIcon {
    warning,
    copy,
    check,
    checkCircle,
    info,
    search,
    filter,
    add,
    folder,
    more,
    monitor,
    laptop,
    desktop,
    eye,
    mouse,
    language,
    dot,
};

// A label in one of the theme's text styles; `tone` is one of the nvTone values or null.
QLabel* nvLabel(Nv::Text style, const char* tone = nullptr, QWidget* parent = nullptr);
// Gives `widget` the colour `color` for its text (for widgets that the stylesheet's label
// tones do not reach, such as ElidedLabel).
void nvTextColor(QWidget* widget, const QColor& color);
// A label that wraps, for running text.
QLabel* nvParagraph(Nv::Text style, const char* tone = nullptr, QWidget* parent = nullptr);
QPushButton* nvButton(NvButton kind, QWidget* parent = nullptr);
// A thin horizontal line in the outline colour.
QFrame* nvLine(QWidget* parent = nullptr);

// A scroll area without a frame or a horizontal bar that sizes its widget to its width. It takes
// no focus itself: Tab goes to the controls inside.
QScrollArea* nvScrollArea(QWidget* parent = nullptr);
// Fills `scroll` with a page whose one column, at most `maxWidth` wide, stands in the middle both
// ways inside `margins` (and scrolls when the window is lower). Returns the column's layout, with
// no margins or spacing of its own, for the caller to fill.
QVBoxLayout* nvCentredColumn(QScrollArea* scroll, const QMargins& margins, int maxWidth);

QIcon nvIcon(NvIcon icon, const QColor& color, int size = 20);
// A round button that shows only an icon, 22 px, in `color` (the filter, a row's menu).
QToolButton* nvIconButton(NvIcon icon, const QColor& color, QWidget* parent = nullptr);
QPixmap nvPixmap(NvIcon icon, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// The brand image from the app's resources, at `size` logical pixels.
QPixmap brandPixmap(int size, qreal devicePixelRatio = 1.0);

// Marks `button` as a link for assistive technology (role Link instead of push button).
void announceAsLink(QPushButton* button);

// Sets a label's text and, when it changed, tells assistive technology so that it is read
// out (the label acts as a live region).
void setLiveText(QLabel* label, const QString& text);

// Gives the focus to the first visible descendant of `screen` whose property "nvAutofocus" is
// true, else to its first control in Tab order. False when nothing could take it.
bool focusInitial(QWidget* screen);

// Empties `layout`: its widgets are hidden at once and deleted when control returns to the loop.
void clearLayout(QLayout* layout);

// Runs `fit` from the event loop after `content` has handled a layout request (a line shown or
// hidden, new texts: the height it needs changed), once for any number of requests in between.
// Lives as long as `content`.
void refitAfterLayout(QWidget* content, std::function<void()> fit);

} // namespace nevlor
