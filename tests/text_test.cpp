// The text operations: joining up to the longest text, case, trailing blanks, right parts.
#include <gtest/gtest.h>

#include <string>

#include "text.h"
#include "test_support.h"

namespace {

// Lengths stand in for the texts so that a row can name a 32,767-character part; the loop builds
// the texts.
struct JoinCase {
    const char* what;
    std::size_t first, second;  // lengths of the two parts, of 'a' and 'b'
    bool joins;                 // otherwise run-time error 5
};

TEST(TextJoin, UpToTheLongestText)
{
    // The limit applies to the sum: 32766 + 1 = 32,767 still joins, while 16384 + 16384 = 32,768
    // is one too many although neither part is near it alone.
    const JoinCase cases[] = {
        {"two empty parts", 0, 0, true},
        {"exactly 32,767 characters", 32766, 1, true},
        {"one part of 32,767 characters", 32767, 0, true},
        {"one character more", 32767, 1, false},
        {"each part fits, the two do not", 16384, 16384, false},
    };
    ScratchFolder folder;
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Different letters make swapped parts show up in the comparison, which equal ones would
        // hide.
        Text first(c.first, 'a'), second(c.second, 'b');
        if (c.joins) {
            EXPECT_EQ(join_texts({first, second}), first + second);
            continue;
        }
        // EXPECT_EXIT runs the statement in a child process, so ending with status 5 does not end
        // the test program; returning normally fails the row.
        EXPECT_EXIT(run_as_program(folder.path, [&] { join_texts({first, second}); }),
                    ::testing::ExitedWithCode(5), "");
    }
}

TEST(TextJoin, PartsInOrderWithEveryByte)
{
    // The explicit lengths carry the NUL, where a plain literal would end: 4 + 3 + 0 + 3 = 10
    // bytes.
    EXPECT_EQ(join_texts({"del ", std::string("A\0B", 3), "", "\xff\r\n"}), std::string("del A\0B\xff\r\n", 10));
    EXPECT_EQ(join_texts({}), "");
}

struct CaseCase {
    std::string text;
    const char* upper;
    const char* lower;
};

TEST(TextCase, OnlyLettersOfTheAlphabetChange)
{
    // In code page 437, 84h and 8Eh are the small and capital of one letter, so a conversion that
    // knew the code page would change them.
    const CaseCase cases[] = {
        {"c:\\bbs\\activity.log", "C:\\BBS\\ACTIVITY.LOG", "c:\\bbs\\activity.log"},
        // The neighbours of the two ranges: @ [ ` { stay.
        {"@AZ[`az{", "@AZ[`AZ{", "@az[`az{"},
        {"Mixed Case 42", "MIXED CASE 42", "mixed case 42"},
        // Bytes above 7Fh (code page 437 letters among them) stay.
        {"\x84\x8e\xe1\xff", "\x84\x8e\xe1\xff", "\x84\x8e\xe1\xff"},
        {"", "", ""},
    };
    for (const CaseCase& c : cases) {
        EXPECT_EQ(upper_case(c.text), c.upper) << c.text;
        EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
    }
}

TEST(TextTrim, OnlyTrailingBlanks)
{
    struct TrimCase {
        const char* text;
        const char* trimmed;
    };
    // In the last row the CR ends the text, so the blank before it is not trailing and stays.
    const TrimCase cases[] = {
        {"PACK -A  ", "PACK -A"},
        {"  PACK", "  PACK"},
        {"   ", ""},
        {"", ""},
        // A tab or a CR is not a blank.
        {"PACK\t", "PACK\t"},
        {"PACK \r", "PACK \r"},
    };
    // The quotes make trailing blanks visible in a failure message.
    for (const TrimCase& c : cases)
        EXPECT_EQ(trim_end(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(TextRightPart, LastCharacters)
{
    struct RightCase {
        std::size_t n;
        const char* part;
    };
    // The text has six characters; 7 and 100 ask for more and get all of it.
    const RightCase cases[] = {{0, ""}, {2, "/K"}, {7, "ABC /K"}, {6, "ABC /K"}, {100, "ABC /K"}};
    for (const RightCase& c : cases)
        EXPECT_EQ(right_part("ABC /K", c.n), c.part) << c.n;
}

// The found position counts from the start of the text, not from where the search began.
struct EitherCase {
    const char* what;
    std::string text;
    std::size_t from;
    std::size_t found;
};

// The first of two bytes from a position on, wherever it stands among the eight-byte words.
TEST(TextFindEither, FirstOfTheTwoFromThePosition)
{
    const std::size_t none = Text::npos;
    // Positions 0 to 7 form the first word and 8 to 15 the second, so 17 lies in the tail. AFh and
    // DCh are the two sought bytes, 2Fh and 5Ch, with the top bit set, and must not match.
    const EitherCase cases[] = {
        {"empty", "", 0, none},
        {"neither", "ACTIVITY.LOG.OLD", 0, none},
        {"the first byte", "/ACTIVITY.LOG", 0, 0},
        {"the second byte of the pair", "LOGS\\ACTIVITY.LOG", 0, 4},
        {"last byte of the first word", "ABCDEFG/", 0, 7},
        {"first byte of the second word", "ABCDEFGH/", 0, 8},
        {"in the tail after two words", "ABCDEFGHIJKLMNOPQ\\", 0, 17},
        {"the nearer of the two in one word", "ABC\\DE/GH", 0, 3},
        {"from a position inside a word", "A/CDEF/HIJ/", 2, 6},
        {"from the position of a match", "A/CDEF/HIJ/", 6, 6},
        {"from the end", "A/", 2, none},
        {"from past the end", "A/", 5, none},
        {"bytes with the top bit set around it", "\xAF\xFF\x80\xDC\xAF\xFF\x80\xDC\xAF/", 0, 9},
        {"bytes one above and below", "..00..00\x2E\x30\x5B\x5D/", 0, 12},
    };
    for (const EitherCase& c : cases)
        EXPECT_EQ(find_either(c.text, '/', '\\', c.from), c.found) << c.what;
}

}  // namespace
