// The texts by which the ids of parts and assemblies stand in the unquoted result names.
// Kept apart from the group emission, whose many small lines are better inlined.
#include "db/gdl/ResultIds.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace tarvel {
namespace emit {
namespace {

bool IsBareNameUnit(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_';
}

}  // namespace

bool NeedsBareNameText(std::wstring_view id) { return !std::all_of(id.begin(), id.end(), IsBareNameUnit); }

std::wstring BareNameText(std::wstring_view id)
{
    std::wstring out;
    out.reserve(id.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
        const wchar_t c = id[i];
        if (IsBareNameUnit(c)) {
            out.push_back(c);
            continue;
        }
        out.push_back(L'_');
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < id.size() && id[i + 1] >= 0xDC00 && id[i + 1] <= 0xDFFF)
            ++i;
    }
    return out;
}

const std::wstring* AssignedResultId(const std::unordered_map<std::wstring, std::wstring>& resultIds,
                                     const std::wstring& id)
{
    if (resultIds.empty())
        return nullptr;
    const auto found = resultIds.find(id);
    return found != resultIds.end() ? &found->second : nullptr;
}

}  // namespace emit

namespace {

// GDL names ignore letter case: "part_top_3" and "part_Top_3" are one variable.
std::wstring Folded(std::wstring_view text)
{
    std::wstring folded(text);
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return folded;
}

// The result ids of one kind, for the ids in list order.
template <typename Entity>
std::unordered_map<std::wstring, std::wstring> ResultIds(const std::vector<std::shared_ptr<Entity>>& entities)
{
    std::unordered_map<std::wstring, std::wstring> assigned;
    // The ids that stand as they are, first come first served among those that differ
    // only in letter case; the folded texts they hold.
    std::unordered_map<std::wstring, const std::wstring*> standing;
    bool mapping = false;
    for (const auto& entity : entities) {
        if (!entity)
            continue;
        if (emit::NeedsBareNameText(entity->id)) {
            mapping = true;
            continue;
        }
        const auto [at, added] = standing.emplace(Folded(entity->id), &entity->id);
        mapping = mapping || (!added && *at->second != entity->id);
    }
    if (!mapping)
        return assigned;
    std::unordered_set<std::wstring> taken;
    for (const auto& entity : entities)
        if (entity)
            taken.insert(Folded(entity->id));
    const auto standsAsItIs = [&](const std::wstring& id) {
        if (emit::NeedsBareNameText(id))
            return false;
        const auto found = standing.find(Folded(id));
        return found != standing.end() && *found->second == id;
    };
    for (const auto& entity : entities) {
        if (!entity || standsAsItIs(entity->id) || assigned.count(entity->id) != 0)
            continue;
        const std::wstring text = emit::BareNameText(entity->id);
        std::wstring candidate = text;
        for (unsigned suffix = 2; taken.count(Folded(candidate)) != 0; ++suffix)
            candidate = text + L"_" + std::to_wstring(suffix);
        taken.insert(Folded(candidate));
        assigned.emplace(entity->id, std::move(candidate));
    }
    return assigned;
}

}  // namespace

void AssignResultIds(const TarvelDB& database, GdlWriter& writer)
{
    writer.partResultIds = ResultIds(database.parts);
    writer.assemblyResultIds = ResultIds(database.assemblies);
}

}  // namespace tarvel
