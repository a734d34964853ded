/*
 * Checks the GDL text that solids, parts and assemblies write, and the driver that turns a whole
 * database into scripts. Small builders make entities with only the fields a case needs. Emit runs
 * one entity through a fresh GdlWriter, and GroupLines drops the indented body lines so that only
 * the group structure is compared. Part and assembly cases seed writer.groupNames before EmitGDL
 * and read it afterwards, because that list is how each element hands its results to the element
 * that lists it. Driver cases run GenerateGdlFromDatabase and check the header, the unit divisor,
 * which elements get placed, and the bounds that stop generation with a GdlGenerationException.
 */
#include "DbSupport.hpp"

#include "db/gdl/GdlGeneration.hpp"
#include "ostrel/Text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace tarvel;
using tarvel::testing::Script;
using tarvel::testing::SplitLines;
using Lines = std::vector<std::string>;

// The default divisor of 1000 scales the model's lengths down for the text. In the first case
// below, a start of (100, 200, 0) is written as ADD 0.1, 0.2, 0.
std::string Emit(DBEntity& entity, double u = 1000)
{
    // Each call gets its own writer, so no group names or text carry over from an earlier case.
    GdlWriter writer;
    writer.unitDivisor = u;
    entity.EmitGDL(writer);
    return writer.GetScript();
}

// boolOp and simple decide how a part combines the solid with what came before it. The tables
// below show boolOp 1 written as ADDGROUP, 2 as SUBGROUP and 3 as ISECTGROUP, while 0 and an
// unknown 7 combine nothing.
template <typename T>
std::shared_ptr<T> Solid(std::int16_t boolOp = 0, bool simple = false)
{
    auto solid = std::make_shared<T>();
    solid->boolOp = boolOp;
    solid->simple = simple;
    return solid;
}

std::shared_ptr<Block3D> Block(glm::dvec3 start, glm::dvec3 end, std::int16_t boolOp = 0, bool simple = false)
{
    auto block = Solid<Block3D>(boolOp, simple);
    block->start = start;
    block->end = end;
    return block;
}

// This is the line written for an identity transform. It holds twelve numbers, the matrix's first
// three rows, and comes before any other line of a solid.
const std::string kIdentity = "    XFORM 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0";

TEST(PrimitiveSolidTest, Texts)
{
    struct Case {
        const char* what;
        std::shared_ptr<BasicEntry3D> solid;
        Lines lines;
    };
    auto cone = [](double r, double h) {
        auto s = Solid<Cone3D>();
        s->radius = r;
        s->height = h;
        return s;
    };
    auto cylinder = [](double r, double h) {
        auto s = Solid<Cylinder3D>();
        s->radius = r;
        s->height = h;
        return s;
    };
    auto sphere = [](double r) {
        auto s = Solid<Sphere3D>();
        s->radius = r;
        return s;
    };
    auto torus = [](double major, double minor) {
        auto s = Solid<Torus3D>();
        s->majorRadius = major;
        s->minorRadius = minor;
        return s;
    };
    // Setting transform[0][3] to 500 shows up as the fourth XFORM number, 0.5, because it is
    // divided by the unit like any length. The block's own size of 10 becomes 0.01.
    auto translatedBlock = Block({0, 0, 0}, {10, 10, 10});
    translatedBlock->transform[0][3] = 500;
    // Each text pushes XFORM and ADD, then one MULX, MULY or MULZ for each axis that runs
    // backwards. It then writes the primitive with positive sizes and removes what it pushed: one
    // DEL 1 per mirror, then DEL 2. In the first case, end minus start is (-100, 500, 300), so
    // only x is mirrored and BLOCK gets 0.1, 0.5, 0.3. A torus is turned by ROTY -90 and so ends
    // with DEL 3. An empty list means the solid writes nothing at all.
    const Case cases[] = {
        {"block mirrored on x", Block({100, 200, 0}, {0, 700, 300}),
         {kIdentity, "    ADD 0.1, 0.2, 0", "    MULX -1", "    BLOCK 0.1, 0.5, 0.3", "    DEL 1", "    DEL 2", ""}},
        {"block mirrored on all axes", Block({100, 200, 300}, {0, 0, 0}),
         {kIdentity, "    ADD 0.1, 0.2, 0.3", "    MULX -1", "    MULY -1", "    MULZ -1", "    BLOCK 0.1, 0.2, 0.3",
          "    DEL 1", "    DEL 1", "    DEL 1", "    DEL 2", ""}},
        {"flat block", Block({0, 0, 0}, {1000, 0, 0}),
         {kIdentity, "    ADD 0, 0, 0", "    BLOCK 1, 0, 0", "    DEL 2", ""}},
        {"block with translation", translatedBlock,
         {"    XFORM 1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0", "    ADD 0, 0, 0", "    BLOCK 0.01, 0.01, 0.01",
          "    DEL 2", ""}},
        {"cone downwards", cone(50, -200),
         {kIdentity, "    ADD 0, 0, 0", "    MULZ -1", "    CONE 0.2, 0.05, 0, 90, 90", "    DEL 1", "    DEL 2",
          ""}},
        {"cone upwards", cone(50, 200),
         {kIdentity, "    ADD 0, 0, 0", "    CONE 0.2, 0.05, 0, 90, 90", "    DEL 2", ""}},
        {"cone of zero height", cone(50, 0),
         {kIdentity, "    ADD 0, 0, 0", "    CONE 0, 0.05, 0, 90, 90", "    DEL 2", ""}},
        {"cone without radius", cone(0, 200), {}},
        {"cylinder", cylinder(50, 200), {kIdentity, "    ADD 0, 0, 0", "    CYLIND 0.2, 0.05", "    DEL 2", ""}},
        {"cylinder downwards", cylinder(50, -200),
         {kIdentity, "    ADD 0, 0, 0", "    MULZ -1", "    CYLIND 0.2, 0.05", "    DEL 1", "    DEL 2", ""}},
        {"cylinder with negative radius", cylinder(-5, 200), {}},
        {"sphere", sphere(250), {kIdentity, "    ADD 0, 0, 0", "    SPHERE 0.25", "    DEL 2", ""}},
        {"sphere without radius", sphere(0), {}},
        {"torus", torus(300, 100),
         {kIdentity, "    ADD 0, 0, 0", "    ROTY -90", "    REVOLVE 2, 360, 128, 0, 0.1, 900, 0.1, 360, 4001",
          "    DEL 3", ""}},
        {"torus with equal radii", torus(100, 100), {}},
    };
    // The trailing "" in each expectation comes from the text ending in a newline. A solid that
    // writes nothing gives an empty list.
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(Emit(*c.solid)), c.lines) << c.what;
}

