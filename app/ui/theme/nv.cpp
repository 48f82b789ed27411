#include "nv.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

namespace nevlor {

namespace {

Nv::Theme& mutableTheme()
{
    static Nv::Theme theme = [] {
        Nv::Theme t;
        t.fontFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        return t;
    }();
    return theme;
}

// The faces that the build puts into the resources when the font package was installed.
const char* const fontFiles[] = {
    ":/fonts/Archivo_400Regular.ttf",
    ":/fonts/Archivo_500Medium.ttf",
    ":/fonts/Archivo_600SemiBold.ttf",
    ":/fonts/Archivo_700Bold.ttf",
};

QString rgb(const QColor& c) { return c.name(QColor::HexRgb); }

} // namespace

const Nv::Theme& Nv::theme() { return mutableTheme(); }

namespace {

// Enter on a focused tool button (icon buttons, chips, menu buttons) does what Space does.
class EnterPressesToolButtons : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled())
            return false;
        if (button->menu() && button->popupMode() == QToolButton::InstantPopup)
            button->showMenu();
        else
            button->click();
        return true;
    }
};

} // namespace

bool Nv::apply(QApplication& app)
{
    static EnterPressesToolButtons* enter = nullptr;
    if (!enter) {
        enter = new EnterPressesToolButtons(&app);
        app.installEventFilter(enter);
    }
    Theme& t = mutableTheme();
    bool loaded = false;
    for (const char* file : fontFiles) {
        if (!QFile::exists(QString::fromLatin1(file)))
            continue;
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
            loaded = true;
    }
    if (loaded && QFontDatabase::families().contains(QStringLiteral("Archivo"))) {
        t.fontFamily = QStringLiteral("Archivo");
        t.fontLoaded = true;
    }
    app.setPalette(palette());
    app.setFont(font(Text::bodyMedium));
    app.setStyleSheet(styleSheet());
    return t.fontLoaded;
}

QFont Nv::font(Text style)
{
    QFont f(theme().fontFamily);
    f.setStyleStrategy(QFont::PreferAntialias);
    auto set = [&f](int px, QFont::Weight weight, qreal spacing = 0) {
        f.setPixelSize(px);
        f.setWeight(weight);
        if (spacing != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    };
    switch (style) {
    case Text::headlineMedium: set(28, QFont::Bold, -0.4); break;
    case Text::titleLarge: set(21, QFont::Bold); break;
    case Text::titleMedium: set(16, QFont::DemiBold); break;
    case Text::bodyLarge: set(16, QFont::Normal); break;
    case Text::bodyMedium: set(14, QFont::Normal); break;
    case Text::bodySmall: set(13, QFont::Normal); break;
    case Text::labelLarge: set(15, QFont::DemiBold); break;
    }
    return f;
}

QFont Nv::digits(QFont base)
{
    // A little tracking keeps the groups of three easy to read aloud. Archivo's figures are not all
    // of one width: a column of numbers needs its own width (see the blocked list).
    base.setLetterSpacing(QFont::AbsoluteSpacing, base.pixelSize() > 30 ? 1.0 : 0.5);
    return base;
}

QPalette Nv::palette()
{
    const Theme& t = theme();
    QPalette p;
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Base, t.surfaceCard);
    p.setColor(QPalette::AlternateBase, t.surface);
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
    p.setColor(QPalette::Button, t.surfaceCard);
    p.setColor(QPalette::ButtonText, t.primary);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::ToolTipBase, t.onSurface);
    p.setColor(QPalette::ToolTipText, t.onPrimary);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::BrightText, t.onPrimary);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.onSurfaceVariant);
    p.setColor(QPalette::Disabled, QPalette::Text, t.onSurfaceVariant);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.onSurfaceVariant);
    return p;
}

