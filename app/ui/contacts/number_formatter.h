// The formatter of every field where a computer's number is typed: digits only, at most nine,
// shown in groups of three, with the caret kept right after the same digit as typed.
#pragma once

#include <QString>

class QLineEdit;

namespace nevlor {

// A field's text with its selection; a negative end means "not set".
struct TextEditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;

    friend bool operator==(const TextEditingValue&, const TextEditingValue&) = default;
};

class NumberFormatter {
public:
    // The value to show after an edit proposed `newValue`; only `newValue` is used. The result's
    // selection is collapsed (base == extent).
    static TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue);

    // Applies the formatter to every edit the user makes in `field` (typing, deleting, pasting).
    static void attach(QLineEdit* field);
};

} // namespace nevlor