std::shared_ptr<Part> MakePart(const std::wstring& id, std::vector<std::shared_ptr<BasicEntry3D>> solids)
{
    auto part = std::make_shared<Part>();
    part->id = id;
    part->solids = std::move(solids);
    return part;
}

// The mode string is compared as written. The instantiated cases below show "union_all" behaving
// like the default "NONE".
std::shared_ptr<Assembly> MakeAssembly(const std::wstring& id, std::vector<std::shared_ptr<Element>> children,
                                       std::string mode = "NONE")
{
    auto assembly = std::make_shared<Assembly>();
    assembly->id = id;
    assembly->children = std::move(children);
    assembly->boolMode = std::move(mode);
    return assembly;
}

// The group lines of the 3D text: everything but the solids' own body lines.
Lines GroupLines(const std::string& script)
{
    // Solid bodies are indented by four spaces. What remains is SET MATERIAL, GROUP, ENDGROUP, the
    // combination lines and PLACEGROUP.
    Lines out;
    for (const auto& line : SplitLines(script))
        if (line.rfind("    ", 0) != 0 && !line.empty())
            out.push_back(line);
    return out;
}

// Traced: the block takes group 1. The simple subtracting cylinder takes group 2 and result 3 =
// SUBGROUP of 1 and 2. The uniting sphere takes group 4 and result 5 = ADDGROUP of 3 and 4. Groups
// and results draw on one counter. Solid groups are referred to in quotes, results bare. Only the
// part's last result reaches the writer's list.
TEST(PartGroupTest, SolidsCombineByTheirOperations)
{
    auto material = std::make_shared<Material>();
    material->name = L"Steel";
    auto cylinder = Solid<Cylinder3D>(2, true);
    cylinder->radius = 1;
    cylinder->height = 1;
    auto sphere = Solid<Sphere3D>(1, false);
    sphere->radius = 1;
    auto part = MakePart(L"P1", {Block({0, 0, 0}, {1, 1, 1}), cylinder, sphere});
    part->material = material;
    GdlWriter writer;
    auto root = MakeAssembly(L"A", {part});
    root->EmitGDL(writer);
    const Lines lines = SplitLines(writer.GetScript());
    // The material line stands before the first group, and the GROUP line is followed by an empty
    // line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "SET MATERIAL \"Steel\"");
    EXPECT_EQ(lines[1], "GROUP \"part_P1_1\"");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(GroupLines(writer.GetScript()),
              (Lines{"SET MATERIAL \"Steel\"", "GROUP \"part_P1_1\"", "ENDGROUP", "GROUP \"part_P1_2\"", "ENDGROUP",
                     "part_P1_3 = SUBGROUP (\"part_P1_1\", \"part_P1_2\")", "GROUP \"part_P1_4\"", "ENDGROUP",
                     "part_P1_5 = ADDGROUP (part_P1_3, \"part_P1_4\")"}));
    EXPECT_EQ(writer.GetGroupNames(), (std::vector<std::wstring>{L"part_P1_5"}));
    // every combination line is followed by one empty line
    const std::string text = writer.GetScript();
    // The blank after a combination line separates it from the next GROUP. The text also ends with
    // one blank after its last result.
    EXPECT_NE(text.find("part_P1_3 = SUBGROUP (\"part_P1_1\", \"part_P1_2\")\n\nGROUP"), std::string::npos);
    const std::string last = "part_P1_5 = ADDGROUP (part_P1_3, \"part_P1_4\")\n\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// before is the list handed to the part, after is what the part leaves in it, and combinations are
// the lines with " = " that it writes.
struct RuleCase {
    const char* what;
    std::vector<std::wstring> before;
    std::int16_t boolOp;
    bool simple;
    std::vector<std::wstring> after;
    Lines combinations;
};

// Read off the table. Operation 0, and the unknown 7, fill the slot of {""} and append after a
// result. A simple union, subtraction or intersection works on the first slot only, and fills that
// slot when it is empty. A union that is not simple falls back on the last result when the first
// slot is empty. Subtraction and intersection that are not simple act on every non-empty slot,
// giving each a new name and leaving empty slots empty.
TEST(PartGroupTest, OperationRulesOnTheHandedList)
{
    // J is the quoted name of the part's only solid group. It takes number 1, so the part's
    // results start at part_P_2.
    const std::wstring J = L"\"part_P_1\"";
    const RuleCase cases[] = {
        {"none on empty slot", {L""}, 0, false, {J}, {}},
        {"none beside a result", {L"x"}, 0, false, {L"x", J}, {}},
        {"union with first", {L"x", L"y"}, 1, false, {L"part_P_2", L"y"}, {"part_P_2 = ADDGROUP (x, \"part_P_1\")"}},
        {"union simple on empty first", {L"", L"y"}, 1, true, {J, L"y"}, {}},
        {"union falls back on last", {L"", L"y"}, 1, false, {L"", L"part_P_2"},
         {"part_P_2 = ADDGROUP (y, \"part_P_1\")"}},
        {"union with nothing", {L""}, 1, false, {J}, {}},
        {"subtract simple", {L"x", L"y"}, 2, true, {L"part_P_2", L"y"}, {"part_P_2 = SUBGROUP (x, \"part_P_1\")"}},
        {"subtract simple fills the empty slot", {L""}, 2, true, {J}, {}},
        {"subtract from every result", {L"x", L"", L"y"}, 2, false, {L"part_P_2", L"", L"part_P_3"},
         {"part_P_2 = SUBGROUP (x, \"part_P_1\")", "part_P_3 = SUBGROUP (y, \"part_P_1\")"}},
        {"subtract from nothing places nothing", {L""}, 2, false, {L""}, {}},
        {"intersect simple", {L"x"}, 3, true, {L"part_P_2"}, {"part_P_2 = ISECTGROUP (x, \"part_P_1\")"}},
        {"intersect every result", {L"x", L"y"}, 3, false, {L"part_P_2", L"part_P_3"},
         {"part_P_2 = ISECTGROUP (x, \"part_P_1\")", "part_P_3 = ISECTGROUP (y, \"part_P_1\")"}},
        {"unknown operation", {L"x"}, 7, true, {L"x", J}, {}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh part and writer, so numbering restarts at 1.
        auto part = MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1}, c.boolOp, c.simple)});
        GdlWriter writer;
        writer.groupNames = c.before;
        part->EmitGDL(writer);
        EXPECT_EQ(writer.groupNames, c.after) << c.what;
        Lines combinations;
        for (const auto& line : GroupLines(writer.GetScript()))
            if (line.find(" = ") != std::string::npos)
                combinations.push_back(line);
        EXPECT_EQ(combinations, c.combinations) << c.what;
    }
}

