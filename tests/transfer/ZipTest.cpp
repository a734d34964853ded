/*
 * Tests for fetching artifacts and unpacking zip archives. DownloadArtifact fetches a URL into a
 * folder and stores a plain file under the URL's last name. A name ending in lowercase ".zip" is
 * unpacked into a folder named after the archive, the archive is removed, and localPath gets one
 * chosen entry. ExtractZip does the unpacking on its own, given archive path, destination, out
 * entry and an optional cancel question, and IsSafeZipEntryName screens entry names. Each failure
 * the tests cover returns false, empties localPath and leaves none of the archive's entries
 * behind.
 */
#include "TransferFixture.hpp"
#include "ZipMaker.hpp"

#include "transfer/Download.hpp"
#include "transfer/Zip.hpp"

namespace tarvel::testing {
namespace {

// Shared fixture for the DownloadArtifact and ExtractZip cases; results are checked through
// TempFolder and TempPathText.
class Zip : public TransferFixture {
protected:
    // The folder the downloads of these tests go to, as the worker hands it over.
    std::wstring Folder() const { return FullDataPath(tempFolder) + L"\\"; }
};

TEST(ZipEntryNames, SafeAndUnsafe)
{
    // Accepted: both slash kinds as separators, dots that never form a lone ".." part, device
    // names with extra characters (COM10, console, nul_), and tildes not in the "~digits" shape at
    // a part's end ("a~1b.xml").
    for (const char* name : {"a.xml", "sub/a.xml", "sub\\a.xml", "..a", "./a", "caf\xC3\xA9.xml", "COM10.xml",
                             "console/a.xml", "sub/nul_.xml", ".hidden", "a~b.png", "x~.png", "a~1b.xml",
                             "VERYLO_1.XML"})
        EXPECT_TRUE(IsSafeZipEntryName(name)) << name;
    // Refused: rooted paths, parent parts, any colon, invalid UTF-8, device names in any letter
    // case or part, trailing dots or spaces, and a tilde followed only by digits before the
    // extension.
    for (const char* name : {"", "/etc/x", "\\x", "../x", "a/../../x", "a\\..\\x", "..", "C:x", "C:\\x", "a:b",
                             "bad\xFF",
                             // A device, or a name the host's file system cuts, anywhere in the path.
                             "COM1", "nul.xml", "Lpt9.png", "sub/aux", "CON/a.xml", "sub\\prn.txt.gz",
                             "model.xml.", "model.xml ", "a..", "sub./a.xml", "sub /a.xml", "COM0", "lpt0.txt",
                             "sub/Lpt0.x.y",
                             // A short name's shape: another file on a volume that keeps short names.
                             "VERYLO~1.XML", "zavide~1.png", "DATA~1/a.xml", "sub\\a~12", "~1", "v1.2~3.txt"})
        EXPECT_FALSE(IsSafeZipEntryName(name)) << name;
    // A single-part name of 255 characters passes and 256 fails, so the length bound falls exactly
    // between them.
    EXPECT_TRUE(IsSafeZipEntryName(std::string(255, 'n')));
    EXPECT_FALSE(IsSafeZipEntryName(std::string(256, 'n')));
}

// data.zip has no other .xml after c.xml, and the expected localPath is data\c.xml.
TEST_F(Zip, TheLastXmlEntryWinsAndTheArchiveGoes)
{
    CatalogueServer server;
    server.AddFile("/get/data.zip", MakeZip({{"a.xml", "<a/>"}, {"b.png", "png"}, {"c.xml", "<c/>"}}));
    server.AddFile("/get/pics.zip", MakeZip({{"b.png", "png2"}, {"d.txt", "text"}}, true));
    // One localPath is reused: the second call must overwrite the first result.
    std::string localPath;
    EXPECT_TRUE(DownloadArtifact(server.Url("/get/data.zip"), localPath, Folder()));
    // The entries go into the archive's own folder, beside nothing else.
    EXPECT_EQ(localPath, TempPathText("data\\c.xml"));
    EXPECT_EQ(ReadFile(TempFolder() / "data" / "a.xml"), "<a/>");
    EXPECT_EQ(ReadFile(TempFolder() / "data" / "b.png"), "png");
    EXPECT_EQ(ReadFile(TempFolder() / "data" / "c.xml"), "<c/>");
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "data.zip"));

