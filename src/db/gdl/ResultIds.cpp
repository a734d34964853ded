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

// GDL names ignore letter case: "part_top_3" and "part_Top_3" are one variable. Ids are
// compared and hashed with A-Z taken as a-z, without copies.
wchar_t Folded(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

struct FoldedHash {
    std::size_t operator()(std::wstring_view text) const noexcept
    {
        std::size_t hash = 1469598103934665603ull;
        for (const wchar_t c : text)
            hash = (hash ^ static_cast<std::size_t>(Folded(c))) * 1099511628211ull;
        return hash;
    }
};

struct FoldedEqual {
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept
    {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return Folded(x) == Folded(y); });
    }
};

// The result ids of one kind, for the ids in list order.
template <typename Entity>
std::unordered_map<std::wstring, std::wstring> ResultIds(const std::vector<std::shared_ptr<Entity>>& entities)
{
    std::unordered_map<std::wstring, std::wstring> assigned;
    // Only an id with a character outside a GDL name, or two ids of which one has a
    // capital letter, can need a text of their own.
    bool mapped = false, capital = false;
    for (const auto& entity : entities) {
        if (!entity)
            continue;
        for (const wchar_t c : entity->id) {
            mapped = mapped || !emit::IsBareNameUnit(c);
            capital = capital || (c >= L'A' && c <= L'Z');
        }
    }
    if (!mapped && !capital)
        return assigned;
    // The ids that stand as they are: of those that differ only in letter case, the first.
    std::unordered_map<std::wstring_view, const std::wstring*, FoldedHash, FoldedEqual> standing;
    standing.reserve(entities.size());
    for (const auto& entity : entities) {
        if (!entity || emit::NeedsBareNameText(entity->id))
            continue;
        const auto [at, added] = standing.emplace(entity->id, &entity->id);
        mapped = mapped || (!added && *at->second != entity->id);
    }
    if (!mapped)
        return assigned;
    std::unordered_set<std::wstring, FoldedHash, FoldedEqual> given;  // the texts given so far
    const auto taken = [&](const std::wstring& text) { return standing.count(text) != 0 || given.count(text) != 0; };
    for (const auto& entity : entities) {
        if (!entity || assigned.count(entity->id) != 0)
            continue;
        if (!emit::NeedsBareNameText(entity->id) && *standing.find(entity->id)->second == entity->id)
            continue;
        const std::wstring text = emit::BareNameText(entity->id);
        std::wstring candidate = text;
        for (unsigned suffix = 2; taken(candidate); ++suffix)
            candidate = text + L"_" + std::to_wstring(suffix);
        given.insert(candidate);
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