// With an empty list, operation 0 throws std::out_of_range, but only after the group text has been
// written. A subtraction that is not simple needs no slot and leaves the empty list as it is.
TEST(PartGroupTest, EmptyListFailsAfterTheGroupText)
{
    auto part = MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1})});
    GdlWriter writer;
    EXPECT_THROW(part->EmitGDL(writer), std::out_of_range);
    EXPECT_EQ(GroupLines(writer.GetScript()), (Lines{"GROUP \"part_P_1\"", "ENDGROUP"}));

    GdlWriter quiet;
    MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1}, 2, false)})->EmitGDL(quiet);
    EXPECT_TRUE(quiet.groupNames.empty());
}

// A zero-radius sphere writes no body lines, yet its group is still opened and closed, each line
// followed by an empty line.
TEST(PartGroupTest, EmptyPrimitiveStillGetsItsGroup)
{
    auto part = MakePart(L"P", {Solid<Sphere3D>()});
    GdlWriter writer;
    writer.groupNames = {L""};
    part->EmitGDL(writer);
    EXPECT_EQ(writer.GetScript(), "GROUP \"part_P_1\"\n\nENDGROUP\n\n");
}

// A part without solids writes its material line with no blank after it, and leaves the list
// untouched.
TEST(PartGroupTest, PartWithoutSolidsWritesOnlyItsMaterial)
{
    auto part = MakePart(L"P", {});
    part->material = std::make_shared<Material>();
    part->material->name = L"Oak";
    GdlWriter writer;
    writer.groupNames = {L"x"};
    part->EmitGDL(writer);
    EXPECT_EQ(writer.GetScript(), "SET MATERIAL \"Oak\"\n");
    EXPECT_EQ(writer.groupNames, (std::vector<std::wstring>{L"x"}));
}

