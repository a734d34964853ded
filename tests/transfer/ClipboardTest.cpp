/*
 * Checks the Base64 helpers and the clipboard message reader against the standin::win clipboard,
 * whose open state, lock count and global blocks the tests inspect directly. Base64Decode and
 * Base64Encode are checked by table and by round trip. ReadClipboardMessage and
 * ClearClipboardMessage are driven by putting raw text on the clipboard and then checking three
 * things: whether a message was reported, what was stored as the last payload, and whether the
 * text was removed. Each ClipboardMessage test starts from a cleared clipboard and must leave it
 * closed with no block locked. The last test checks that the clipboard admits one opener at a
 * time.
 */
#include "TransferFixture.hpp"

#include "transfer/ClipboardMessage.hpp"

#include <thread>

namespace tarvel::testing {
namespace {

// An empty expected value covers both the empty input and every rejected input, such as a stray
// "!", padding in the middle ("QQ==QUJD") or too much padding ("Q===", "===="). Missing padding is
// accepted ("QUI" gives "AB", as "QUI=" does). Blanks, CR and LF are skipped, so "QU JD\r\n" still
// gives "ABC".
TEST(Base64, DecodeTable)
{
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"QUJD", "ABC"},     {"QUI=", "AB"},          {"QUI", "AB"},       {"QQ==", "A"},
        {"QQ", "A"},         {"", ""},                {"QU!D", ""},        {"QUJD!", ""},
        {"QU JD\r\n", "ABC"}, {"Q===", ""},            {"====", ""},        {"=", ""},
        {"QQ==QUJD", ""},    {"QUJDQUJD", "ABCABC"},  {"AAEC", std::string("\0\1\2", 3)},
        {"//79", "\xFF\xFE\xFD"},
    };
    for (const auto& c : cases) {
        // A copy is decoded so the next check can show that Base64Decode leaves its argument
        // unchanged, which matters for unpadded rows such as "QUI".
        std::string text = c.text;
        EXPECT_EQ(Base64Decode(text), c.bytes) << c.text;
        // The caller's text is left as read.
        EXPECT_EQ(text, c.text);
    }
}

TEST(Base64, EncodeTableAndRoundTrip)
{
    EXPECT_EQ(Base64Encode("ABC"), "QUJD");
    EXPECT_EQ(Base64Encode("AB"), "QUI=");
    EXPECT_EQ(Base64Encode("A"), "QQ==");
    EXPECT_EQ(Base64Encode(""), "");
    // All 256 byte values in order, so every byte, NUL and high bytes included, must survive the
    // round trip.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // Dropping the first n bytes for n from 0 to 7 gives lengths 256 down to 249. These cover
    // every remainder modulo 3 (256 leaves 1, 255 leaves 0, 254 leaves 2), and so every padding
    // form the encoder can produce.
    for (std::size_t n = 0; n < 8; ++n)
        EXPECT_EQ(Base64Decode(Base64Encode(all.substr(n))), all.substr(n));
}

// Empties the clipboard before each test, and afterwards checks that no test left it open or left
// a global block locked.
class ClipboardMessage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standin::win::ClearClipboard()); }
    void TearDown() override
    {
        EXPECT_FALSE(standin::win::ClipboardIsOpen());
        EXPECT_EQ(standin::win::ClipboardLocks(), 0);
    }
    // An arbitrary non-null handle value, passed as the owner window to every read and clear in
    // these tests.
    HWND owner = reinterpret_cast<HWND>(0x100);
};