QString Nv::styleSheet()
{
    const Theme& t = theme();
    QString css = QStringLiteral(R"(
QWidget#nv-root, QWidget[nvPage="true"] { background: @background; }
QLabel { color: @text; background: transparent; }
QLabel[nvTone="muted"] { color: @muted; }
QLabel[nvTone="accent"] { color: @primary; }
QLabel[nvTone="onDark"] { color: @onDark; }
QLabel[nvTone="onDarkMuted"] { color: @onDarkMuted; }
QLabel[nvTone="ok"] { color: @ok; }
QLabel[nvTone="error"] { color: @error; }
QLabel[nvTone="warning"] { color: @warning; }
QFrame[nvPanel="light"] { background: @surface; }
QFrame[nvPanel="dark"] { background: @dark; }
QFrame[nvPanel="band"] { background: @band; border: none; }
QFrame[nvPanel="card"] { background: @card; border: 1px solid @outline; border-radius: 10px; }
QFrame[nvLine="true"] { background: @outline; border: none; min-height: 1px; max-height: 1px; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }

QPushButton, QToolButton { font-size: 15px; font-weight: 600; }
/* One focus ring for every button: a 2 px border in the text colour (light on dark panels), and no
   dotted box of the platform inside it. */
QPushButton:focus, QToolButton:focus { outline: none; }
QPushButton[nvButton="filled"] {
    background: @primary; color: @onPrimary; border: 2px solid @primary; border-radius: @radiuspx;
    min-height: @filledpx; padding: 0 20px;
}
QPushButton[nvButton="filled"]:hover { background: @primaryHover; border-color: @primaryHover; }
QPushButton[nvButton="filled"]:pressed { background: @primaryPressed; border-color: @primaryPressed; }
QPushButton[nvButton="filled"]:focus { border: 2px solid @text; }
QPushButton[nvButton="filled"][nvOnDark="true"]:focus { border: 2px solid @onDark; }
QPushButton[nvButton="filled"]:disabled { background: @outline; border-color: @outline; color: @muted; }
QPushButton[nvButton="filled"][nvBig="true"] { min-height: 56px; min-width: 176px; font-size: 16px; }
QPushButton[nvButton="outlined"] {
    background: @card; color: @primary; border: 1px solid @outline; border-radius: @radiuspx;
    min-height: @outlinedpx; padding: 0 18px;
}
QPushButton[nvButton="outlined"]:hover { background: @primaryContainer; }
QPushButton[nvButton="outlined"]:focus { border: 2px solid @text; }
QPushButton[nvButton="outlined"][nvOnDark="true"] { background: transparent; color: @onDark; border-color: @onDarkMuted; }
QPushButton[nvButton="outlined"][nvOnDark="true"]:hover { background: rgba(255,255,255,0.12); }
QPushButton[nvButton="outlined"][nvOnDark="true"]:focus { border: 2px solid @onDark; }
QPushButton[nvButton="text"], QToolButton[nvButton="text"] {
    background: transparent; color: @primary; border: 2px solid transparent; border-radius: @radiuspx;
    min-height: @textpx; padding: 0 12px;
}
QPushButton[nvButton="text"]:hover, QToolButton[nvButton="text"]:hover { background: @primaryContainer; }
QPushButton[nvButton="text"]:focus, QToolButton[nvButton="text"]:focus { border: 2px solid @text; }
QToolButton[nvButton="text"]::menu-indicator { image: none; width: 0; }
QPushButton[nvButton="text"][nvOnDark="true"] { color: @onDark; }
QPushButton[nvButton="text"][nvOnDark="true"]:hover { background: rgba(255,255,255,0.12); }
QPushButton[nvButton="text"][nvOnDark="true"]:focus { border: 2px solid @onDark; }
QPushButton[nvButton="link"] {
    background: transparent; color: @onDark; border: 2px solid transparent; border-radius: 4px; padding: 0;
    font-size: 14px; font-weight: 700; text-decoration: underline; text-align: left; min-height: 0;
}
QPushButton[nvButton="link"]:focus { border: 2px solid @onDark; }
QToolButton[nvButton="icon"] {
    background: transparent; border: 2px solid transparent; border-radius: 20px; min-width: 36px; min-height: 36px;
}
QToolButton[nvButton="icon"]:hover { background: @primaryContainer; }
QToolButton[nvButton="icon"]:focus { border: 2px solid @text; }
QToolButton[nvButton="icon"]::menu-indicator { image: none; width: 0; }
QToolButton[nvChip="true"] {
    background: @card; color: @text; border: 1px solid @outline; border-radius: 8px;
    min-height: 32px; padding: 0 12px; font-size: 14px; font-weight: 500;
}
QToolButton[nvChip="true"]:checked { background: @primaryContainer; border-color: @primary; color: @primaryPressed; }
QToolButton[nvChip="true"]:hover { border-color: @primary; }
QToolButton[nvChip="true"]:focus { border: 2px solid @text; }

QLineEdit {
    background: @card; color: @text; border: 1px solid @outline; border-radius: @radiuspx;
    padding: 8px 12px; selection-background-color: @primary; selection-color: @onPrimary;
}
QLineEdit:focus { border: 2px solid @primary; padding: 7px 11px; }
QLineEdit:disabled { background: @surface; color: @muted; }
QLineEdit[nvError="true"] { border: 2px solid @error; padding: 7px 11px; }

QMenu { background: @card; border: 1px solid @outline; padding: 4px 0; }
QMenu::item { padding: 8px 28px 8px 28px; color: @text; }
QMenu::item:selected { background: @primaryContainer; }
QMenu::separator { height: 1px; background: @outline; margin: 4px 0; }
QMenu::indicator { width: 16px; height: 16px; left: 6px; }
QToolTip { background: @text; color: @onPrimary; border: none; padding: 4px 8px; }
QDialog { background: @card; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @outline; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)");
    const struct {
        const char* name;
        QString value;
    } values[] = {
        // Longer names first, so that no name is replaced inside another.
        {"@radiuspx", QString::number(t.buttonRadius) + QStringLiteral("px")},
        // min-height counts the content box: take the 2 px borders off the total.
        {"@filledpx", QString::number(t.filledButtonHeight - 4) + QStringLiteral("px")},
        {"@textpx", QString::number(t.textButtonHeight - 4) + QStringLiteral("px")},
        {"@outlinedpx", QString::number(t.outlinedButtonHeight - 2) + QStringLiteral("px")},
        {"@primaryContainer", rgb(t.primaryContainer)},
        {"@primaryPressed", rgb(t.primaryPressed)},
        {"@primaryHover", rgb(t.primaryHover)},
        {"@primary", rgb(t.primary)},
        {"@onPrimary", rgb(t.onPrimary)},
        {"@background", rgb(t.background)},
        {"@surface", rgb(t.surface)},
        {"@card", rgb(t.surfaceCard)},
        {"@text", rgb(t.text)},
        {"@muted", rgb(t.onSurfaceVariant)},
        {"@outline", rgb(t.outline)},
        {"@onDarkMuted", rgb(t.onDarkMuted)},
        {"@onDark", rgb(t.onDark)},
        {"@dark", rgb(t.dark)},
        {"@band", rgb(t.band)},
        {"@ok", rgb(t.ok)},
        {"@warning", rgb(t.warning)},
        {"@error", rgb(t.error)},
    };
    for (const auto& v : values)
        css.replace(QLatin1String(v.name), v.value);
    return css;
}

void Nv::tag(QWidget* widget, const char* property, const char* value)
{
    widget->setProperty(property, QString::fromLatin1(value));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace nevlor