// A quote in the material name becomes %22, the same encoding ids take in quoted group names.
TEST(PartGroupTest, MaterialNamesAreEncodedInTheirQuotes)
{
    auto part = MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1})});
    part->material = std::make_shared<Material>();
    part->material->name = L"Oak \"natural\"";
    GdlWriter writer;
    MakeAssembly(L"A", {part})->EmitGDL(writer);
    EXPECT_EQ(GroupLines(writer.GetScript()),
              (Lines{"SET MATERIAL \"Oak %22natural%22\"", "GROUP \"part_P_1\"", "ENDGROUP"}));
}

// An id in the quoted group names as GdlNameText has it, in the unquoted result names
// with "_" for every character outside a GDL name; long ids (beyond the room a line is
// begun with, and the room kept for a name's wide text) come out whole.
TEST(PartGroupTest, IdsInQuotedAndUnquotedNames)
{
    // The tree being built: the part unites its second block with its first as result 3. The
    // sub-assembly B, in UNION_ALL mode, then unites part Q's group with that result under the
    // outer assembly's name. Each id therefore appears in three forms: in quotes in the part's
    // groups, bare in the part's result, and bare in the assembly's result.
    struct Case {
        const char* what;
        std::wstring id;
        std::string quoted;  // UTF-8, in the quoted names
        std::string bare;    // in the result names
    };
    const Case cases[] = {
        {"GDL name characters", L"P1_x", "P1_x", "P1_x"},
        {"a blank", L"bein 1", "bein 1", "bein_1"},
        {"quote and line break", L"a\"b\nc", "a%22b%0Ac", "a_b_c"},
        {"hyphen and dot", L"a-b.c", "a-b.c", "a_b_c"},
        {"accented and CJK", {L'p', 0x00E9, 0x4E2D}, "p\xC3\xA9\xE4\xB8\xAD", "p__"},
        {"a surrogate pair is one character", {L'x', 0xD83D, 0xDE00, L'y'}, "x\xF0\x9F\x98\x80y", "x_y"},
        {"long", std::wstring(700, L'x'), std::string(700, 'x'), std::string(700, 'x')},
        {"long with a blank", std::wstring(700, L'x') + L" ", std::string(700, 'x') + " ", std::string(700, 'x') + "_"},
    };
    for (const Case& c : cases) {
        auto part = MakePart(c.id, {Block({0, 0, 0}, {1, 1, 1}), Block({0, 0, 0}, {1, 1, 1}, 1)});
        auto assembly = MakeAssembly(c.id, {part, MakeAssembly(L"B", {MakePart(L"Q", {Block({0, 0, 0}, {1, 1, 1})})},
                                                                  "UNION_ALL")});
        GdlWriter writer;
        assembly->EmitGDL(writer);
        // q builds the quoted names from the UTF-8 form, while p and a build the bare ones.
        const std::string q = "part_" + c.quoted;
        const std::string p = "part_" + c.bare;
        const std::string a = "assembly_" + c.bare;
        EXPECT_EQ(GroupLines(writer.GetScript()),
                  (Lines{"GROUP \"" + q + "_1\"", "ENDGROUP", "GROUP \"" + q + "_2\"", "ENDGROUP",
                         p + "_3 = ADDGROUP (\"" + q + "_1\", \"" + q + "_2\")", "GROUP \"part_Q_1\"", "ENDGROUP",
                         a + "_1 = ADDGROUP (" + p + "_3, \"part_Q_1\")"}))
            << c.what;
        ASSERT_EQ(writer.groupNames.size(), 1u) << c.what;
        EXPECT_EQ(ostrel::WStringToUtf8(writer.groupNames[0]), a + "_1") << c.what;
        // The part alone hands its parent the quoted name of a single solid.
        GdlWriter single;
        // Seeded with one empty slot, a single-solid part puts its quoted group name there,
        // because operation 0 fills the empty slot.
        single.groupNames = {L""};
        MakePart(c.id, {Block({0, 0, 0}, {1, 1, 1})})->EmitGDL(single);
        EXPECT_EQ(ostrel::WStringToUtf8(single.groupNames.at(0)), "\"" + q + "_1\"") << c.what;
    }
}