    // The second archive unpacks into its own "pics" folder, so its b.png leaves data\b.png with
    // its "png" bytes untouched.
    EXPECT_TRUE(DownloadArtifact(server.Url("/get/pics.zip"), localPath, Folder()));
    EXPECT_EQ(localPath, TempPathText("pics\\b.png"));
    EXPECT_EQ(ReadFile(TempFolder() / "pics" / "d.txt"), "text");
    EXPECT_EQ(ReadFile(TempFolder() / "data" / "b.png"), "png");
}

// A plain file is kept under its URL's last part; here "model" has no extension at all.
TEST_F(Zip, PlainFilesAreStoredAsTheyCameAndFailuresLeaveNothing)
{
    CatalogueServer server;
    server.AddFile("/x/model", "<model/>");
    server.AddStatus("/x/sheet.xml", 500, "error page");
    std::string localPath;
    EXPECT_TRUE(DownloadArtifact(server.Url("/x/model"), localPath, Folder()));
    EXPECT_EQ(localPath, TempPathText("model"));
    EXPECT_EQ(ReadFile(TempFolder() / "model"), "<model/>");
    // An error page is no artifact.
    EXPECT_FALSE(DownloadArtifact(server.Url("/x/sheet.xml"), localPath, Folder()));
    // The status 500 case must clear localPath, not leave the earlier "model" path in it.
    EXPECT_EQ(localPath, "");
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "sheet.xml"));
    // Only a name ending in ".zip", as written, is unpacked.
    server.AddFile("/x/DATA.ZIP", MakeZip({{"inner.xml", "<i/>"}}));
    EXPECT_TRUE(DownloadArtifact(server.Url("/x/DATA.ZIP"), localPath, Folder()));
    // Only the exact lowercase suffix triggers unpacking: DATA.ZIP is kept byte for byte, and its
    // inner.xml never appears.
    EXPECT_EQ(localPath, TempPathText("DATA.ZIP"));
    EXPECT_EQ(ReadFile(TempFolder() / "DATA.ZIP"), MakeZip({{"inner.xml", "<i/>"}}));
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "inner.xml"));
    // Nothing answers: no path, no file.
    localPath = "stale";
    // A port nobody listens on: the connection fails, and the "stale" value set before must be
    // emptied.
    EXPECT_FALSE(DownloadArtifact("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/y.xml", localPath, Folder()));
    EXPECT_EQ(localPath, "");
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "y.xml"));
}

TEST_F(Zip, DamagedAndHostileArchivesFailAndWriteNothingOutside)
{
    const std::string good = MakeZip({{"a.xml", std::string(5000, 'a')}});
    std::string corrupt = MakeZip({{"a.xml", std::string(5000, 'a')}}, true);
    // Flips the first 'a' of the entry's data to 'b', so the checksum check is the only thing that
    // can catch it.
    corrupt[corrupt.find("aaaa")] = 'b';  // stored data no longer matches its CRC
    struct Case {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"empty.zip", ""},
        {"garbage.zip", "PK this is not an archive"},
        {"truncated.zip", good.substr(0, good.size() / 2)},
        {"noentries.zip", MakeZip({})},
        {"crc.zip", corrupt},
        {"dotdot.zip", MakeZip({{"fine.xml", "x"}, {"../escaped.xml", "evil"}})},
        {"deep.zip", MakeZip({{"sub/../../escaped.xml", "evil"}})},
        {"absolute.zip", MakeZip({{"/tmp/escaped.xml", "evil"}})},
        {"backslash.zip", MakeZip({{"..\\escaped.xml", "evil"}})},
        {"drive.zip", MakeZip({{"C:escaped.xml", "evil"}})},
        {"longname.zip", MakeZip({{std::string(300, 'n') + ".xml", "x"}})},
        {"notutf8.zip", MakeZip({{"bad\xFF.xml", "x"}})},
        {"device.zip", MakeZip({{"fine.xml", "x"}, {"nul.xml", "evil"}})},
        // Two entries of one file: which would stay is anybody's guess.
        {"twice.zip", MakeZip({{"a.xml", "1"}, {"b.xml", "x"}, {"a.xml", "2"}})},
        {"case.zip", MakeZip({{"a.xml", "1"}, {"b.xml", "x"}, {".\\A.XML", "2"}})},
    };
    CatalogueServer server;
    // Every archive is registered before any download, so each case runs against the same server.
    for (const auto& c : cases)
        server.AddFile("/" + c.name, c.bytes);
    for (const auto& c : cases) {
        std::string localPath = "stale";
        // The return value is not checked here; the expectations rest on localPath and on what
        // exists afterwards.
        DownloadArtifact(server.Url("/" + c.name), localPath, Folder());
        EXPECT_EQ(localPath, "") << c.name;
        // A refused archive itself stays in Temp, unlike a successful one, which is removed.
        EXPECT_TRUE(boost::filesystem::exists(TempFolder() / c.name)) << c.name;
        // Nothing of a refused archive is used: its entries' folder is gone.
        EXPECT_FALSE(boost::filesystem::exists(TempFolder() / ZipFolderName(c.name))) << c.name;
    }
    // Any of the escaping names would have landed in Temp, its parent or /tmp; none may exist, and
    // fine.xml from the refused archives must be gone too.
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "escaped.xml"));
    EXPECT_FALSE(boost::filesystem::exists(TempFolder().parent_path() / "escaped.xml"));
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "fine.xml"));
    EXPECT_FALSE(boost::filesystem::exists("/tmp/escaped.xml"));
}

