/*
 * Runs the cad2gdl program as a child process through the shell and checks what it prints and its
 * exit status against the library it is built on. RunTool collects standard output and the decoded
 * status, and ParseJson reads the --json form, whose master, script, report, alerts, exception and
 * valid fields the tests inspect. The CAD files are written per test through the fixture's
 * WriteCad, often built by the helpers OneSolidCad, Revolve and SaidCad. The statuses checked are
 * 0 for a whole import, 1 for no CAD data or a stopped generation, 2 for bad arguments, 3 for a
 * file not read whole and 4 for a file read whole with something not made or not known.
 */
#include "DbSupport.hpp"
#include "GdlChecker.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// Result of one run; status stays -1 when popen failed or the child did not end through exit, for
// example on a signal.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs cad2gdl with the arguments, after the environment's assignments when given.
ToolRun RunTool(const std::string& arguments, const std::string& environment = "")
{
    // The environment's assignments stand before the program in one shell command, so they hold
    // for that child only; with none the command just begins with a blank.
    ToolRun run;
    // Standard error goes to /dev/null, so out holds only what the tool writes to standard output,
    // which is what the JSON parse and the script comparisons need.
    const std::string command = environment + " " + CAD2GDL_PATH + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t n;
    // Reads in 4096-byte chunks until fread gives 0 at end of output; reading everything before
    // pclose keeps the child from blocking on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    // pclose waits for the child and returns its wait status, which the W macros decode; a child
    // killed by a signal is reported as -1.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A text that is not JSON adds a non-fatal failure carrying the reader's errors, and the test goes
// on with whatever value was read.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// Adds nothing to DbFixture, which provides WriteCad, Temp, ReportLines and the report these tests
// read.
class Cad2GdlTest : public tarvel::testing::DbFixture {};

TEST_F(Cad2GdlTest, JsonOfAnExampleMatchesTheLibrary)
{
    const std::string example = std::string(TARVEL_EXAMPLES_DIR) + "/table.xml";
    const ToolRun run = RunTool("--json " + example);
    EXPECT_EQ(run.status, 0);
    const Json::Value json = ParseJson(run.out);
    tarvel::GdlWriter writer;
    // The expected texts come from the library run in this process on the same file, so the check
    // is that the tool adds nothing and drops nothing.
    tarvel::GenerateGdlFromDatabase(tarvel::TarvelDB::LoadFromFile(example), writer);
    EXPECT_EQ(json["master"].asString(), writer.GetMasterScript());
    EXPECT_EQ(json["script"].asString(), writer.GetScript());
    // A whole example leaves no report line, no alert and no exception.
    EXPECT_EQ(json["report"].size(), 0u);
    EXPECT_EQ(json["alerts"].size(), 0u);
    EXPECT_TRUE(json["exception"].isNull());
    EXPECT_TRUE(json["valid"].asBool());

    const ToolRun plain = RunTool(example);
    EXPECT_EQ(plain.status, 0);
    // Without options the master script, a fixed separator line and the 3D script are printed in
    // that order.
    EXPECT_EQ(plain.out,
              writer.GetMasterScript() + "! ---------------- 3D script ----------------\n" + writer.GetScript());
    // Each of --master and --3d prints its script alone.
    EXPECT_EQ(RunTool("--master " + example).out, writer.GetMasterScript());
    EXPECT_EQ(RunTool("--3d " + example).out, writer.GetScript());
}

// The exit status tells whether the import was whole, and whether all of it was made;
// --json exits alike.
TEST_F(Cad2GdlTest, ExitStatusTellsWhatCameOfTheFile)
{
    const std::string whole = std::string(TARVEL_EXAMPLES_DIR) + "/table.xml";
    // Ends inside open elements: not well-formed, so status 3.
    const std::string cut = WriteCad("<geom><part id=\"P\"><geometry><solid_block>", "cut.xml");
    // A prolog with no root element counts as not whole (3), not as no CAD data (1).
    const std::string beforeRoot = WriteCad("<?xml version=\"1.0\"?>\n<!-- made by hand -->\n", "before-root.xml");
    // A document type with an internal subset is refused as not whole.
    const std::string lists = WriteCad("<!DOCTYPE geom [<!ATTLIST geom a CDATA \"b\">]><geom/>", "lists.xml");
    // A declared encoding other than those read is not whole either.
    const std::string windows =
        WriteCad("<?xml version=\"1.0\" encoding=\"windows-1252\"?><geom><author value=\"\xE9\"/></geom>", "cp.xml");
    // A path to nothing and a folder are both treated as no CAD data, status 1.
    const std::string missing = (Temp().Path() / "nothing.xml").string();
    const std::string folder = Temp().Path().string();
    // Not well-formed, or contradicting what it declares: not whole. No XML at all, or
    // another root element: no CAD data.
    const std::string geom = "<geom><materialsList><material id=\"m\" name=\"oak\"/></materialsList></geom>";
    const std::string damagedComment =
        WriteCad("<?xml version=\"1.0\"?>\n<!-- oak, oiled -- >\n<!-- end -->\n" + geom, "comment.xml");
    const std::string foreignMark = WriteCad("\xFF\xFE<?xml version=\"1.0\"?>" + geom, "mark.xml");
    const std::string name = WriteCad("<geom><shininess\xC3\x97 value=\"20\"/></geom>", "name.xml");
    const std::string value = WriteCad("<geom><author value=\"a<b\"/></geom>", "value.xml");
    const std::string subset = WriteCad("<!DOCTYPE geom [>" + geom, "subset.xml");
    const std::string ascii = WriteCad("<?xml version=\"1.0\" encoding=\"us-ascii\"?><geom><author value=\"\xC3\xA9\"/></geom>", "ascii.xml");
    const std::string sixteen = WriteCad("<?xml version=\"1.0\" encoding=\"utf-16\"?>" + geom, "sixteen.xml");
    // Not XML at all, like a root other than geom, gives 1.
    const std::string text = WriteCad("\x89PNG\r\n\x1A\n", "picture.xml");
    const std::string other = WriteCad("<?xml version=\"1.0\"?><root><geom/></root>", "other.xml");
    // Each entry is the argument text as passed to the shell and the status expected; options go
    // before the file.
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {whole, 0},
        {cut, 3},
        {beforeRoot, 3},
        {lists, 3},
        {windows, 3},
        {damagedComment, 3},
        {foreignMark, 3},
        {name, 3},
        {value, 3},
        {subset, 3},
        {ascii, 3},
        {sixteen, 3},
        {"--json " + damagedComment, 3},
        {text, 1},
        {other, 1},
        {missing, 1},
        {folder, 1},
        {"--json " + cut, 3},
        {"--json " + whole, 0},
        {"--help", 0},
        {"--fast " + whole, 2},
        {"--json --3d " + whole, 2},
        {whole + " " + whole, 2},
    };
    // Each case is its own run, so one status cannot leak into the next.
    for (const auto& c : cases)
        EXPECT_EQ(RunTool(c.arguments).status, c.status) << c.arguments;
    EXPECT_NE(RunTool("--help").out.find("Exit status"), std::string::npos);
    // What was generated before the import broke off is printed all the same.
    EXPECT_FALSE(RunTool(cut).out.empty());
}