// A part's solid and result names share one counter up to 32767: a part that needs
// more stops the generation, where the counter would wrap to names that repeat or
// that GDL reads as a difference (part_P_-32768). Up to the bound nothing changes.
TEST(PartGroupTest, NamesStopAtTheCountersBound)
{
    // After the first solid, a separate solid takes one name, a union two (its group
    // and the joined result).
    const auto part = [](int solids, std::int16_t boolOp) {
        // Each solid is a zero-radius sphere, so even 32768 of them keep the text small.
        std::vector<std::shared_ptr<BasicEntry3D>> list;
        for (int i = 0; i < solids; ++i)
            list.push_back(Solid<Sphere3D>(i == 0 ? 0 : boolOp));  // writes only its group lines
        return MakePart(L"P", list);
    };
    const struct {
        const char* what;
        int solids;
        std::int16_t boolOp;
        std::wstring last;  // the part's last result; empty when it may not be made
    } cases[] = {
        {"32767 separate solids", 32767, 0, L"\"part_P_32767\""},
        {"32768 separate solids", 32768, 0, L""},
        {"16384 unions", 16384, 1, L"part_P_32767"},
        {"16385 unions", 16385, 1, L""},
    };
    // The bound, worked through. Separate solids take names 1 to 32767, so 32767 of them fit and
    // one more does not. With unions the first solid takes 1 and each further one takes 2. So
    // 16384 solids end at 1 + 2 × 16383 = 32767, while 16385 would need 32769.
    for (const auto& c : cases) {
        GdlWriter writer;
        writer.groupNames = {L""};
        // Both outcomes are checked. A throw is accepted only where the case expects no last
        // result, and its message must name the part and the bound.
        try {
            part(c.solids, c.boolOp)->EmitGDL(writer);
            EXPECT_EQ(writer.groupNames.back(), c.last) << c.what;
        } catch (const GdlGenerationException& e) {
            EXPECT_TRUE(c.last.empty()) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), "GDL generation stopped: part P has more than 32767 solids and results") << c.what;
        }
        // This is checked after a throw too: no name with a negative number was written before the
        // stop.
        EXPECT_EQ(writer.GetScript().find("_-"), std::string::npos) << c.what;
    }
}

// An assembly's result names count up to 65535 in the same way.
TEST(AssemblyGroupTest, ResultNamesStopAtTheCountersBound)
{
    // A part, then one sub-assembly listed again and again, each time joined into
    // the first result under a new name.
    auto sub = MakeAssembly(L"S", {MakePart(L"Q", {Solid<Sphere3D>()})});
    // Every slot after the first holds the same sub-assembly, which is emitted again for each
    // listing.
    const auto tree = [&](int joins) {
        std::vector<std::shared_ptr<Element>> children(static_cast<std::size_t>(joins) + 1, sub);
        children.front() = MakePart(L"P", {Solid<Sphere3D>()});
        return MakeAssembly(L"A", children);
    };
    // The mode is set after the lambda is made but before any tree is emitted. Each listing then
    // joins part_Q_1 into the first result under a new name, so 65535 listings end at
    // assembly_A_65535.
    sub->boolMode = "UNION_ALL";
    GdlWriter writer;
    tree(65535)->EmitGDL(writer);
    EXPECT_EQ(writer.groupNames, (std::vector<std::wstring>{L"assembly_A_65535"}));
    GdlWriter past;
    try {
        tree(65536)->EmitGDL(past);
        ADD_FAILURE() << "no error";
    } catch (const GdlGenerationException& e) {
        EXPECT_STREQ(e.what(), "GDL generation stopped: assembly A has more than 65535 results");
    }
    // A wrapped counter would name a result assembly_A_0, and none was written before the stop.
    EXPECT_EQ(past.GetScript().find("assembly_A_0 "), std::string::npos);
}

// The parameters are the mode of the inner assembly A2, the combination lines expected after the
// three part groups, and the names left in the writer's list.
class AssemblyTreeTest : public ::testing::TestWithParam<std::tuple<std::string, Lines, std::vector<std::wstring>>> {};

TEST_P(AssemblyTreeTest, ChildAssembliesCombineByTheirMode)
{
    const auto& [mode, combinations, results] = GetParam();
    auto p1 = MakePart(L"P1", {Block({0, 0, 0}, {1, 1, 1})});
    auto p2 = MakePart(L"P2", {Block({0, 0, 0}, {1, 1, 1})});
    auto p3 = MakePart(L"P3", {Block({0, 0, 0}, {1, 1, 1})});
    // A2's mode decides how its results combine into A1's list. The combined results take A1's
    // name, not A2's.
    auto a2 = MakeAssembly(L"A2", {p2, p3}, mode);
    auto a1 = MakeAssembly(L"A1", {p1, a2});
    GdlWriter writer;
    a1->EmitGDL(writer);
    Lines groups = {"GROUP \"part_P1_1\"", "ENDGROUP", "GROUP \"part_P2_1\"", "ENDGROUP", "GROUP \"part_P3_1\"",
                    "ENDGROUP"};
    groups.insert(groups.end(), combinations.begin(), combinations.end());
    EXPECT_EQ(GroupLines(writer.GetScript()), groups);
    EXPECT_EQ(writer.groupNames, results);
}