// A text is taken only when it begins exactly with the start marker. The end marker is optional
// and anything after it is ignored, so even a leading blank or newline makes the text foreign. A
// taken text is removed from the clipboard. A foreign text stays exactly as it was, and the last
// payload stays empty.
TEST_F(ClipboardMessage, MarkedTextsAreTakenAndForeignOnesLeft)
{
    struct Case {
        std::string text;
        bool taken;
        std::string payload;
    } cases[] = {
        {"-----START ARCHICAD-----QUJD-----END ARCHICAD-----trailing", true, "QUJD"},
        {"-----START ARCHICAD-----QUJD", true, "QUJD"},
        {" -----START ARCHICAD-----QUJD-----END ARCHICAD-----", false, ""},
        {"\n-----START ARCHICAD-----QUJD-----END ARCHICAD-----", false, ""},
        {"hello", false, ""},
        {"-----START ARCHICAD", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(standin::win::SetClipboardBytes(c.text));
        // Fresh for each row, so no earlier row's payload can make this row count as a repeat.
        std::string last;
        EXPECT_EQ(ReadClipboardMessage(owner, last), c.taken) << c.text;
        EXPECT_EQ(last, c.payload);
        if (c.taken)
            EXPECT_FALSE(standin::win::ClipboardText().has_value()) << c.text;
        else
            EXPECT_EQ(standin::win::ClipboardText(), c.text);
    }
}

// Once "QUI" is stored, the same text again reports no message but is still removed, and the
// stored payload keeps its unpadded form.
TEST_F(ClipboardMessage, ARepeatedPayloadIsNotTakenTwiceButStillCleared)
{
    // Needs "=" added on decoding: the stored payload must still compare as read.
    const std::string text = "-----START ARCHICAD-----QUI-----END ARCHICAD-----";
    std::string last;
    ASSERT_TRUE(standin::win::SetClipboardBytes(text));
    ASSERT_TRUE(ReadClipboardMessage(owner, last));
    EXPECT_EQ(Base64Decode(last), "AB");
    ASSERT_TRUE(standin::win::SetClipboardBytes(text));
    EXPECT_FALSE(ReadClipboardMessage(owner, last));
    EXPECT_FALSE(standin::win::ClipboardText().has_value());
    EXPECT_EQ(last, "QUI");

    // An empty first payload equals the empty last payload.
    std::string fresh;
    // The two markers with nothing between give an empty payload, which equals the empty fresh
    // string. It therefore counts as a repeat: it is not reported, yet it is still cleared.
    ASSERT_TRUE(standin::win::SetClipboardBytes("-----START ARCHICAD----------END ARCHICAD-----"));
    EXPECT_FALSE(ReadClipboardMessage(owner, fresh));
    EXPECT_FALSE(standin::win::ClipboardText().has_value());
}

// Both read and clear fail when there is no text, or while HoldClipboard(true) keeps the clipboard
// opened elsewhere, and the text survives. After the hold is released, the same text is read
// normally.
TEST_F(ClipboardMessage, NoTextOrAClipboardHeldElsewhereIsNoMessage)
{
    std::string last;
    EXPECT_FALSE(ReadClipboardMessage(owner, last));
    ASSERT_TRUE(standin::win::SetClipboardBytes("-----START ARCHICAD-----QUJD"));
    ASSERT_TRUE(standin::win::HoldClipboard(true));
    EXPECT_FALSE(ReadClipboardMessage(owner, last));
    EXPECT_FALSE(ClearClipboardMessage(owner));
    ASSERT_TRUE(standin::win::HoldClipboard(false));
    EXPECT_EQ(standin::win::ClipboardText(), "-----START ARCHICAD-----QUJD");
    EXPECT_TRUE(ReadClipboardMessage(owner, last));
}

TEST_F(ClipboardMessage, ShortOrUnterminatedTextIsNeverReadPastItsEnd)
{
    // The stand-in's blocks are exactly as long as their bytes: AddressSanitizer
    // would catch a read beyond them.
    std::string last;
    // Each text is set with false as the second argument. The test expects the reader to stay
    // within the block even when the text is as short as "" or "-".
    for (std::string text : {"", "-", "-----START", "-----START ARCHICAD-----", "-----START ARCHICAD-----QUJD"}) {
        ASSERT_TRUE(standin::win::SetClipboardBytes(text, false));
        // The start marker is 24 characters long, and any text at least that long is marked and
        // removed. A text of exactly 24 characters is removed but not reported: its payload is
        // empty and equals the just-cleared last payload.
        const bool marked = text.size() >= 24;
        last.clear();
        EXPECT_EQ(ReadClipboardMessage(owner, last), text.size() > 24) << text;
        EXPECT_EQ(standin::win::ClipboardText().has_value(), !marked) << text;
    }
    // Only the final text carried a payload, so last still holds it after the loop.
    EXPECT_EQ(last, "QUJD");
}

// Clear succeeds whenever the clipboard could be opened. Foreign text stays, marked text is
// removed, and clearing an already empty clipboard still returns true.
TEST_F(ClipboardMessage, ClearRemovesOnlyMarkedTexts)
{
    ASSERT_TRUE(standin::win::SetClipboardBytes("someone's text"));
    EXPECT_TRUE(ClearClipboardMessage(owner));
    EXPECT_EQ(standin::win::ClipboardText(), "someone's text");
    ASSERT_TRUE(standin::win::SetClipboardBytes("-----START ARCHICAD-----QUJD-----END ARCHICAD-----"));
    EXPECT_TRUE(ClearClipboardMessage(owner));
    EXPECT_FALSE(standin::win::ClipboardText().has_value());
    EXPECT_TRUE(ClearClipboardMessage(owner));
}

// Two threads each make 200 reads of a single message. A total of exactly 1 requires the check and
// the removal to happen under one opening of the clipboard.
TEST_F(ClipboardMessage, TwoReadersOnTwoThreadsTakeAMessageOnce)
{
    ASSERT_TRUE(standin::win::SetClipboardBytes("-----START ARCHICAD-----QUJD-----END ARCHICAD-----"));
    std::atomic<int> taken{0};
    auto reader = [&] {
        std::string last;
        for (int i = 0; i < 200; ++i)
            if (ReadClipboardMessage(owner, last))
                ++taken;
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_EQ(taken.load(), 1);
}

// Calls the clipboard functions directly. While one caller has the clipboard open, both another
// thread and a second open on the same thread fail, and so does SetClipboardBytes. Data set while
// open is visible after closing, a second close fails, and GetClipboardData returns null once the
// clipboard is closed.
TEST(ClipboardStandIn, OneOpenerAtATime)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    bool otherOpened = true;
    std::thread([&] { otherOpened = OpenClipboard(nullptr) != FALSE; }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_FALSE(standin::win::SetClipboardBytes("x"));
    // Three bytes, so the terminating NUL of "hi" is copied into the block as well.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(block), "hi", 3);
    GlobalUnlock(block);
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(standin::win::ClipboardText(), "hi");
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // not open
    EXPECT_TRUE(standin::win::ClearClipboard());
    // Clearing frees the block handed to SetClipboardData, leaving no global block alive.
    EXPECT_EQ(standin::win::LiveGlobalBlocks(), 0);
}

}  // namespace
}  // namespace tarvel::testing