TEST_F(Zip, EntriesInFoldersAreWrittenOnlyWhereTheFolderExists)
{
    boost::filesystem::create_directories(TempFolder() / "have");
    // Folder entries are not created: "have/" exists beforehand, and "missing/b.png" is skipped
    // rather than failing the run.
    const std::string zip = MakeZip({{"have/", ""}, {"have/a.xml", "<a/>"}, {"missing/b.png", "png"}});
    WriteFile(TempFolder() / "f.zip", zip);
    std::string entry;
    const std::wstring temp = ostrel::PathToWString(TempFolder()) + L"\\";
    EXPECT_TRUE(ExtractZip(temp + L"f.zip", temp, entry));
    // The entry is reported as written in the archive, with its forward slash.
    EXPECT_EQ(entry, "have/a.xml");
    EXPECT_EQ(ReadFile(TempFolder() / "have" / "a.xml"), "<a/>");
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "missing"));
    // Nothing that can be written: nothing to use.
    WriteFile(TempFolder() / "g.zip", MakeZip({{"only/", ""}, {"missing/b.png", "png"}}));
    // When every entry is skipped there is nothing to use: the result is false and entry is
    // emptied.
    EXPECT_FALSE(ExtractZip(temp + L"g.zip", temp, entry));
    EXPECT_EQ(entry, "");
}

// Writes the archive into Temp and unpacks it there.
class ZipExtraction : public TransferFixture {
protected:
    // Writes the bytes as Temp/archiveName and unpacks into Temp itself, so entries land beside
    // the archive and clashes with it can be tested.
    bool Extract(const std::string& archiveName, const std::string& bytes, std::string& entry)
    {
        WriteFile(TempFolder() / archiveName, bytes);
        const std::wstring temp = ostrel::PathToWString(TempFolder()) + L"\\";
        return ExtractZip(temp + ostrel::Utf8ToWString(archiveName), temp, entry);
    }
    // The listing after a run shows exactly what the extraction left.
    std::vector<std::string> TempFiles() const { return FileNames(TempFolder()); }
};

TEST_F(ZipExtraction, AnEntryWithoutANameIsSkipped)
{
    std::string entry;
    // Nameless entries are passed over without failing; the one named entry is written and
    // reported.
    EXPECT_TRUE(Extract("a.zip", MakeZip({{"", "nameless"}, {"a.png", "png"}, {"", "x"}}), entry));
    EXPECT_EQ(entry, "a.png");
    EXPECT_EQ(TempFiles(), (std::vector<std::string>{"a.png", "a.zip"}));
    EXPECT_FALSE(Extract("b.zip", MakeZip({{"", "nameless"}}), entry));
    EXPECT_EQ(entry, "");
}

TEST_F(ZipExtraction, AnEntryThatIsTheArchiveItselfIsRefused)
{
    // The archive's own name, bare, with "./" or ".\" before it, or in other letter case, makes
    // the whole archive fail, with its bytes unchanged and nothing written beside it.
    for (const char* own : {"data.zip", "./data.zip", ".\\data.zip", "DATA.ZIP"}) {
        const std::string zip = MakeZip({{"a.xml", "<a/>"}, {own, "overwritten"}, {"c.xml", "<c/>"}});
        std::string entry;
        EXPECT_FALSE(Extract("data.zip", zip, entry)) << own;
        EXPECT_EQ(ReadFile(TempFolder() / "data.zip"), zip) << own;
        EXPECT_EQ(TempFiles(), std::vector<std::string>{"data.zip"}) << own;
    }
}

