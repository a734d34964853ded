/*
 * Reads the catalogue page's JSON artifacts message into the catalogue name and the three parallel
 * vectors of CatalogueArtifacts. The root must be an object; a non-empty callback URL is requested
 * and its answer discarded. Then each array element with an accepted type and a source URL is
 * appended at the same index of all three vectors, with an empty local path.
 */
#include "transfer/Artifacts.hpp"

#include "transfer/Http.hpp"
#include "transfer/Json.hpp"

namespace tarvel {
namespace {

// True only for the four file types the download handles; any other type is skipped, not refused.
bool IsAcceptedType(const std::string& type)
{
    return type == kCadFile || type == kAttributeFile || type == kProductDataSheet || type == kSemaphoreFile;
}

}  // namespace

bool ParseArtifactsMessage(const std::string& json, CatalogueArtifacts& artifacts, std::string& catalogName)
{
    catalogName.clear();
    Json::Value root;
    // The root as far as it was read decides, not the parser's verdict: a message cut
    // off after its first artifacts still names them.
    ParseJson(json, root);
    if (!root.isObject())
        return false;

    // The callback is requested before "Artifacts" is checked, so a message refused below has
    // still made its request.
    if (const auto callback = JsonString(root, "CallbackUrl"); callback && !callback->empty()) {
        if (!IsHttpUrl(*callback) || HoldsControlCharacter(*callback))
            return false;
        std::string ignored;
        HttpGetToString(callback->c_str(), ignored);
    }
    if (const auto catalog = JsonString(root, "CatalogName"))
        catalogName = *catalog;

    const Json::Value* list = JsonMember(root, "Artifacts");
    if (list == nullptr || !list->isArray() || list->size() > kMaxArtifacts)
        return false;
    // The vectors are cleared only after the array passes its checks; a refusal inside the loop
    // leaves the artifacts taken so far.
    artifacts.fileTypes.clear();
    artifacts.sourceUrls.clear();
    artifacts.localPaths.clear();
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        const Json::Value& element = (*list)[i];
        if (!element.isObject())
            return false;
        const auto type = JsonString(element, "FileType");
        const auto url = JsonString(element, "SourceUrl");
        // For example, an "Image" element followed by a "CadFile" element with an http URL yields
        // one artifact, at index 0.
        if (!type || !url || !IsAcceptedType(*type))
            continue;
        if (!IsHttpUrl(*url))
            return false;
        artifacts.fileTypes.push_back(*type);
        artifacts.sourceUrls.push_back(*url);
        artifacts.localPaths.emplace_back();
    }
    return true;
}

}  // namespace tarvel
