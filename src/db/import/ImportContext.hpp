// The registry of one import: the entities read so far, found by (id, kind) when a
// later element refers to them.
#pragma once

#include "db/Entities.hpp"
#include "db/TarvelDB.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

template <typename T>
class ArenaAllocator;

// Entities by id; storing under a known id replaces the entity. The ids are kept
// one after another in one buffer, so that storing one costs no allocation of its own.
template <typename T>
class IdTable {
public:
    void Reserve(std::size_t count)
    {
        entries_.reserve(count);
        slots_.Reserve(count);
    }
    void Store(const std::wstring& id, const std::shared_ptr<T>& entity)
    {
        const std::size_t hash = IdHash(id);
        const std::size_t found = slots_.Find(hash, [&](std::size_t position) { return IdAt(position) == id; });
        if (found != IdSlots::kEmpty) {
            entries_[found].entity = entity;
            return;
        }
        slots_.Insert(hash, entries_.size());
        entries_.push_back(Entry{units_.size(), id.size(), entity});
        units_.insert(units_.end(), id.begin(), id.end());
    }
    std::shared_ptr<T> Find(const std::wstring& id) const
    {
        const std::size_t found =
            slots_.Find(IdHash(id), [&](std::size_t position) { return IdAt(position) == id; });
        return found != IdSlots::kEmpty ? entries_[found].entity : std::shared_ptr<T>();
    }
    std::shared_ptr<T> Find(std::string_view asciiId) const
    {
        const std::size_t found = slots_.Find(IdHash(asciiId), [&](std::size_t position) {
            const std::wstring_view id = IdAt(position);
            if (id.size() != asciiId.size())
                return false;
            for (std::size_t i = 0; i < id.size(); ++i)
                if (id[i] != static_cast<wchar_t>(static_cast<unsigned char>(asciiId[i])))
                    return false;
            return true;
        });
        return found != IdSlots::kEmpty ? entries_[found].entity : std::shared_ptr<T>();
    }

private:
    struct Entry {
        std::size_t offset;  // of the id in units_
        std::size_t length;
        std::shared_ptr<T> entity;
    };
    std::wstring_view IdAt(std::size_t position) const
    {
        return std::wstring_view(units_.data() + entries_[position].offset, entries_[position].length);
    }

    std::vector<Entry> entries_;
    std::vector<wchar_t> units_;
    IdSlots slots_;
};

// The state of one import: entities registered under (id, kind).
class ImportContext {
public:
    ImportContext();
    ~ImportContext();
    ImportContext(const ImportContext&) = delete;
    ImportContext& operator=(const ImportContext&) = delete;

    void Register(const std::shared_ptr<Material>& entity, const std::wstring& id);
    void Register(const std::shared_ptr<LineStyle>& entity, const std::wstring& id);
    void Register(const std::shared_ptr<Sketch>& entity, const std::wstring& id);
    void Register(const std::shared_ptr<Element>& entity, const std::wstring& id);

    // Room for about that many elements, so that a large file does not rehash repeatedly.
    void ReserveElements(std::size_t count) { elements_.Reserve(count); }

    // A new entity of the import, placed in the import's arena (defined with the arena,
    // db/import/EntityArena.hpp, which the readers include).
    template <typename T>
    std::shared_ptr<T> New();

    std::shared_ptr<Material> FindMaterial(const std::wstring& id) const;
    std::shared_ptr<LineStyle> FindLineStyle(const std::wstring& id) const;
    std::shared_ptr<Sketch> FindSketch(const std::wstring& id) const;
    std::shared_ptr<Element> FindElement(const std::wstring& id) const;
    // The same for an id given as ASCII text, without a wide copy.
    std::shared_ptr<Material> FindMaterialAscii(std::string_view id) const { return materials_.Find(id); }
    std::shared_ptr<LineStyle> FindLineStyleAscii(std::string_view id) const { return lineStyles_.Find(id); }
    std::shared_ptr<Sketch> FindSketchAscii(std::string_view id) const { return sketches_.Find(id); }
    std::shared_ptr<Element> FindElementAscii(std::string_view id) const { return elements_.Find(id); }

private:
    // One table per kind: the kind is the table, the id the key.
    IdTable<Material> materials_;
    IdTable<LineStyle> lineStyles_;
    IdTable<Sketch> sketches_;
    IdTable<Element> elements_;
    std::unique_ptr<ArenaAllocator<std::byte>> arena_;
};

}  // namespace tarvel