// A file that cannot be read past a byte is named so, whether that byte lies before
// its root element or after it: nothing is looked for in what was read.
TEST_F(Cad2GdlTest, AReadFaultIsNamedBeforeTheRoot)
{
    // Two hundred parts make the file larger than 40000 bytes, so both fault offsets below, 30000
    // and 10, lie inside it.
    std::string parts;
    for (int i = 0; i < 200; ++i)
        parts += "<part id=\"P" + std::to_string(i) +
                 "\" name=\"n\" materialref=\"\" type=\"geom\"><geometry><solid_block><bool_op op=\"none\" "
                 "simple=\"0\"/><style3D colRed=\"1\" colGreen=\"2\" colBlue=\"3\" layer=\"4\"/><point3D "
                 "name=\"start\" x=\"0\" y=\"0\" z=\"0\"/><point3D name=\"end\" x=\"1\" y=\"1\" z=\"1\"/>"
                 "</solid_block></geometry></part>\n";
    const std::string file = WriteCad(tarvel::testing::Geom(parts), "faulty-disk.xml");
    ASSERT_GT(boost::filesystem::file_size(file), 40000u);
    // Unfaulted, the same file exits 0, so the 1 below comes only from the injected read fault.
    EXPECT_EQ(RunTool(file).status, 0);
    for (const char* at : {"30000", "10"}) {
        SCOPED_TRACE(at);
        // The sanitizers' runtime wants to come first; this library only passes calls on.
        const std::string faulty = std::string("TARVEL_READ_FAULT_FILE=/faulty-disk.xml TARVEL_READ_FAULT_AT=") + at +
                                   " LD_PRELOAD=" + READ_FAULT_PATH +
                                   " ASAN_OPTIONS=\"${ASAN_OPTIONS}:verify_asan_link_order=0\"";
        EXPECT_EQ(RunTool(file, faulty).status, 1);
        const ToolRun run = RunTool("--json " + file, faulty);
        EXPECT_EQ(run.status, 1);
        const Json::Value json = ParseJson(run.out);
        // The exception names the offset and the file's path; with a fault at 10 or at 30000 alike
        // the report stays empty and valid is false.
        EXPECT_EQ(json["exception"].asString(),
                  "the file could not be read at offset " + std::string(at) + ": " + file);
        EXPECT_EQ(json["report"].size(), 0u);
        EXPECT_FALSE(json["valid"].asBool());
    }
}

