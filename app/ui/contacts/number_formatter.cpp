#include "number_formatter.h"

#include "app/session/number.h"

#include <QLineEdit>

#include <algorithm>

namespace nevlor {

TextEditingValue NumberFormatter::formatEditUpdate(const TextEditingValue&, const TextEditingValue& newValue)
{
    const QString& typed = newValue.text;
    // Only ASCII digits survive (the pattern \D without Unicode digits): a number is nine ASCII digits.
    QString digits;
    for (QChar c : typed) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    digits.truncate(9);
    const QString text = fmtId(digits);

    const int caretIn = std::clamp(newValue.selectionExtent, 0, static_cast<int>(typed.size()));
    int k = 0;
    for (int i = 0; i < caretIn; ++i) {
        if (typed[i] >= u'0' && typed[i] <= u'9')
            ++k;
    }
    int caret = 0;
    if (k > 0) {
        int seen = 0;
        caret = text.size();
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] != u' ' && ++seen == k) {
                caret = i + 1;
                break;
            }
        }
    }
    return {text, caret, caret};
}

void NumberFormatter::attach(QLineEdit* field)
{
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        const TextEditingValue shown = formatEditUpdate({}, {text, field->cursorPosition(), field->cursorPosition()});
        if (shown.text != text)
            field->setText(shown.text);
        field->setCursorPosition(shown.selectionExtent);
    });
}

} // namespace nevlor
