/*
 * Generates the GDL script texts and the parameter list of a product library part from its
 * ProductPartData. The subtype picks the placement lines. Skylights and windows or doors each wrap
 * the writer's 3D body in three transformations that a closing "del 3" removes; other subtypes get
 * the body alone. The data sheet's groups are split by name: named groups become interface pages,
 * and unnamed ones supply string parameters whose ids are filtered against case-insensitive tables
 * of the part's own names, GDL words and host globals. AddProductParametersAndUI fixes the order
 * in which all of it is added.
 */
#include "libparts/ProductScripts.hpp"

#include "Main/Globals.hpp"
#include "libparts/ProductDataSheet.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/HostApi.hpp"
#include "ostrel/interop/Interop.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

namespace tarvel {
namespace {

// The parameters this file adds itself; a data-sheet id with one of these names would be a second
// parameter of that name.
const char* const kFixedNames[] = {"AC_edge_upper_type",   "AC_edge_lower_type",     "tv_base_url",
                                   "tv_catalog_productid", "tv_catalog_productgroup", "tv_catalog_modelfile",
                                   "tv_catalog_section",   "tv_catalog_culture",     "tv_config_params"};

// The parameters the host gives every library part (its two sizes A and B, handed
// over with every parameter section, and its height ZZYZX) and those the opening
// scripts read from the host (ac_roofang, SHELLBASE_MAT_REFERENCE): a data-sheet
// parameter of such a name would stand in for the host's own.
const char* const kHostNames[] = {"A", "B", "ZZYZX", "ac_roofang", "SHELLBASE_MAT_REFERENCE"};

// GDL's reserved words (its control words and operators) and every keyword the add-on's
// own master, 2D, 3D and interface scripts use: a parameter of such a name would turn
// a statement of these scripts into another, or into none.
const char* const kReservedWords[] = {
    // Control words and operators.
    "IF", "THEN", "ELSE", "ENDIF", "FOR", "TO", "STEP", "NEXT", "GOTO", "GOSUB", "RETURN", "END", "EXIT", "WHILE",
    "ENDWHILE", "REPEAT", "UNTIL", "DO", "AND", "OR", "NOT", "MOD",
    // The generated master and 3D text.
    "DEFINE", "EMPTY_FILL", "FILLTYPES_MASK", "DIM", "MATERIAL", "ADDITIONAL_DATA", "IND", "FILL", "BODY", "MODEL",
    "SOLID", "PEN", "SET", "GROUP", "ENDGROUP", "PLACEGROUP", "ADDGROUP", "SUBGROUP", "ISECTGROUP", "XFORM", "ADD",
    "MULX", "MULY", "MULZ", "ROTY", "ROTZ", "DEL", "BLOCK", "CONE", "CYLIND", "SPHERE", "REVOLVE", "PRISM_", "PUT",
    "GET", "NSP", "RESOL",
    // The 2D and 3D lines around it.
    "MUL2", "PROJECT2", "HOTSPOT2", "ROTX", "ADDX", "ADDY", "WALLNICHE",
    // The interface script.
    "UI_DIALOG", "UI_PAGE", "UI_STYLE", "UI_OUTFIELD", "UI_PICT",
    // Variables of a fixed name that those scripts set or dimension: a parameter of such
    // a name would be one of another type there.
    "hole_diameter", "tmp_C4D_ChCol_Color", "tmp_C4D_ShNoise_Color1_5", "tmp_C4D_ShNoise_RelativeScale_5",
};

// The host's global variables.
const char* const kReservedPrefixes[] = {"GLOB_", "SYMB_"};

// GDL names are case-insensitive.
std::string NameKey(const std::string& name)
{
    // Only ASCII letters are lowered, so "Ac_RoofAng" and "AC_ROOFANG" share the key "ac_roofang";
    // other bytes, including those of UTF-8 sequences, are kept.
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// A letter or "_", then letters, digits and "_", short enough for the host to keep whole.
bool IsGdlName(const std::string& name)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    // The length must stay below HostInterface::ParamNameBytes, so a name of exactly that many
    // bytes is refused. Any byte outside ASCII fails the letter test, so "_x1" passes while "1x",
    // "a-b" and any id with an accent do not.
    return !name.empty() && name.size() < HostInterface::ParamNameBytes && letter(name[0]) &&
           std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

void WarnSkipped(const std::string& id, const char* why)
{
    // The id goes through ShownSheetText, so a long or multi-line id shows on one line, cut after
    // kShownSheetTextBytes bytes.
    const std::string line =
        "product data sheet warning: parameter id \"" + ShownSheetText(id) + "\" " + why + ", skipped";
    HostApi_Report(GS::UniString(line.c_str(), GS::CC_UTF8), false);
}

std::string Utf8(const std::wstring& text) { return ostrel::WStringToUtf8(text); }

}  // namespace

bool IsSkylightSubtype(const std::string& gid) { return gid == SkylightSubtype; }
bool IsWindowOrDoorSubtype(const std::string& gid) { return gid == WindowSubtype || gid == DoorSubtype; }
bool IsOpeningSubtype(const std::string& gid) { return IsSkylightSubtype(gid) || IsWindowOrDoorSubtype(gid); }

std::string GdlStringText(const std::wstring& text)
{
    std::wstring safe;
    safe.reserve(text.size());
    for (wchar_t unit : text) {
        switch (unit) {
        // Straight and curly single quotes all become U+02BC, so none can close a literal written
        // between single quotes, as MakeUIScript writes them.
        case L'\'':
        case 0x2018:
        case 0x2019:
            safe.push_back(0x02BC);  // modifier letter apostrophe
            break;
        case L'"':
        case 0x201C:
        case 0x201D:
            safe.push_back(0x02BA);  // modifier letter double prime
            break;
        // A backslash is doubled, so a\b becomes a\\b.
        case L'\\':
            safe += L"\\\\";
            break;
        default:
            // Line breaks and other layout controls become spaces, which keeps the literal on its
            // one line; surrogate units match no case and go on unchanged to the UTF-8 conversion.
            safe.push_back(ostrel::IsLayoutControl(static_cast<char32_t>(unit)) ? L' ' : unit);
            break;
        }
    }
    return Utf8(safe);
}

std::string FixedNumber(double value)
{
    // The buffer outlasts any double in fixed notation: the largest has 309 integer digits, which
    // with sign, point and six decimals make 317 characters. std::to_chars ignores the locale, so
    // 1.5 always gives "1.500000".
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

std::string MakeMasterScript(const std::string& writerMaster) { return writerMaster + "\n"; }

std::string Make2DScript(const std::string& subtypeGid)
{
    // Windows and doors draw their symbol in a frame mirrored in y, which "del 1" removes again;
    // other subtypes project without it.
    if (IsWindowOrDoorSubtype(subtypeGid))
        return "mul2 1, -1\nproject2 4, 270, 2\nhotspot2 0, 0\ndel 1\n";
    return "project2 3, 270, 2\nhotspot2 0, 0\n";
}

std::string Make3DScript(const ProductPartData& data, const std::string& writerBody)
{
    std::string script;
    if (IsSkylightSubtype(data.subtypeGid)) {
        // The circular niche is cut only for a hole type of exactly "CIRCLE" and a width over
        // 0.001 (metres, per ProductPartData); a width of 0.9 writes "hole_diameter=0.900000".
        if (data.holeType == "CIRCLE" && data.holeWidth > 0.001) {
            script += "!------------\n";
            script += "hole_diameter=" + FixedNumber(data.holeWidth) + "\n";
            script += "if SHELLBASE_MAT_REFERENCE > 0 then\n";
            script += "\tmaterial SHELLBASE_MAT_REFERENCE\n";
            script += "else\n";
            script += "\tmaterial 1\n";
            script += "endif\n";
            script += "rotx ac_roofang\n";
            script += "addy (B-hole_diameter)/2\n";
            script += "wallniche 2, 1, 2 + 16,\n";
            script += "\t0, 0, 1, 0,\n";
            script += "\t0, hole_diameter/2, 979+16*1,\n";
            script += "\thole_diameter/2, 360, 4079+16*1\n";
            // Removes the niche's rotx and addy, so the three skylight transformations below start
            // from the part's own frame.
            script += "del 2\n";
            script += "!------------\n";
        }
        script += "rotz -90\n";
        script += "roty ac_roofang\n";
        // Moves back by half the hole height: 1.2 writes "addx -0.600000".
        script += "addx -" + FixedNumber(data.holeHeight / 2) + "\n";
    }
    if (IsWindowOrDoorSubtype(data.subtypeGid)) {
        script += "rotx -90\n";
        script += "addx " + FixedNumber(data.holeWidth / 2) + "\n";
        script += "mulx -1\n";
    }
    script += writerBody;
    // Each opening subtype placed exactly three transformations before the body; "del 3" removes
    // them so that nothing written after the body inherits them.
    if (IsOpeningSubtype(data.subtypeGid))
        script += "del 3\n\n";
    return script;
}

std::string MakeUIScript(const std::vector<ParamGroup>& groups)
{
    std::string script = "UI_DIALOG ''\n";
    // Pages are numbered over named groups only; groups without a name are skipped here and become
    // parameters in AddDataSheetParameters.
    std::uint16_t page = 1;
    for (const ParamGroup& group : groups) {
        // Page numbers are 16-bit and never wrap: the last one is the information page's.
        if (group.name.empty() || page == 0xFFFF)
            continue;
        script += "UI_PAGE " + std::to_string(page) + ", -1, '" + GdlStringText(group.name) + "'\n";
        // At most 12 rows per page (j from 0 to 11), at y = 10, 30, ..., 230; ids beyond the
        // twelfth are not shown.
        for (std::size_t j = 0; j < group.ids.size() && j <= 11; ++j) {
            const std::string y = std::to_string(20 * j + 10);
            // A row with fewer names or values than ids shows an empty text.
            const std::wstring& name = j < group.names.size() ? group.names[j] : std::wstring();
            const std::wstring& value = j < group.values.size() ? group.values[j] : std::wstring();
            script += "UI_STYLE 0, 0\n";
            script += "UI_OUTFIELD '" + GdlStringText(name) + ":', 10, " + y + ", 150, 19\n";
            script += "UI_STYLE 0, 1\n";
            script += "UI_OUTFIELD '" + GdlStringText(value) + "', 200, " + y + ", 240, 19\n";
        }
        ++page;
    }
    const std::string r = ostrel::ac::interop::LoadResourceStringUtf8(17770, 3);
    // The information page takes the next number, so after two named groups it is page 3.
    script += "UI_PAGE " + std::to_string(page) + ", -1, 'Tarvel" + r + " Information'\n";
    script += "UI_PICT 'tarvel_logo.png', 10, 10\n";
    script += "UI_STYLE 2, 1\n";
    script += "UI_OUTFIELD 'Tarvel" + r + "', 100, 10, 250, 24\n";
    script += "UI_STYLE 0, 0\n";
    script += "UI_OUTFIELD 'ArchiCAD Add-On', 100, 35, 250, 19\n";
    script += std::string("UI_OUTFIELD 'Version: ") + AddOnVersionText + "', 100, 55, 250, 19\n";
    script += std::string("UI_OUTFIELD '") + OwnerLine + "', 100, 75, 250, 19\n";
    script += "UI_STYLE 2, 1\n";
    script += "UI_OUTFIELD 'In order to modify this element,', 10, 140, 420, 24\n";
    script += "UI_OUTFIELD 'please click the Modify button on Tarvel" + r + " Toolbar.', 10, 165, 420, 24\n";
    return script;
}

void AddDataSheetParameters(LibPartSpec& spec, const std::vector<ParamGroup>& groups)
{
    // The keys of all three tables go into one set; prefixes are tested apart because they only
    // have to match the start of a key.
    std::set<std::string> own;
    for (const char* name : kFixedNames)
        own.insert(NameKey(name));
    for (const char* name : kHostNames)
        own.insert(NameKey(name));
    for (const char* name : kReservedWords)
        own.insert(NameKey(name));
    auto reservedPrefix = [](const std::string& key) {
        return std::any_of(std::begin(kReservedPrefixes), std::end(kReservedPrefixes),
                           [&key](const char* prefix) { return key.rfind(NameKey(prefix), 0) == 0; });
    };
    std::set<std::string> taken;
    for (const ParamGroup& group : groups) {
        // Named groups are interface pages (MakeUIScript), not parameters.
        if (!group.name.empty())
            continue;
        for (std::size_t j = 0; j < group.ids.size(); ++j) {
            const std::string id = Utf8(group.ids[j]);
            // Each would be a parameter the part cannot hold, or one that shadows another.
            if (!IsGdlName(id)) {
                WarnSkipped(id, "is no GDL name");
                continue;
            }
            if (own.count(NameKey(id)) != 0 || reservedPrefix(NameKey(id))) {
                WarnSkipped(id, "is one of the library part's own parameters");
                continue;
            }
            // taken spans all groups, so "width" in one group and "WIDTH" in another give one
            // parameter, the first.
            if (!taken.insert(NameKey(id)).second) {
                WarnSkipped(id, "repeats an earlier parameter");
                continue;
            }
            spec.AddStringParameter(id, j < group.names.size() ? group.names[j] : std::wstring(),
                                    j < group.values.size() ? group.values[j] : std::wstring(), false);
        }
    }
}

void AddSkylightEdgeParameters(LibPartSpec& spec, const std::string& subtypeGid)
{
    if (!IsSkylightSubtype(subtypeGid))
        return;
    spec.AddIntegerParameter("AC_edge_upper_type", L"Upper Edge Type", 1.0);
    spec.AddIntegerParameter("AC_edge_lower_type", L"Lower Edge Type", 1.0);
}

void AddCatalogueParameters(LibPartSpec& spec, const ProductPartData& data)
{
    spec.AddStringParameter("tv_base_url", L"tv_base_url", data.baseUrl, true);
    spec.AddStringParameter("tv_catalog_productid", L"tv_catalog_productid", data.productId, true);
    spec.AddStringParameter("tv_catalog_productgroup", L"tv_catalog_productgroup", data.productGroup, true);
    spec.AddStringParameter("tv_catalog_modelfile", L"tv_catalog_modelfile", data.modelFile, true);
    spec.AddStringParameter("tv_catalog_section", L"tv_catalog_section", data.section, true);
    spec.AddStringParameter("tv_catalog_culture", L"tv_catalog_culture", data.culture, true);
}

void AddConfigParameter(LibPartSpec& spec, const std::vector<std::vector<std::wstring>>& rows)
{
    spec.AddStringArrayParameter("tv_config_params", L"tv_config_params", rows);
}

void AddProductParametersAndUI(LibPartSpec& spec, const ProductPartData& data)
{
    // This order sets the parameter list's order; data-sheet ids cannot clash with the parameters
    // added after them because kFixedNames already holds those names.
    AddDataSheetParameters(spec, data.groups);
    AddSkylightEdgeParameters(spec, data.subtypeGid);
    spec.SetUIScript(MakeUIScript(data.groups));
    AddCatalogueParameters(spec, data);
    AddConfigParameter(spec, data.configRows);
}

}  // namespace tarvel