TEST_F(Cad2GdlTest, ErrorsAndReportLines)
{
    const std::string missing = (Temp().Path() / "nothing.xml").string();
    ToolRun run;
    Json::Value json;
    // A folder is as little a file in --json mode as without it.
    for (const std::string& file : {missing, Temp().Path().string()}) {
        run = RunTool("--json " + file);
        EXPECT_EQ(run.status, 1) << file;
        json = ParseJson(run.out);
        EXPECT_EQ(json["exception"].asString(), "File not found: " + file);
        EXPECT_FALSE(json["valid"].asBool());
    }

    const std::string broken = WriteCad("<geom><part id=\"P\"><geometry><solid_block>", "broken.xml");
    // A cut file is not an exception: status 3, valid false, two report lines and the single
    // read-error alert.
    run = RunTool("--json " + broken);
    EXPECT_EQ(run.status, 3);
    json = ParseJson(run.out);
    EXPECT_TRUE(json["exception"].isNull());
    EXPECT_FALSE(json["valid"].asBool());
    ASSERT_EQ(json["report"].size(), 2u);
    ASSERT_EQ(json["alerts"].size(), 1u);
    EXPECT_EQ(json["alerts"][0].asString(),
              "An error has occured while reading the database! See 'Session Report' for further details!");

    // An empty argument string is a usage error.
    EXPECT_EQ(RunTool("").status, 2);
}

}  // namespace

