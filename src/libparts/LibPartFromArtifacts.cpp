/*
 * Builds a saved library part from a catalogue download. The code finds the CAD file, a preview
 * and the data sheet among the artifacts, parses the sheet into ProductPartData and scales the
 * opening sizes. Assemble then loads the CAD database, generates the GDL scripts and saves the
 * part into the library folder. It switches the host's tool to the part unless it is modifying an
 * existing product. MakeUniqueLibraryPartName proposes the name from the same data sheet.
 */
#include "libparts/LibPartFromArtifacts.hpp"

#include "Main/Globals.hpp"
#include "db/TarvelDB.hpp"
#include "db/gdl/GdlGeneration.hpp"
#include "libparts/LibPartNames.hpp"
#include "libparts/LibPartSpec.hpp"
#include "libparts/ProductDataSheet.hpp"
#include "libparts/ProductScripts.hpp"
#include "libparts/ToolDefaults.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/HostApi.hpp"
#include "ostrel/interop/Interop.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <string>

namespace tarvel {
namespace {

std::string DataSheetPath(const CatalogueArtifacts& artifacts)
{
    // The loop stops at the shorter of the two vectors; the first data sheet wins, and the result
    // is empty when there is none.
    for (std::size_t i = 0; i < artifacts.fileTypes.size() && i < artifacts.localPaths.size(); ++i)
        if (artifacts.fileTypes[i] == kProductDataSheet)
            return artifacts.localPaths[i];
    return std::string();
}

void SwitchTool(std::int32_t libPartType, std::int32_t index)
{
    // Doors, windows and skylights get their own tools; every other part type falls back to the
    // object tool.
    switch (libPartType) {
    case HostInterface::LibPartDoor:
        SelectDoorTool();
        SetToolDefaultLibPart(HostInterface::ElemDoor, index);
        break;
    case HostInterface::LibPartWindow:
        SelectWindowTool();
        SetToolDefaultLibPart(HostInterface::ElemWindow, index);
        break;
    case HostInterface::LibPartSkylight:
        SelectSkylightTool();
        SetToolDefaultLibPart(HostInterface::ElemSkylight, index);
        break;
    default:
        SelectObjectTool();
        SetToolDefaultLibPart(HostInterface::ElemObject, index);
        break;
    }
}

// The cause of a creation that failed on an exception, for the Session Report; the
// caller reports the failure itself. The text may name a downloaded file, whose name
// the catalogue chose: it keeps to its one line.
void ReportCreationFailure(const char* text) noexcept
{
    // Everything is caught so that noexcept holds; a null or empty text is reported as "Unknown
    // exception".
    try {
        const std::string line =
            text != nullptr && *text != '\0' ? ostrel::OneLineText(text) : std::string("Unknown exception");
        HostApi_Report(GS::UniString(line.c_str(), GS::CC_UTF8), false);
    } catch (...) {
    }
}

std::int32_t Assemble(const std::string& cadPath, const std::string& previewPath, ProductPartData& data,
                      const std::wstring& name, bool modifyMode)
{
    TarvelDB database = TarvelDB::LoadFromFile(cadPath);
    // A file that was not read whole (its error and the database alert are reported)
    // would give a product with parts missing: no part is made of it.
    if (!database.valid)
        return 0;
    GdlWriter writer;
    GenerateGdlFromDatabase(database, writer);

    LibPartSpec spec;
    spec.name = name;
    spec.parentId = data.subtypeGid;

    const std::wstring special = ostrel::ac::interop::GetSpecialFolderPath();
    spec.location.Set(ostrel::WStringToUtf8(special + libraryFolder).c_str());
    // Any failure to set the location or to open a writable folder clears it and makes no part.
    if (spec.location.GetStatus() != 0) {
        spec.location.Clear();
        return 0;
    }
    IO::Folder folder(spec.location, IO::Folder::Ignore);
    if (folder.GetStatus() != 0 || !folder.IsWriteable()) {
        spec.location.Clear();
        return 0;
    }

    // Null parameters are skipped; the rest become configuration rows in data.
    for (const auto& param : database.configParams)
        if (param != nullptr)
            data.configRows.push_back({param->name, param->value});

    // Only opening subtypes take A and B from the hole size, which the caller has already scaled.
    if (IsOpeningSubtype(data.subtypeGid)) {
        spec.a = data.holeWidth;
        spec.b = data.holeHeight;
    }
    spec.SetMasterScript(MakeMasterScript(writer.GetMasterScript()));
    spec.Set2DScript(Make2DScript(data.subtypeGid));
    spec.Set3DScript(Make3DScript(data, writer.GetScript()));
    spec.SetPreviewPicturePath(previewPath);
    spec.SetUIPicturePath(ostrel::WStringToUtf8(special + imagesFolder) + "\\" + UIPictureFileName);
    AddProductParametersAndUI(spec, data);

    // An index of 1 or more means the part was saved.
    const std::int32_t index = spec.CreateLibraryPart();
    if (index >= 1 && !modifyMode)
        SwitchTool(spec.GetLibPartType(), index);
    return index;
}

}  // namespace

std::wstring MakeUniqueLibraryPartName(const CatalogueArtifacts& artifacts)
{
    std::wstring base = DefaultLibPartBaseName;
    const std::string sheet = DataSheetPath(artifacts);
    if (!sheet.empty())
        ReadProductAttrName(sheet, base);
    // Cleaning can leave nothing, for example a name made only of blanks; the default base is then
    // used again.
    base = CleanLibPartName(std::move(base));
    if (base.empty())
        base = DefaultLibPartBaseName;
    return ProposeUniqueName(base);
}

std::int32_t CreateLibraryPartFromArtifacts(const CatalogueArtifacts& artifacts, const std::wstring& name,
                                            bool modifyMode, std::wstring baseUrl)
{
    std::string cadPath;
    std::string previewPath;
    std::string sheetPath;
    // When there are several CAD files, the last one wins; the preview comes from the last one
    // that gives a non-empty preview path.
    for (std::size_t i = 0; i < artifacts.fileTypes.size() && i < artifacts.localPaths.size(); ++i) {
        if (artifacts.fileTypes[i] == kCadFile) {
            cadPath = artifacts.localPaths[i];
            // A file name without a dot names no preview: an earlier one stays.
            if (std::string preview = PreviewPathFor(cadPath); !preview.empty())
                previewPath = std::move(preview);
        } else if (artifacts.fileTypes[i] == kProductDataSheet) {
            sheetPath = artifacts.localPaths[i];
        }
    }
    if (cadPath.empty())
        return 0;

    ProductPartData data;
    data.subtypeGid = DefaultSubtypeGid;
    data.baseUrl = std::move(baseUrl);
    std::wstring productAttrName = DefaultLibPartBaseName;
    // Without a data sheet the defaults stay; a sheet that does not parse makes no part.
    if (!sheetPath.empty() &&
        !ParseProductDataSheet(sheetPath, productAttrName, data.subtypeGid, data.productId, data.productGroup,
                               data.modelFile, data.section, data.culture, data.holeType, data.holeWidth,
                               data.holeHeight, data.groups))
        return 0;

    if (IsOpeningSubtype(data.subtypeGid)) {
        // The sizes are divided by 1000. For example, a circle 900 wide becomes 0.9 wide and 0.9
        // high. A width of 0.5 becomes 0.0005, which is not above 0.001, so the height is scaled
        // on its own instead.
        data.holeWidth /= 1000;
        if (data.holeType == "CIRCLE" && data.holeWidth > 0.001)
            data.holeHeight = data.holeWidth;
        else
            data.holeHeight /= 1000;
    }

    try {
        // A file that vanished since the download is as unusable as a short one.
        boost::system::error_code ec;
        // The error-code overload reports a missing file through ec instead of throwing.
        const auto size = boost::filesystem::file_size(ostrel::Utf8StringToPath(cadPath), ec);
        // Files under 9 bytes are rejected before the database is read.
        if (ec || size < 9)
            return 0;
        return Assemble(cadPath, previewPath, data, name, modifyMode);
    } catch (const std::exception& error) {
        ReportCreationFailure(error.what());
        return 0;
    } catch (...) {
        ReportCreationFailure(nullptr);
        return 0;
    }
}

}  // namespace tarvel
