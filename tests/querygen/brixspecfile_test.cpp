/*
 * Checks that specification text survives encoding and decoding unchanged, and that the encoded
 * form keeps its fixed line layout at full, partial and empty lengths.
 */
#include "querygen/brixspecfile.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"

TEST(SpecFileEncoding, PiecesOf45BytesGiveLinesOf60Characters) {
    TStringList plain;
    plain.Add("<WHERE>");
    plain.Add("{_Field}");
    plain.Add("Name (companies)");
    plain.Add("Notes with \xA7 and \xAC bytes and a long tail to pass two pieces");
    plain.Add("</WHERE>");
    const std::string text = plain.Text();
    // A length that is a multiple of 45 would make the last line full, and the check for a shorter
    // one would fail.
    ASSERT_EQ(text.size() % 45 == 0, false);

    TStringList encoded;
    encoded.SetText(EncodeSpecText(plain));
    // Rounds up: the 108 bytes here give pieces of 45, 45 and 18, so three lines, the last with 24
    // characters.
    ASSERT_EQ(encoded.Count(), static_cast<int32_t>((text.size() + 44) / 45));
    for (int32_t i = 0; i + 1 < encoded.Count(); ++i)
        EXPECT_EQ(encoded[i].size(), 60u) << i;
    EXPECT_LT(encoded[encoded.Count() - 1].size(), 60u);
    EXPECT_EQ(encoded[encoded.Count() - 1].size() % 4, 0u);  // "=" padded
    EXPECT_EQ(EncodeSpecText(plain).substr(60, 2), "\r\n");

    EXPECT_EQ(DecodeSpecText(encoded), text);
    EXPECT_EQ(text.find("Name"), plain[0].size() + 2 + plain[1].size() + 2);
    EXPECT_EQ(EncodeSpecText(plain).find("Name"), std::string::npos);  // not readable as is
}

TEST(SpecFileEncoding, ExactMultipleEndsWithAFullLine) {
    TStringList plain;
    plain.Add(std::string(88, 'x'));  // 88 + CR LF = 90 = 2 * 45
    TStringList encoded;
    encoded.SetText(EncodeSpecText(plain));
    ASSERT_EQ(encoded.Count(), 2);
    EXPECT_EQ(encoded[1].size(), 60u);
    EXPECT_EQ(DecodeSpecText(encoded), plain.Text());
}

TEST(SpecFileEncoding, ScramblerIsSymmetricAndFeedsBack) {
    const std::string piece = "AAAAAAAA";
    const std::string line = ScrambleSpecPiece(piece);
    // Four base64 characters carry three bytes, so the two groups compared below both stand for
    // AAA and would be equal without the feedback.
    EXPECT_EQ(UnscrambleSpecLine(line), piece);
    // Ciphertext feedback: equal plain bytes do not give equal scrambled bytes.
    EXPECT_NE(line.substr(0, 4), line.substr(4, 4));
    EXPECT_EQ(ScrambleSpecPiece(""), "");
    EXPECT_EQ(UnscrambleSpecLine(""), "");
    TStringList empty;
    EXPECT_EQ(EncodeSpecText(empty), "");
    EXPECT_EQ(DecodeSpecText(empty), "");
    // Characters outside base64 raise an error instead of decoding to something else.
    EXPECT_THROW(UnscrambleSpecLine("not base64!"), EConvertError);
}