namespace {

// A part P of one solid, in an assembly, with the sketch s (a line from a to b).
std::string OneSolidCad(const std::string& solid, const std::string& line = "0,-5 10,5")
{
    // The line text is two points "x,y x,y" split at the first blank, each point split at its
    // comma; the default "0,-5 10,5" gives start (0,-5) and end (10,5).
    const std::string a = line.substr(0, line.find(' ')), b = line.substr(line.find(' ') + 1);
    const auto point = [](const char* name, const std::string& xy) {
        return std::string("<point2D name=\"") + name + "\" x=\"" + xy.substr(0, xy.find(',')) + "\" y=\"" +
               xy.substr(xy.find(',') + 1) + "\"/>";
    };
    // The sketch is one line; the part P holds the given solid and the assembly A places P once.
    return tarvel::testing::Geom(
        "<sketchList><sketch id=\"s\" name=\"n\"><outerWire><line2D><style2D lineStyle=\"\" layer=\"0\"/>" +
        point("start", a) + point("end", b) +
        "</line2D></outerWire></sketch></sketchList>"
        "<part id=\"P\" name=\"n\" materialref=\"\" type=\"geom\"><geometry>" +
        solid +
        "</geometry></part><assembly id=\"A\" name=\"n\" materialref=\"\"><component instance_of=\"P\" "
        "materialref=\"\"/></assembly><author value=\"a\"/><format unit=\"mm\"/>");
}

// A revolve about the x axis through the origin by the given angle in degrees, of the sketch named
// by sketchRef.
std::string Revolve(const std::string& sketchRef, const std::string& angle = "360")
{
    return "<solid_revolve><bool_op op=\"none\" simple=\"0\"/><style3D colRed=\"1\" colGreen=\"2\" colBlue=\"3\" "
           "layer=\"4\"/><point3D name=\"start\" x=\"0\" y=\"0\" z=\"0\"/><axis x=\"1\" y=\"0\" z=\"0\"/><angle "
           "value=\"" +
           angle + "\"/><sketchref value=\"" + sketchRef + "\"/></solid_revolve>";
}

}  // namespace

// A file read whole whose solid was refused, whose reference named nothing or whose
// number was not plain exits with 4 after printing everything, the warnings among the
// report's lines; a missing optional value alone does not.
TEST_F(Cad2GdlTest, WhatWasNotMadeExitsWithFour)
{
    const std::string W = "cad data xml import warning: ";
    std::string withoutAngle = Revolve("s");
    // Erases from the start of the angle element up to the sketchref element, so the revolve has
    // no angle at all, the optional value the last case leaves out.
    withoutAngle.erase(withoutAngle.find("<angle"), withoutAngle.find("<sketchref") - withoutAngle.find("<angle"));
    const struct {
        const char* what;
        std::string cad;
        int status;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a revolve across its axis", OneSolidCad(Revolve("s")), 4,
         {"GDL generation warning: a revolve of part P is not made: its profile lies on both sides of its axis or on "
          "it"}},
        {"a sketchref naming no sketch", OneSolidCad(Revolve("nothing")), 4,
         {W + "no element nothing for sketchref/@value, node=solid_revolve"}},
        {"an angle that is no plain number", OneSolidCad(Revolve("s", "360deg"), "0,1 10,5"), 4,
         {W + "not a plain number in angle/@value, node=solid_revolve"}},
        {"a revolve above its axis", OneSolidCad(Revolve("s"), "0,1 10,5"), 0, {}},
        {"a missing optional value", OneSolidCad(withoutAngle, "0,1 10,5"), 0, {}},
    };
    for (const auto& c : cases) {
        const std::string file = WriteCad(c.cad, "made.xml");
        const ToolRun plain = RunTool(file);
        EXPECT_EQ(plain.status, c.status) << c.what;
        // Every case, status 4 or not, prints the generated script, seen by its BODY -1 line.
        EXPECT_NE(plain.out.find("BODY -1"), std::string::npos) << c.what;
        const ToolRun run = RunTool("--json " + file);
        EXPECT_EQ(run.status, c.status) << c.what;
        const Json::Value json = ParseJson(run.out);
        std::vector<std::string> warnings;
        // Lines containing "empty " are about missing values and are left out; what remains must
        // be exactly the case's warnings.
        for (const auto& line : json["report"])
            if (line.asString().find("empty ") == std::string::npos)
                warnings.push_back(line.asString());
        EXPECT_EQ(warnings, c.warnings) << c.what;
        // Status 4 is not a failed read: valid stays true.
        EXPECT_TRUE(json["valid"].asBool()) << c.what;
    }
}