// From the expected lines: UNION_ALL chains every result into the first. SUBTRACT_ALL and
// INTERSECT_ALL first unite A2's own results, then subtract that union from P1's group or
// intersect it with P1's group. NONE passes all three quoted names up. The lower-case "union_all"
// acts as NONE.
INSTANTIATE_TEST_SUITE_P(
    Modes, AssemblyTreeTest,
    ::testing::Values(
        std::make_tuple(std::string("SUBTRACT_ALL"),
                        Lines{"assembly_A1_1 = ADDGROUP (\"part_P2_1\", \"part_P3_1\")",
                              "assembly_A1_2 = SUBGROUP (\"part_P1_1\", assembly_A1_1)"},
                        std::vector<std::wstring>{L"assembly_A1_2"}),
        std::make_tuple(std::string("INTERSECT_ALL"),
                        Lines{"assembly_A1_1 = ADDGROUP (\"part_P2_1\", \"part_P3_1\")",
                              "assembly_A1_2 = ISECTGROUP (\"part_P1_1\", assembly_A1_1)"},
                        std::vector<std::wstring>{L"assembly_A1_2"}),
        std::make_tuple(std::string("UNION_ALL"),
                        Lines{"assembly_A1_1 = ADDGROUP (\"part_P1_1\", \"part_P2_1\")",
                              "assembly_A1_2 = ADDGROUP (assembly_A1_1, \"part_P3_1\")"},
                        std::vector<std::wstring>{L"assembly_A1_2"}),
        std::make_tuple(std::string("NONE"), Lines{},
                        std::vector<std::wstring>{L"\"part_P1_1\"", L"\"part_P2_1\"", L"\"part_P3_1\""}),
        std::make_tuple(std::string("union_all"), Lines{},
                        std::vector<std::wstring>{L"\"part_P1_1\"", L"\"part_P2_1\"", L"\"part_P3_1\""})));

TEST(AssemblyGroupTest, UnionIntoAnEmptyFirstSlotUsesTheLast)
{
    // P0's subtracting solid without simple leaves the slot empty; the union then chains its results.
    auto p0 = MakePart(L"P0", {Block({0, 0, 0}, {1, 1, 1}, 2, false)});
    auto p2 = MakePart(L"P2", {Block({0, 0, 0}, {1, 1, 1})});
    auto p3 = MakePart(L"P3", {Block({0, 0, 0}, {1, 1, 1})});
    auto a2 = MakeAssembly(L"A2", {p2, p3}, "UNION_ALL");
    auto a1 = MakeAssembly(L"A1", {p0, a2});
    GdlWriter writer;
    a1->EmitGDL(writer);
    // A1's list ends with the single union of A2's two parts, named assembly_A1_1.
    EXPECT_EQ(writer.groupNames, (std::vector<std::wstring>{L"assembly_A1_1"}));
    EXPECT_NE(writer.GetScript().find("assembly_A1_1 = ADDGROUP (\"part_P2_1\", \"part_P3_1\")"), std::string::npos);
}

// An empty SUBTRACT_ALL assembly writes no combination, so P1's quoted group stays the only
// result.
TEST(AssemblyGroupTest, SubtractWithoutChildResultsChangesNothing)
{
    auto p1 = MakePart(L"P1", {Block({0, 0, 0}, {1, 1, 1})});
    auto empty = MakeAssembly(L"E", {}, "SUBTRACT_ALL");
    GdlWriter writer;
    MakeAssembly(L"A", {p1, empty})->EmitGDL(writer);
    EXPECT_EQ(writer.groupNames, (std::vector<std::wstring>{L"\"part_P1_1\""}));
}

// The same part listed twice writes its group twice under one name, and both slots hold it. Names
// are not made unique across listings.
TEST(AssemblyGroupTest, PartListedTwiceRepeatsItsNames)
{
    auto p1 = MakePart(L"P1", {Block({0, 0, 0}, {1, 1, 1})});
    GdlWriter writer;
    MakeAssembly(L"A", {p1, p1})->EmitGDL(writer);
    EXPECT_EQ(GroupLines(writer.GetScript()),
              (Lines{"GROUP \"part_P1_1\"", "ENDGROUP", "GROUP \"part_P1_1\"", "ENDGROUP"}));
    EXPECT_EQ(writer.groupNames, (std::vector<std::wstring>{L"\"part_P1_1\"", L"\"part_P1_1\""}));
}

// Null children are passed over without a slot or a throw.
TEST(AssemblyGroupTest, EmptyChildrenAreSkipped)
{
    auto p1 = MakePart(L"P1", {Block({0, 0, 0}, {1, 1, 1})});
    GdlWriter writer;
    MakeAssembly(L"A", {nullptr, p1, nullptr})->EmitGDL(writer);
    EXPECT_EQ(writer.groupNames, (std::vector<std::wstring>{L"\"part_P1_1\""}));
}

// The default unit "mm" gives a divisor of 1000.
TarvelDB Database(std::vector<std::shared_ptr<Assembly>> assemblies, std::wstring unit = L"mm")
{
    TarvelDB db;
    for (auto& a : assemblies)
        db.AddAssembly(a);
    db.unit = std::move(unit);
    return db;
}

// Every 3D script begins with these lines, and an empty database writes nothing after them.
const Lines kHeader = {"BODY -1", "MODEL SOLID", "PEN 1", "MATERIAL 0", ""};

