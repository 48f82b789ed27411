// The app's one theme: colours, type scale, button sizes, and the stylesheet and palette that
// carry them to every widget. Screens tag widgets with a few dynamic properties instead of
// styling them one by one:
//   nvButton = "filled" | "outlined" | "text" | "link" | "icon"   (QPushButton, QToolButton)
//   nvOnDark = true        a button on the dark panel;  nvBig = true   the large filled button
//   nvChip   = true        a selectable chip (checkable QToolButton)
//   nvTone   = "muted" | "accent" | "onDark" | "onDarkMuted" | "ok" | "warning" | "error"   (QLabel)
//   nvPanel  = "light" | "dark" | "band" | "card"          (QFrame, QWidget)
// Two more properties carry behaviour: nvAutofocus (the control that takes the focus when its
// screen appears, see focusInitial) and nvModalHost (the widget that in-window dialogs cover).
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace nevlor {

class Nv {
public:
    enum class Text {
        headlineMedium, // 28, bold, letter spacing -0.4
        titleLarge,     // 21, bold
        titleMedium,    // 16, semi-bold
        bodyLarge,      // 16
        bodyMedium,     // 14
        bodySmall,      // 13
        labelLarge,     // 15, semi-bold
    };

    struct Theme {
        QString fontFamily; // "Archivo" when the font could be loaded, else the default family
        bool fontLoaded = false;

        QColor seed{0x00, 0x6D, 0xA9};
        QColor primary{0x00, 0x6D, 0xA9};
        QColor primaryHover{0x00, 0x5E, 0x93};
        QColor primaryPressed{0x00, 0x4E, 0x7B};
        QColor primaryContainer{0xD6, 0xE9, 0xF6};
        QColor onPrimary{0xFF, 0xFF, 0xFF};
        QColor surface{0xF4, 0xF8, 0xFB};
        QColor surfaceCard{0xFF, 0xFF, 0xFF};
        QColor onSurface{0x24, 0x35, 0x43};
        QColor onSurfaceVariant{0x55, 0x6A, 0x7A};
        QColor outline{0xC5, 0xD6, 0xE3};
        QColor background{0xF4, 0xF8, 0xFB};
        QColor text{0x24, 0x35, 0x43};
        // Tones of the same seed for the dark panel and the warning band.
        QColor dark{0x0B, 0x3A, 0x5B};
        QColor onDark{0xFF, 0xFF, 0xFF};
        QColor onDarkMuted{0xC4, 0xDA, 0xEA};
        QColor band{0xE3, 0xEF, 0xF8};
        QColor ok{0x1E, 0x7F, 0x3B};
        QColor warning{0xB2, 0x6A, 0x00};
        QColor error{0xBA, 0x1A, 0x1A};
        // Over the window behind a dialog; darker, mostly opaque, behind the access request.
        QColor barrier{0x10, 0x20, 0x2C, 120};
        QColor barrierConsent{0x08, 0x14, 0x1E, 217};

        int filledButtonHeight = 48;
        int outlinedButtonHeight = 48;
        int textButtonHeight = 44;
        int buttonRadius = 6;
    };

    // Built once, on first use. Before the fonts are loaded it names the default family.
    static const Theme& theme();

    // Loads the Archivo faces from the app's resources (false when the build had none),
    // then sets the palette, the stylesheet and the default font on `app`.
    static bool apply(QApplication& app);

    static QFont font(Text style);
    static QPalette palette();
    static QString styleSheet();

    // A monospaced-digits variant of `base` (tabular figures), for numbers.
    static QFont digits(QFont base);

    // Tags `widget` with a dynamic property and re-polishes it so the stylesheet follows.
    static void tag(QWidget* widget, const char* property, const char* value);
};

} // namespace nevlor