TEST_F(ZipExtraction, ARefusedArchiveLeavesNothingOfItBehind)
{
    WriteFile(TempFolder() / "earlier.xml", "from an earlier product");
    // Damages b.xml, which comes after a.xml, so a.xml is already written when the failure is
    // found and must be taken away again.
    std::string damaged = MakeZip({{"a.xml", "<a/>"}, {"b.xml", std::string(5000, 'b')}, {"c.xml", "<c/>"}}, true);
    damaged[damaged.find("bbbb")] = 'x';
    std::string entry;
    EXPECT_FALSE(Extract("damaged.zip", damaged, entry));
    EXPECT_EQ(TempFiles(), (std::vector<std::string>{"damaged.zip", "earlier.xml"}));

    // A chosen entry that cannot be opened for writing fails the extraction, instead
    // of a success with the entry missing.
    boost::filesystem::create_directory(TempFolder() / "b.xml");
    // b.xml is a folder here, so opening it for writing fails; the a.xml written before must not
    // remain.
    EXPECT_FALSE(Extract("blocked.zip", MakeZip({{"a.xml", "<a/>"}, {"b.xml", "<b/>"}}), entry));
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "a.xml"));
    boost::filesystem::remove(TempFolder() / "b.xml");

    // A write that fails (a full disk) fails the extraction.
    if (boost::filesystem::exists("/dev/full")) {
        // Writes through a link to /dev/full fail for lack of space; the 200000-byte entry makes
        // sure a write is attempted.
        boost::filesystem::create_symlink("/dev/full", TempFolder() / "b.xml");
        EXPECT_FALSE(Extract("full.zip", MakeZip({{"a.xml", "<a/>"}, {"b.xml", std::string(200000, 'b')}}), entry));
        EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "a.xml"));
    }
    // entry stays empty through every failed run above.
    EXPECT_EQ(entry, "");
    // A file that did not come from a refused archive survives every cleanup.
    EXPECT_EQ(ReadFile(TempFolder() / "earlier.xml"), "from an earlier product");
}

TEST_F(ZipExtraction, EntriesAndBytesAreBounded)
{
    // Starts from the test deployment and overrides only the two zip limits.
    auto limits = [](std::size_t entries, std::uint64_t bytes) {
        Deployment deployment = TestDeployment();
        deployment.maxZipEntries = entries;
        deployment.maxZipBytes = bytes;
        return deployment;
    };
    // Both limits are inclusive and the folder entry "d/" counts: 3 entries pass at a limit of 3,
    // a fourth fails; 600+400=1000 bytes pass at 1000, 600+401=1001 fail.
    struct Case {
        const char* what;
        Deployment deployment;
        std::string zip;
        bool ok;
    } cases[] = {
        {"entries at the limit", limits(3, 1000), MakeZip({{"d/", ""}, {"a.xml", "a"}, {"b.xml", "b"}}), true},
        {"one entry too many", limits(3, 1000), MakeZip({{"d/", ""}, {"a.xml", "a"}, {"b.xml", "b"}, {"c", "c"}}),
         false},
        {"bytes at the limit", limits(10, 1000), MakeZip({{"a.xml", std::string(600, 'a')}, {"b", std::string(400, 'b')}}),
         true},
        {"one byte too many", limits(10, 1000),
         MakeZip({{"a.xml", std::string(600, 'a')}, {"b", std::string(401, 'b')}}), false},
        // 8 KB of archive, 78 entries over one run of 4 MB of zeros: 312 MB unpacked.
        {"overlapping entries, production limits", Deployment(), MakeOverlappingZip(78, 4 << 20), false},
        {"overlapping entries within the limits", limits(10, 4 << 20), MakeOverlappingZip(2, 1 << 20), true},
    };
    for (const auto& c : cases) {
        // ScopedDeployment puts each case's limits in force only for that iteration.
        ScopedDeployment scoped(c.deployment);
        std::string entry;
        EXPECT_EQ(Extract("x.zip", c.zip, entry), c.ok) << c.what;
        if (!c.ok) {
            // A refused archive leaves only itself; no partial entry survives.
            EXPECT_EQ(TempFiles(), std::vector<std::string>{"x.zip"}) << c.what;
        }
        // Clears Temp between cases so each listing sees only its own run.
        for (const auto& file : TempFiles())
            boost::filesystem::remove(TempFolder() / file);
    }
    // 78 entries of 4 MiB each give 312 MiB unpacked from under 10000 bytes of archive.
    EXPECT_LT(MakeOverlappingZip(78, 4 << 20).size(), 10000u);
}

