#include "app/ui/contacts/number_formatter.h"

#include <gtest/gtest.h>

namespace nevlor {
namespace {

struct Edit {
    const char* name;
    TextEditingValue before; // the field as it was
    TextEditingValue after;  // what the edit proposes
    const char* text;        // what the field shows
    int caret;
};

class NumberFormatterCase : public testing::TestWithParam<Edit> {};

TEST_P(NumberFormatterCase, formatsAndKeepsTheCaretAfterTheSameDigit)
{
    const Edit& e = GetParam();
    const TextEditingValue shown = NumberFormatter::formatEditUpdate(e.before, e.after);
    EXPECT_EQ(shown.text, QString::fromUtf8(e.text));
    EXPECT_EQ(shown.selectionBase, e.caret);
    EXPECT_EQ(shown.selectionExtent, e.caret);
}

TextEditingValue at(const char* text, int caret) { return {QString::fromUtf8(text), caret, caret}; }

INSTANTIATE_TEST_SUITE_P(
    Typing, NumberFormatterCase,
    testing::Values(
        Edit{"fourthDigitOpensAGroup", at("123", 3), at("1234", 4), "123 4", 5},
        Edit{"threeDigitsNoTrailingSpace", at("12", 2), at("123", 3), "123", 3},
        Edit{"tenthDigitAtTheEndChangesNothing", at("123 456 789", 11), at("123 456 7890", 12), "123 456 789", 11},
        Edit{"insertInTheMiddleKeepsItAndDropsTheLast", at("123 456 789", 5), at("123 4056 789", 6), "123 405 678", 6},
        Edit{"insertBeforeASpaceLandsAfterTheDigit", at("123 456", 3), at("1230 456", 4), "123 045 6", 5},
        Edit{"pasteWithHyphens", at("", 0), at("123-456-789", 11), "123 456 789", 11},
        Edit{"pasteLettersAddsNothing", at("12", 2), at("12abc", 5), "12", 2},
        Edit{"pasteLettersInTheMiddle", at("123 4", 3), at("123xyz 4", 6), "123 4", 3},
        Edit{"backspaceAfterASpaceRemovesOnlyTheSpace", at("123 4", 4), at("1234", 3), "123 4", 3},
        Edit{"secondBackspaceRemovesTheDigit", at("123 4", 3), at("12 4", 2), "124", 2},
        Edit{"deleteBeforeASpaceChangesNothing", at("123 456", 3), at("123456", 3), "123 456", 3},
        Edit{"unsetSelectionPutsTheCaretAtTheStart", at("12", 2), {QStringLiteral("1234"), -1, -1}, "123 4", 0},
        Edit{"caretBeyondTheTextIsClamped", at("", 0), at("1234", 99), "123 4", 5},
        Edit{"otherScriptsDigitsAreNotDigits", at("", 0), at("١٢٣45", 5), "45", 2},
        Edit{"emptyStaysEmpty", at("1", 1), at("", 0), "", 0},
        Edit{"longPasteKeepsTheFirstNine", at("", 0), at("12345678901234", 14), "123 456 789", 11}),
    [](const testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

} // namespace
} // namespace nevlor
