// Logos into the Images folder: a free name for every download, dropped again when
// equal to the file of the URL's name; failures leave nothing behind.
#include "TransferFixture.hpp"

#include "TempDir.hpp"
#include "transfer/Pictures.hpp"

#include <sstream>

namespace tarvel::testing {
namespace {

class PicturesTest : public TransferFixture {
protected:
    boost::filesystem::path Images() const { return SpecialFolder() / "Tarvel" / "daVED" / "ArchiCAD" / "Images"; }
    std::vector<std::string> ImageNames() const { return FileNames(Images()); }
};

TEST_F(PicturesTest, ALogoIsStoredOnceAndReusedWhileItIsUnchanged)
{
    CatalogueServer server;
    server.AddFile("/img/logo.png", "first");
    EXPECT_EQ(DownloadImage(server.Url("/img/logo.png")), L"logo.png");
    EXPECT_EQ(DownloadImage(server.Url("/img/logo.png")), L"logo.png");
    EXPECT_EQ(ImageNames(), std::vector<std::string>{"logo.png"});
    EXPECT_EQ(ReadFile(Images() / "logo.png"), "first");

    // Changed on the server: the new picture keeps its free name, the old file stays.
    server.AddFile("/img/logo.png", "second");
    EXPECT_EQ(DownloadImage(server.Url("/img/logo.png")), L"0logo.png");
    // The next download is compared with the URL's name only.
    EXPECT_EQ(DownloadImage(server.Url("/img/logo.png")), L"1logo.png");
    EXPECT_EQ(ReadFile(Images() / "1logo.png"), "second");
    EXPECT_EQ(ImageNames(), (std::vector<std::string>{"0logo.png", "1logo.png", "logo.png"}));
}

TEST_F(PicturesTest, FreeNamesCountTheFirstDigitAndGrowEveryTenSteps)
{
    CatalogueServer server;
    server.AddFile("/a\\b/x.jpg", "new");
    WriteFile(Images() / "x.jpg", "old");
    for (const char* taken : {"0x.jpg", "1x.jpg", "2x.jpg", "3x.jpg", "4x.jpg", "5x.jpg", "6x.jpg", "7x.jpg", "8x.jpg"})
        WriteFile(Images() / taken, "other");
    boost::filesystem::create_directories(Images() / "9x.jpg");  // a folder takes a name too
    EXPECT_EQ(DownloadImage(server.Url("/a\\b/x.jpg")), L"09x.jpg");
    EXPECT_EQ(DownloadImage(server.Url("/a\\b/x.jpg")), L"19x.jpg");
}

TEST_F(PicturesTest, AFailedDownloadGivesNoNameAndLeavesNoFile)
{
    CatalogueServer server;
    server.AddStatus("/missing.png", 404, "<html>not found</html>");
    server.AddTruncated("/cut.png", std::string(5000, 'p'), 100);
    const std::string cases[] = {
        server.Url("/missing.png"),
        server.Url("/cut.png"),
        "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/gone.png",
        "file:///etc/passwd",
        "",
    };
    for (const std::string& url : cases) {
        EXPECT_EQ(DownloadImage(url), L"") << url;
        EXPECT_TRUE(ImageNames().empty()) << url;
    }
}

// A logo never takes the name of the interface picture every part embeds, in any
// letter case, whether that picture is there or not, and whatever its bytes.
TEST_F(PicturesTest, ALogoNeverTakesTheNameOfTheAddOnsOwnPicture)
{
    CatalogueServer server;
    server.AddFile("/a/zavidede_cad_de.png", "a logo");
    server.AddFile("/b/ZAVIDEDE_CAD_DE.PNG", "a logo");
    server.AddFile("/c/zavidede_cad_de.png", "the interface picture");
    EXPECT_EQ(DownloadImage(server.Url("/a/zavidede_cad_de.png")), L"_zavidede_cad_de.png");
    EXPECT_EQ(ImageNames(), std::vector<std::string>{"_zavidede_cad_de.png"});

    WriteFile(Images() / kInterfacePictureName, "the interface picture");
    const struct {
        const char* path;
        const wchar_t* name;
    } cases[] = {
        // The same logo again: it keeps its name, and nothing is added.
        {"/a/zavidede_cad_de.png", L"_zavidede_cad_de.png"},
        {"/b/ZAVIDEDE_CAD_DE.PNG", L"_zavidede_cad_de.png"},
        // The very bytes of the interface picture are still no interface picture.
        {"/c/zavidede_cad_de.png", L"0_zavidede_cad_de.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadImage(server.Url(c.path)), c.name) << c.path;
    EXPECT_EQ(ReadFile(Images() / kInterfacePictureName), "the interface picture");
    EXPECT_EQ(ImageNames(), (std::vector<std::string>{"0_zavidede_cad_de.png", "_zavidede_cad_de.png",
                                                      "zavidede_cad_de.png"}));
}

// A short name's shape loses its "~", and no free name brings it back.
TEST_F(PicturesTest, NoLogoTakesAShortNamesShape)
{
    CatalogueServer server;
    server.AddFile("/a/ZAVIDE~1.PNG", "a logo");
    server.AddFile("/b/~1.png", "first");
    server.AddFile("/c/~1.png", "second");
    WriteFile(Images() / kInterfacePictureName, "the interface picture");
    EXPECT_EQ(DownloadImage(server.Url("/a/ZAVIDE~1.PNG")), L"ZAVIDE_1.PNG");
    EXPECT_EQ(DownloadImage(server.Url("/b/~1.png")), L"_1.png");
    EXPECT_EQ(DownloadImage(server.Url("/c/~1.png")), L"0_1.png");
    EXPECT_EQ(ImageNames(), (std::vector<std::string>{"0_1.png", "ZAVIDE_1.PNG", "_1.png", kInterfacePictureName}));
    EXPECT_EQ(ReadFile(Images() / kInterfacePictureName), "the interface picture");
}

// A logo address holding a control character is not requested, gives no name and
// leaves no file; its line waits with the transfers' lines.
TEST_F(PicturesTest, ALogoAddressHoldingAControlCharacterIsNotRequested)
{
    CatalogueServer server;
    server.AddFile("/a/logo.png", "a logo");
    const std::string logo = server.Url("/a/logo.png");
    const std::pair<std::string, std::string> cases[] = {
        {logo + std::string(1, '\0') + "/../../Settings.xml", logo + "%00/../../Settings.xml"},
        {logo + "\r\n", logo + "%0D%0A"},
        {logo + "\x7F", logo + "%7F"},
        {logo + "\xC2\x8D", logo + "%C2%8D"},
    };
    for (const auto& [url, shown] : cases) {
        TakeBoundFailures();
        EXPECT_EQ(DownloadImage(url), L"") << shown;
        EXPECT_TRUE(server.Requests().empty()) << shown;
        EXPECT_TRUE(ImageNames().empty()) << shown;
        EXPECT_EQ(TakeBoundFailures(),
                  std::vector<std::string>{"Tarvel: the address " + shown +
                                           " holds a control character; nothing was requested."});
    }
}

// A stored logo name is used only as DownloadImage could have given it.
TEST(ImageNames, OnlyAPlainNameOfTheImagesFolder)
{
    for (const char* name : {"logo.png", "0logo.png", "_zavidede_cad_de.png", "ZAVIDE_1.PNG", "a~b.png", "..png",
                             "caf\xC3\xA9.jpg", "COM10.png"})
        EXPECT_TRUE(IsPlainImageName(name)) << name;
    for (const char* name : {"", ".", "..", "../x.png", "sub/x.png", "sub\\x.png", "/x.png", "C:x.png", "aux.png",
                             "COM1", "com0", "LPT0.png", "ZAVIDE~1.PNG", "a~1", "zavidede_cad_de.png",
                             "ZAVIDEDE_CAD_DE.PNG", "logo.png.", "logo.png ", "tab\there.png", "bad\xFF.png"})
        EXPECT_FALSE(IsPlainImageName(name)) << name;
}

TEST_F(PicturesTest, StreamsAreEqualOnlyWithTheSameBytes)
{
    struct Case {
        std::string first, second;
        bool equal;
    };
    const std::string big(200000, 'b');
    const Case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {big, big, true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {big, big.substr(0, big.size() - 1) + "c", false},
    };
    for (const Case& c : cases) {
        std::istringstream first(c.first), second(c.second);
        EXPECT_EQ(StreamsEqual(first, second), c.equal) << c.first.size() << " " << c.second.size();
    }
    std::istringstream failed("abc"), other("abc");
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(StreamsEqual(failed, other));
}

}  // namespace
}  // namespace tarvel::testing