// The format reference's example is a file a user can write from it: read whole,
// made as written, the 3D text as the reference says.
TEST_F(Cad2GdlTest, TheFormatReferencesExampleImportsWhole)
{
    // Reads the format reference from the source tree and takes its example from the first xml
    // fence after the section heading.
    std::ifstream in(std::string(TARVEL_SOURCE_DIR) + "/docs/cad-format.md");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t section = text.find("## A complete example");
    ASSERT_NE(section, std::string::npos);
    const std::size_t begin = text.find("```xml\n", section);
    ASSERT_NE(begin, std::string::npos);
    const std::size_t end = text.find("```", begin + 7);
    ASSERT_NE(end, std::string::npos);
    // begin + 7 skips the seven characters of the opening fence and its line feed; the text runs
    // up to the closing fence.
    const std::string example = WriteCad(text.substr(begin + 7, end - begin - 7), "example.xml");

    // Loaded through the library directly, so the counts of materials, sketches, parts, assemblies
    // and configuration parameters can be checked.
    const tarvel::TarvelDB db = tarvel::TarvelDB::LoadFromFile(example);
    EXPECT_TRUE(db.valid);
    EXPECT_TRUE(ReportLines().empty()) << ReportLines().front();
    EXPECT_EQ(db.materials.size(), 1u);
    EXPECT_EQ(db.sketches.size(), 2u);
    EXPECT_EQ(db.parts.size(), 3u);
    EXPECT_EQ(db.assemblies.size(), 1u);
    EXPECT_EQ(db.configParams.size(), 1u);
    const std::string script = tarvel::testing::Script(db);
    EXPECT_TRUE(ReportLines().empty());
    // Each expected line must stand whole in the script, with a line feed before and after it.
    for (const char* line : {"part_top_3 = SUBGROUP (\"part_top_1\", \"part_top_2\")",
                             "part_knob_2 = ADDGROUP (part_top_3, \"part_knob_1\")", "PLACEGROUP part_knob_2",
                             "PLACEGROUP \"part_leg_1\"", "    REVOLVE NSP/3, 360, 1+2+4+8+16+32+0+128+256,",
                             "    PRISM_ NSP/3, 0.7, "})
        EXPECT_NE(script.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << script;
    // The tool itself reads the same file without a warning or error status.
    const ToolRun run = RunTool(example);
    EXPECT_EQ(run.status, 0);
}

namespace {

// A part P with a block of 1500 by 1 by 1, then the case's solid, in the assembly A;
// the material m. Each $NAME is replaced by the case's text.
std::string SaidCad(std::map<std::string, std::string> texts)
{
    // try_emplace only fills keys the case did not give, so a case's empty text, such as an empty
    // unit, stays empty and is not replaced by the default.
    texts.try_emplace("unit", "mm");
    texts.try_emplace("partMaterial", "m");
    texts.try_emplace("assemblyMaterial", "");
    texts.try_emplace("componentMaterial", "");
    texts.try_emplace("solid", "solid_block");
    texts.try_emplace("op", "union");
    const std::string colours = "<color name=\"ambient\"/><color name=\"diffuse\"/><color name=\"specular\"/>"
                                "<color name=\"emissive\"/><shininess value=\"0\"/><transparency value=\"0\"/>";
    // Both solids span 0 to 1500 in x and 1 in y and z; the first is always a solid_block with op
    // none, the second has the case's kind and op.
    const auto block = [](const std::string& kind, const std::string& op) {
        return "<" + kind + "><bool_op op=\"" + op + "\" simple=\"0\"/><style3D colRed=\"1\" colGreen=\"1\" " +
               "colBlue=\"1\" layer=\"1\"/><point3D name=\"start\" x=\"0\" y=\"0\" z=\"0\"/><point3D name=\"end\" " +
               "x=\"1500\" y=\"1\" z=\"1\"/></" + kind + ">";
    };
    return tarvel::testing::Geom(
        "<materialsList><material id=\"m\" name=\"M\">" + colours + "</material></materialsList>" +
        "<part id=\"P\" name=\"n\" materialref=\"" + texts["partMaterial"] + "\" type=\"geom\"><geometry>" +
        block("solid_block", "none") + block(texts["solid"], texts["op"]) + "</geometry></part>" +
        "<assembly id=\"A\" name=\"n\" materialref=\"" + texts["assemblyMaterial"] +
        "\"><component instance_of=\"P\" materialref=\"" + texts["componentMaterial"] +
        "\"/></assembly><author value=\"a\"/><format unit=\"" + texts["unit"] + "\"/>");
}

// The report's lines that are not about a missing value.
std::vector<std::string> SaidLines(const Json::Value& json)
{
    // Leaves out lines about a missing value, found by the text "empty ", as the revolve cases do.
    std::vector<std::string> lines;
    for (const auto& line : json["report"])
        if (line.asString().find("empty ") == std::string::npos)
            lines.push_back(line.asString());
    return lines;
}

}  // namespace

// What the import does not know is said, one warning each, and kept as it would be
// without the warning; cad2gdl then exits with 4. The known words are not said.
TEST_F(Cad2GdlTest, WhatTheImportDoesNotKnowIsSaid)
{
    const std::string W = "cad data xml import warning: ";
    // When the second block is joined to nothing, it is placed as its own group, part_P_2.
    const std::string separate = "PLACEGROUP \"part_P_2\"\n";  // the second block, placed apart
    const struct {
        const char* what;
        std::map<std::string, std::string> texts;
        std::string warning;  // none when empty
        std::string holds;    // in the 3D script
    } cases[] = {
        {"a unit in capitals", {{"unit", "MM"}}, "unit 'MM' is none of mm, cm, dm, m: lengths are taken as they stand",
         "    BLOCK 1500, 1, 1\n"},
        {"a unit after a blank", {{"unit", " mm"}}, "unit ' mm' is none of mm, cm, dm, m: lengths are taken as they stand",
         "    BLOCK 1500, 1, 1\n"},
        {"a unit spelled out", {{"unit", "millimetre"}},
         "unit 'millimetre' is none of mm, cm, dm, m: lengths are taken as they stand", "    BLOCK 1500, 1, 1\n"},
        {"an empty unit", {{"unit", ""}}, "unit '' is none of mm, cm, dm, m: lengths are taken as they stand",
         "    BLOCK 1500, 1, 1\n"},
        {"a known unit", {{"unit", "m"}}, "", "    BLOCK 1500, 1, 1\n"},
        {"a misspelt solid", {{"solid", "solid_blok"}}, "unknown element solid_blok in geometry of part P, skipped",
         "PLACEGROUP \"part_P_1\"\n\n"},
        {"a solid in other letter case", {{"solid", "Solid_Block"}},
         "unknown element Solid_Block in geometry of part P, skipped", "PLACEGROUP \"part_P_1\"\n\n"},
        {"an operation in capitals", {{"op", "Union"}},
         "op 'Union' of a solid_block of part P is none of union, subtract, intersect, none: the solid has no "
         "operation",
         separate},
        {"a misspelt operation", {{"op", "substract"}},
         "op 'substract' of a solid_block of part P is none of union, subtract, intersect, none: the solid has no "
         "operation",
         separate},
        {"the operation none", {{"op", "none"}}, "", separate},
        {"an empty operation", {{"op", ""}}, "", separate},
        {"a known operation", {{"op", "union"}}, "", "part_P_3 = ADDGROUP (\"part_P_1\", \"part_P_2\")\n"},
        {"a part's material naming nothing", {{"partMaterial", "oak"}}, "no element oak for @materialref, node=part",
         "BODY -1\nMODEL SOLID\nPEN 1\nMATERIAL 0\n\nGROUP"},
        {"a component's material naming nothing", {{"componentMaterial", "oak"}},
         "no element oak for @materialref, node=component", "BODY -1\nMODEL SOLID\nPEN 1\nMATERIAL 0\n\nGROUP"},
        {"an assembly's material naming nothing", {{"assemblyMaterial", "oak"}},
         "no element oak for @materialref, node=assembly", "SET MATERIAL \"M\"\n"},
        {"materials naming one", {{"componentMaterial", "m"}, {"assemblyMaterial", "m"}}, "", "SET MATERIAL \"M\"\n"},
        {"no material", {{"partMaterial", ""}}, "", "MATERIAL 0\n\nGROUP"},
    };
    for (const auto& c : cases) {
        const std::string file = WriteCad(SaidCad(c.texts), "said.xml");
        // Exactly the cases with a warning exit with 4, in plain and --json mode alike.
        const int status = c.warning.empty() ? 0 : 4;
        EXPECT_EQ(RunTool(file).status, status) << c.what;
        const ToolRun run = RunTool("--json " + file);
        EXPECT_EQ(run.status, status) << c.what;
        const Json::Value json = ParseJson(run.out);
        EXPECT_EQ(SaidLines(json),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{W + c.warning})
            << c.what;
        // The script must still hold the case's text, showing that the warned value is kept as it
        // would be without the warning.
        EXPECT_NE(json["script"].asString().find(c.holds), std::string::npos) << c.what << "\n"
                                                                              << json["script"].asString();
    }
}

// A text of the file in a Session Report line never begins a line of its own: a line
// feed in an id, in each kind of line that names one, is shown as %0A.
TEST_F(Cad2GdlTest, ALineFeedInAnIdStaysInItsLine)
{
    // The character reference &#10; puts a line feed into each attribute value, followed by text
    // shaped like a report line of its own.
    const std::string forged = "&#10;GDL generation warning: forged line";
    const std::string cad = tarvel::testing::Geom(
        "<sketchList><sketch id=\"s\"><outerWire><line2D><style2D lineStyle=\"\" layer=\"0\"/>"
        "<point2D name=\"start\" x=\"0\" y=\"-5\"/><point2D name=\"end\" x=\"10\" y=\"5\"/></line2D></outerWire>"
        "</sketch></sketchList>"
        "<part id=\"p" + forged + "\" materialref=\"m" + forged + "\" type=\"geom\"><geometry>" +
        Revolve("s") + "<solid_blok/></geometry></part>" +
        "<assembly id=\"A\"><component instance_of=\"p" + forged + "\" materialref=\"\"/>" +
        "<component instance_of=\"x" + forged + "\"/></assembly><format unit=\"mm" + forged + "\"/>");
    // The unknown material, the unknown solid, the unknown component, the unknown unit and the
    // refused revolve each give one warning, so status 4.
    const ToolRun run = RunTool("--json " + WriteCad(cad, "line-feed.xml"));
    EXPECT_EQ(run.status, 4);
    const Json::Value json = ParseJson(run.out);
    const std::string p = "p%0AGDL generation warning: forged line";
    // Each line feed appears as %0A inside the warning that names the id, and each warning stays
    // one line.
    EXPECT_EQ(SaidLines(json),
              (std::vector<std::string>{
                  "cad data xml import warning: no element m%0AGDL generation warning: forged line for @materialref, "
                  "node=part",
                  "cad data xml import warning: unknown element solid_blok in geometry of part " + p + ", skipped",
                  "cad data xml import warning: no element x%0AGDL generation warning: forged line for @instance_of, "
                  "node=component, skipped",
                  "cad data xml import warning: unit 'mm%0AGDL generation warning: forged line' is none of mm, cm, dm, "
                  "m: lengths are taken as they stand",
                  "GDL generation warning: a revolve of part " + p +
                      " is not made: its profile lies on both sides of its axis or on it",
              }));
    // No report line, including those left out above, holds a line feed.
    for (const auto& line : json["report"])
        EXPECT_EQ(line.asString().find('\n'), std::string::npos) << line.asString();
}

// The names of a part count up to 32767: a part that needs just that many is made as
// before, one that needs more makes nothing and exits with 1. So does a value that is
// not finite: a block from x=-1e308 to x=1e308 is wider than the largest number.
TEST_F(Cad2GdlTest, APartPastTheGenerationsBoundsMakesNothing)
{
    // After a first block, each union takes two names: its group and the joined result.
    const auto unions = [](int solids) {
        // Blocks lie side by side along x; the first has op none and each later one union.
        std::string body = "<part id=\"p\" type=\"geom\"><geometry>";
        for (int i = 0; i < solids; ++i)
            body += std::string("<solid_block><bool_op op=\"") + (i == 0 ? "none" : "union") +
                    "\" simple=\"0\"/><style3D colRed=\"1\" colGreen=\"1\" colBlue=\"1\" layer=\"1\"/>" +
                    "<point3D name=\"start\" x=\"" + std::to_string(i) +
                    "\" y=\"0\" z=\"0\"/><point3D name=\"end\" x=\"" + std::to_string(i + 1) +
                    "\" y=\"1\" z=\"1\"/></solid_block>";
        // With n solids the names count 1 + 2(n-1) = 2n-1: 16384 solids give 32767, 16385 give
        // 32769, past the bound.
        return tarvel::testing::Geom(body + "</geometry></part><assembly id=\"A\"><component instance_of=\"p\" "
                                            "materialref=\"\"/></assembly><format unit=\"mm\"/>");
    };
    // From -1e308 to 1e308 the width is 2e308, more than the largest double, so it is not finite.
    const std::string overflowing = OneSolidCad(
        "<solid_block><bool_op op=\"none\" simple=\"0\"/><style3D/><point3D name=\"start\" x=\"-1e308\" y=\"0\" "
        "z=\"0\"/><point3D name=\"end\" x=\"1e308\" y=\"1\" z=\"1\"/></solid_block>");
    const struct {
        const char* what;
        std::string cad;
        std::string error;  // none when empty
    } cases[] = {
        {"names up to 32767", unions(16384), ""},
        {"names past 32767", unions(16385), "GDL generation stopped: part p has more than 32767 solids and results"},
        {"a block wider than the largest number", overflowing,
         "GDL generation stopped: a value of part P is not a finite number"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool("--json " + WriteCad(c.cad, "bounds.xml"));
        EXPECT_EQ(run.status, c.error.empty() ? 0 : 1) << c.what;
        const Json::Value json = ParseJson(run.out);
        const std::string script = json["script"].asString();
        if (c.error.empty()) {
            EXPECT_TRUE(json["exception"].isNull()) << c.what;
            // The last union's group is part_p_32766 and its result part_p_32767, joined to the
            // previous result part_p_32765 and placed last.
            EXPECT_TRUE(script.ends_with("part_p_32767 = ADDGROUP (part_p_32765, \"part_p_32766\")\n\n"
                                         "PLACEGROUP part_p_32767\n\n"))
                << c.what;
            // The generated script at the bound is also checked by the GDL checker.
            EXPECT_TRUE(tarvel::testing::CheckGdlScript(script).empty()) << c.what;
        } else {
            EXPECT_EQ(json["exception"].asString(), c.error) << c.what;
            // The plain mode stops alike with status 1.
            EXPECT_EQ(RunTool(WriteCad(c.cad, "bounds.xml")).status, 1) << c.what;
        }
        // In every case, stopped or not, the script holds no name with a minus after its
        // underscore and no inf or nan text.
        for (const char* word : {"_-", "inf", "nan"})
            EXPECT_EQ(script.find(word), std::string::npos) << c.what << ": " << word;
    }
}
