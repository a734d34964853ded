/*
 * Implements the registry's constructor and its per-kind Register and Find methods, each of which
 * forwards to the IdTable of its kind. Registration goes through Store, which drops a null entity
 * or an empty id and otherwise stores the entity, replacing any entity already under that id. A
 * Find for an unknown id returns an empty pointer.
 */
#include "db/import/ImportContext.hpp"

#include "db/import/EntityArena.hpp"

namespace tarvel {
namespace {

template <typename T>
void Store(IdTable<T>& table, const std::shared_ptr<T>& entity, const std::wstring& id)
{
    if (!entity || id.empty())
        return;
    table.Store(id, entity);
}

}  // namespace

// The context owns one arena through an allocator. std::allocate_shared keeps a copy of the
// allocator with each entity, so the arena lives on while any entity made by New does.
ImportContext::ImportContext() : arena_(std::make_unique<ArenaAllocator<std::byte>>(std::make_shared<EntityArena>()))
{
}

ImportContext::~ImportContext() = default;

void ImportContext::Register(const std::shared_ptr<Material>& entity, const std::wstring& id)
{
    Store(materials_, entity, id);
}
void ImportContext::Register(const std::shared_ptr<LineStyle>& entity, const std::wstring& id)
{
    Store(lineStyles_, entity, id);
}
void ImportContext::Register(const std::shared_ptr<Sketch>& entity, const std::wstring& id)
{
    Store(sketches_, entity, id);
}
void ImportContext::Register(const std::shared_ptr<Element>& entity, const std::wstring& id)
{
    Store(elements_, entity, id);
}

std::shared_ptr<Material> ImportContext::FindMaterial(const std::wstring& id) const { return materials_.Find(id); }
std::shared_ptr<LineStyle> ImportContext::FindLineStyle(const std::wstring& id) const
{
    return lineStyles_.Find(id);
}
std::shared_ptr<Sketch> ImportContext::FindSketch(const std::wstring& id) const { return sketches_.Find(id); }
std::shared_ptr<Element> ImportContext::FindElement(const std::wstring& id) const { return elements_.Find(id); }

}  // namespace tarvel