class ZipNonAscii : public TransferFixture {
protected:
    // Moves the special location to a folder whose name holds a space, an accented letter and a
    // CJK character, so every path built from it leaves ASCII.
    void AdjustOptions(standin::HostOptions& options) override
    {
        // The literal is split because 'c' is a hex digit: "\xA9cial" would read \xA9c as one
        // escape.
        options.specialLocation = (Temp().Path() / "sp\xC3\xA9" "cial \xE6\x97\xA5").string();
        boost::filesystem::create_directories(options.specialLocation);
    }
};

TEST_F(ZipNonAscii, AFolderOutsideAsciiWorksForTheArchiveAndItsEntries)
{
    CatalogueServer server;
    server.AddFile("/m/data.zip", MakeZip({{"mod\xC3\xA8le.xml", "<m/>"}}));
    std::string localPath;
    // The Temp folder under the changed special location, built by hand to check results
    // independently.
    const auto folder = Temp().Path() / "sp\xC3\xA9" "cial \xE6\x97\xA5" / "Tarvel" / "daVED" / "ArchiCAD" / "Temp";
    EXPECT_TRUE(DownloadArtifact(server.Url("/m/data.zip"), localPath, ostrel::PathToWString(folder) + L"\\"));
    EXPECT_EQ(ReadFile(folder / "data" / "mod\xC3\xA8le.xml"), "<m/>");
    // localPath comes back as UTF-8 text, so it is turned into a path before comparing.
    EXPECT_EQ(ostrel::Utf8StringToPath(localPath), folder / "data" / "mod\xC3\xA8le.xml");
    EXPECT_FALSE(boost::filesystem::exists(folder / "data.zip"));
}

TEST_F(Zip, AFailedWriteIsNoArchiveToUnpack)
{
    if (!boost::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CatalogueServer server;
    server.AddFile("/d/data.zip", MakeZip({{"a.xml", std::string(200000, 'a')}}, true));
    // A link to /dev/full stands where the archive would be written, so saving the download fails.
    boost::filesystem::create_symlink("/dev/full", TempFolder() / "data.zip");
    std::string localPath;
    EXPECT_FALSE(DownloadArtifact(server.Url("/d/data.zip"), localPath, Folder()));
    EXPECT_EQ(localPath, "");
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "data"));
    // The failed download removes the link itself, not only its would-be content.
    EXPECT_FALSE(boost::filesystem::is_symlink(TempFolder() / "data.zip"));
}

TEST_F(Zip, ACancelEndsTheExtractionAndLeavesNothing)
{
    const std::string archive = MakeZip({{"a.xml", "<a/>"}, {"big.xml", std::string(4u << 20, 'b')}});
    CatalogueServer server;
    server.AddFile("/z/big.zip", archive);
    WriteFile(TempFolder() / "big.zip", archive);
    int questions = 0;
    std::string entry;
    EXPECT_FALSE(ExtractZip(ostrel::Utf8ToWString((TempFolder() / "big.zip").string()),
                            ostrel::Utf8ToWString(TempFolder().string() + "/"), entry,
                            [&questions] { return ++questions > 3; }));
    EXPECT_EQ(questions, 4);
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "a.xml"));
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "big.xml"));
    boost::filesystem::remove(TempFolder() / "big.zip");

    // In a download, the archive goes too.
    std::string localPath = "stale";
    bool cancel = false;
    int pieces = 0;
    // This overload takes the local name "big.zip" and a cancel question; it cancels only after
    // big/big.xml appears and two further questions pass.
    EXPECT_FALSE(DownloadArtifact(server.Url("/z/big.zip"), localPath, Folder(), "big.zip", [&] {
        // Asked while the transfer runs too: cancel once the extraction is well under way.
        cancel = cancel || (boost::filesystem::exists(TempFolder() / "big" / "big.xml") && ++pieces > 2);
        return cancel;
    }));
    EXPECT_EQ(localPath, "");
    // A cancelled download removes the archive as well as its partly filled folder.
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "big.zip"));
    EXPECT_FALSE(boost::filesystem::exists(TempFolder() / "big"));
}

}  // namespace
}  // namespace tarvel::testing