TEST(GenerationDriverTest, EmptyDatabase)
{
    TarvelDB db;
    GdlWriter writer;
    GenerateGdlFromDatabase(db, writer);
    // An empty database still gets this fixed preamble as its master script.
    EXPECT_EQ(writer.GetMasterScript(), "DEFINE EMPTY_FILL \"Background\" FILLTYPES_MASK 7\n"
                                        "DIM\ttmp_C4D_ShNoise_Color1_5[3]\n"
                                        "  tmp_C4D_ShNoise_Color1_5[1] = 0.3367346938776\n"
                                        "  tmp_C4D_ShNoise_Color1_5[2] = 0.3367346938776\n"
                                        "  tmp_C4D_ShNoise_Color1_5[3] = 0.3367346938776\n"
                                        "DIM\ttmp_C4D_ShNoise_RelativeScale_5[3]\n"
                                        "  tmp_C4D_ShNoise_RelativeScale_5[1] = 1\n"
                                        "  tmp_C4D_ShNoise_RelativeScale_5[2] = 3.55\n"
                                        "  tmp_C4D_ShNoise_RelativeScale_5[3] = 1\n"
                                        "DIM\ttmp_C4D_ChCol_Color[3]\n"
                                        "\n");
    EXPECT_EQ(SplitLines(writer.GetScript()), kHeader);
}

TEST(GenerationDriverTest, UnitDivisor)
{
    // Worked divisors from a radius of 1500: mm gives 1.5 (divisor 1000), cm gives 15, dm gives
    // 150 and m gives 1500. A unit in capitals, with blanks, spelled out, or empty also gives
    // 1500, the same as metres.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"mm", "1.5"}, {L"cm", "15"}, {L"dm", "150"}, {L"m", "1500"}, {L"MM", "1500"},
        {L" mm", "1500"}, {L"mm ", "1500"}, {L"millimetre", "1500"}, {L"", "1500"},
    };
    for (const auto& [unit, text] : cases) {
        auto sphere = Solid<Sphere3D>();
        sphere->radius = 1500;
        auto db = Database({MakeAssembly(L"A", {MakePart(L"P", {sphere})})}, unit);
        EXPECT_NE(Script(db).find("    SPHERE " + text + "\n"), std::string::npos) << text;
    }
}

TEST(GenerationDriverTest, OnlyRootsArePlaced)
{
    // b is listed by a, so a is the only root assembly. The part added on its own through AddPart
    // is not placed. The script ends with one PLACEGROUP of the part under a, whose block of 1 in
    // millimetres is written as 0.001.
    auto part = MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1})});
    auto b = MakeAssembly(L"B", {part});
    auto a = MakeAssembly(L"A", {b});
    auto lonely = MakePart(L"Q", {Block({0, 0, 0}, {1, 1, 1})});
    auto db = Database({b, a});
    db.AddPart(lonely);
    Lines expected = kHeader;
    const Lines body = {"GROUP \"part_P_1\"", "", "    XFORM 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0", "    ADD 0, 0, 0",
                        "    BLOCK 0.001, 0.001, 0.001", "    DEL 2", "", "ENDGROUP", "", "PLACEGROUP \"part_P_1\"",
                        ""};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(SplitLines(Script(db)), expected);
}

TEST(GenerationDriverTest, AssembliesListingEachOtherAreNoRoots)
{
    // Each assembly lists the other, so neither is a root and nothing past the header is written.
    auto a = MakeAssembly(L"A", {});
    auto b = MakeAssembly(L"B", {a});
    a->children.push_back(b);
    auto db = Database({a, b});
    EXPECT_EQ(SplitLines(Script(db)), kHeader);
    a->children.clear();  // break the cycle for the release
}

TEST(GenerationDriverTest, AssemblyContainingItselfStopsTheGeneration)
{
    auto part = MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1})});
    auto a = MakeAssembly(L"A", {part});
    // An assembly listing itself must stop generation with an error naming it. Its children are
    // cleared afterwards so the shared pointers that form the cycle are released.
    a->children.push_back(a);
    auto db = Database({a});
    GdlWriter writer;
    try {
        GenerateGdlFromDatabase(db, writer);
        ADD_FAILURE() << "no error";
    } catch (const GdlGenerationException& e) {
        EXPECT_STREQ(e.what(), "GDL generation stopped: assembly A contains itself");
    }
    a->children.clear();
}

