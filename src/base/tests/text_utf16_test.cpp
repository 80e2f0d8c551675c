/*
 * Checks the UTF-16 and UTF-8 conversions. The strict form gives no text at all when any surrogate
 * is unpaired. The lossy form puts U+FFFD (bytes EF BF BD) in place of each unpaired surrogate and
 * converts the rest.
 */
#include "src/base/text_utf16.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// In the last case, the first 0xD800 is followed by another high surrogate, so it stands alone and
// becomes U+FFFD. The second 0xD800 pairs with 0xDC00 and gives U+10000, whose UTF-8 form is F0 90
// 80 80.
TEST(Utf16, PairsJoinAndUnpairedSurrogatesAreNoText) {
    struct Case {
        std::u16string in;
        std::optional<std::string> strict;
        std::string lossy;
    } cases[] = {
        {u"", "", ""},
        {u"C:\\Users\\utente", "C:\\Users\\utente", "C:\\Users\\utente"},
        {u"Niccol\u00f2 \u2018x\u2019", "Niccol\xc3\xb2 \xe2\x80\x98x\xe2\x80\x99",
         "Niccol\xc3\xb2 \xe2\x80\x98x\xe2\x80\x99"},
        {std::u16string{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {std::u16string{u'a', 0xD800}, std::nullopt, "a\xef\xbf\xbd"},  // high at the end
        {std::u16string{0xDC00, u'b'}, std::nullopt,
         "\xef\xbf\xbd"
         "b"},  // lone low
        {std::u16string{0xD800, 0xD800, 0xDC00}, std::nullopt, "\xef\xbf\xbd\xf0\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.in), c.strict);
        EXPECT_EQ(utf16_to_utf8_lossy(c.in), c.lossy);
    }
}

TEST(Utf16, RoundTripAndInvalidUtf8BecomesReplacement) {
    const std::string text = "a\xc3\xa8\xe2\x80\x9b\xf0\x9f\x98\x80";
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    // U+1F600 minus 0x10000 is 0xF600: its top ten bits (0x3D) go on 0xD800 and its low ten
    // (0x200) on 0xDC00, giving 0xD83D 0xDE00.
    EXPECT_EQ(utf8_to_utf16(text), (std::u16string{u'a', 0xE8, 0x201B, 0xD83D, 0xDE00}));
    // 0xFF can never start a UTF-8 sequence, so it becomes one 0xFFFD.
    EXPECT_EQ(utf8_to_utf16("x\xff"), (std::u16string{u'x', 0xFFFD}));
}

}  // namespace
}  // namespace pelorin