// A value worked out from finite numbers can still pass the largest double: the
// generation stops there, naming the part, and no "inf" or "nan" reaches the text.
TEST(GenerationDriverTest, AValueThatIsNotFiniteStopsTheGeneration)
{
    // The torus radii 1e308 and -1e308 differ by 2e308, past the largest double, and the arc's
    // sweep from -1e308 to 1e308 overflows the same way. The block from -1e307 to 1e307 spans only
    // 2e307, which stays finite. The cylinder with sizes near the largest double does not stop
    // generation.
    auto torus = Solid<Torus3D>();
    torus->majorRadius = 1e308;
    torus->minorRadius = -1e308;
    auto arc = std::make_shared<Arc2D>();
    arc->radius = 1;
    arc->startAngle = -1e308;
    arc->endAngle = 1e308;
    auto sketch = std::make_shared<Sketch>();
    sketch->entries = {arc};
    auto extrude = Solid<Extrude3D>();
    extrude->sketch = sketch;
    auto largest = Solid<Cylinder3D>();
    largest->radius = 1.7e308;
    largest->height = -1.7e308;
    const struct {
        const char* what;
        std::shared_ptr<BasicEntry3D> solid;
        bool stops;
    } cases[] = {
        {"a block from x=-1e308 to x=1e308", Block({-1e308, 0, 0}, {1e308, 1, 1}), true},
        {"a torus whose radii differ by more than the largest double", torus, true},
        {"an arc whose sweep is more than the largest double", extrude, true},
        {"a point that is not a number", Block({std::nan(""), 0, 0}, {1, 1, 1}), true},
        {"a block from x=-1e307 to x=1e307", Block({-1e307, 0, 0}, {1e307, 1, 1}), false},
        {"a cylinder of the largest sizes", largest, false},
    };
    for (const auto& c : cases) {
        // The part id holds a line break, so the message shows it as %0A.
        const auto db = Database({MakeAssembly(L"A", {MakePart(L"P\nq", {c.solid})})});
        GdlWriter writer;
        try {
            GenerateGdlFromDatabase(db, writer);
            EXPECT_FALSE(c.stops) << c.what;
        } catch (const GdlGenerationException& e) {
            EXPECT_TRUE(c.stops) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), "GDL generation stopped: a value of part P%0Aq is not a finite number") << c.what;
        }
        // This is checked after a stop too: nothing that is not finite was written before it.
        for (const char* word : {"inf", "nan"})
            EXPECT_EQ(writer.GetScript().find(word), std::string::npos) << c.what << "\n" << writer.GetScript();
    }
}

TEST(GenerationDriverTest, SharedSubAssembliesCannotDemandUnboundedText)
{
    // Each level lists the one below twice: 2^40 emissions of the single part.
    auto part = MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1})});
    std::shared_ptr<Assembly> level = MakeAssembly(L"L0", {part});
    std::vector<std::shared_ptr<Assembly>> all = {level};
    for (int i = 1; i <= 40; ++i) {
        level = MakeAssembly(L"L" + std::to_wstring(i), {level, level});
        all.push_back(level);
    }
    auto db = Database(all);
    GdlWriter writer;
    // The text limit is 1 MiB. Generation must stop with an exception and leave no more text than
    // that.
    writer.textLimit = 1 << 20;
    EXPECT_THROW(GenerateGdlFromDatabase(db, writer), GdlGenerationException);
    EXPECT_LE(writer.GetScript().size(), std::size_t{1} << 20);

    // Without any text to write, the count of emissions bounds the work.
    std::shared_ptr<Assembly> empty = MakeAssembly(L"E0", {});
    std::vector<std::shared_ptr<Assembly>> empties = {empty};
    for (int i = 1; i <= 60; ++i) {
        empty = MakeAssembly(L"E" + std::to_wstring(i), {empty, empty});
        empties.push_back(empty);
    }
    GdlWriter quiet;
    // Sixty levels of empty assemblies would mean about 2^60 emissions. The emission limit of
    // 100000 stops them even though no text grows.
    quiet.emissionLimit = 100000;
    EXPECT_THROW(GenerateGdlFromDatabase(Database(empties), quiet), GdlGenerationException);
}

TEST(GenerationDriverTest, DeepNestingStopsWithAnErrorNotACrash)
{
    // 100000 assemblies each list the previous one, and only the last is a root. Its depth passes
    // the nesting bound, which must throw rather than exhaust the stack.
    std::vector<std::shared_ptr<Assembly>> chain = {MakeAssembly(L"C0", {MakePart(L"P", {Block({0, 0, 0}, {1, 1, 1})})})};
    for (int i = 1; i < 100000; ++i)
        chain.push_back(MakeAssembly(L"C" + std::to_wstring(i), {chain.back()}));
    auto db = Database(chain);
    GdlWriter writer;
    EXPECT_THROW(GenerateGdlFromDatabase(db, writer), GdlGenerationException);
    // shallow trees are untouched by the bound
    auto shallow = Database({chain[0], chain[1], chain[2]});
    EXPECT_NO_THROW(Script(shallow));
}

TEST(GenerationDriverTest, LongChainsOfUnlistedAssembliesAreReleasedWithoutRecursion)
{
    // 300000 levels are held only through their parents' child lists. The case passes if the
    // release finishes.
    std::shared_ptr<Assembly> top = MakeAssembly(L"x", {});
    for (int i = 0; i < 300000; ++i)
        top = MakeAssembly(L"x", {top});
    top.reset();  // would overflow the stack if released level by level
    SUCCEED();
}

}  // namespace
