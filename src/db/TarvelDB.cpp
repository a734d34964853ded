/*
 * Hashes ids and keeps, per entity list, an open-addressing index from id hash to list position,
 * so that each Add method lists only the first entity of an id. Every Add goes through
 * AddFirstOfId, which looks up the hash, compares ids in the list, then records the new position
 * and appends. The table size is a power of two, starting at 16 and doubling, and stays at most
 * half full, so linear probing always reaches an empty slot.
 */
#include "db/TarvelDB.hpp"

#include <cstdint>

namespace tarvel {
namespace {

// FNV-1a over the units, then mixed so that the low bits, which pick the slot,
// depend on every unit.
template <typename Units, typename Unit>
std::size_t HashUnits(const Units& units, Unit toUnit)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto c : units) {
        hash ^= toUnit(c);
        hash *= 1099511628211ull;
    }
    // The shift-xor and multiply spread the high bits into the low ones, which the power-of-two
    // mask keeps as the slot.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash);
}

}  // namespace

std::size_t IdHash(const std::wstring& id)
{
    // Each unit hashes as its value, so an ASCII id gives the same hash here and through the
    // narrow overload, e.g. 'a' as 0x61 in both.
    return HashUnits(id, [](wchar_t unit) { return static_cast<std::uint32_t>(unit); });
}

std::size_t IdHash(std::string_view asciiId)
{
    return HashUnits(asciiId, [](char unit) { return static_cast<std::uint32_t>(static_cast<unsigned char>(unit)); });
}

double UnitDivisorOf(const std::wstring& unit)
{
    if (unit == L"mm")
        return 1000;
    if (unit == L"cm")
        return 100;
    if (unit == L"dm")
        return 10;
    if (unit == L"m")
        return 1;
    return 0;
}

void IdSlots::Reserve(std::size_t count)
{
    // Reserve(20) gives 16, then 32, then 64, the first power of two at least twice the count; the
    // table never shrinks.
    std::size_t size = 16;
    while (size < count * 2)
        size *= 2;
    if (size > slots_.size())
        Grow(size);
}

void IdSlots::Grow(std::size_t slotCount)
{
    // The slot depends on the mask, so every entry is placed again from its stored hash.
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slotCount, Slot{});
    const std::size_t mask = slotCount - 1;
    for (const Slot& slot : old) {
        if (slot.position == kEmpty)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].position != kEmpty)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void IdSlots::Insert(std::size_t hash, std::size_t position)
{
    // With 16 slots the ninth insert gives (8+1)*2 = 18 > 16 and doubles to 32; the first insert
    // makes 16.
    if ((used_ + 1) * 2 > slots_.size())
        Grow(slots_.empty() ? 16 : slots_.size() * 2);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].position != kEmpty)
        i = (i + 1) & mask;
    slots_[i] = Slot{hash, position};
    ++used_;
}

namespace {

template <typename T>
void AddFirstOfId(std::vector<std::shared_ptr<T>>& list, IdSlots& index, const std::shared_ptr<T>& entity)
{
    if (!entity)
        return;
    const std::size_t hash = IdHash(entity->id);
    const std::size_t found = index.Find(hash, [&](std::size_t position) {
        // The stored position is checked against the public list, and for null, before ids are
        // compared, since equal hashes do not mean equal ids.
        return position < list.size() && list[position] && list[position]->id == entity->id;
    });
    if (found != IdSlots::kEmpty)
        return;
    // The position is taken before push_back, so it is the new entity's index.
    index.Insert(hash, list.size());
    list.push_back(entity);
}

}  // namespace

void TarvelDB::AddConfigParam(const std::shared_ptr<ConfigParam>& entity)
{
    AddFirstOfId(configParams, listed_.configParams, entity);
}
void TarvelDB::AddMaterial(const std::shared_ptr<Material>& entity)
{
    AddFirstOfId(materials, listed_.materials, entity);
}
void TarvelDB::AddLineStyle(const std::shared_ptr<LineStyle>& entity)
{
    AddFirstOfId(lineStyles, listed_.lineStyles, entity);
}
void TarvelDB::AddSketch(const std::shared_ptr<Sketch>& entity) { AddFirstOfId(sketches, listed_.sketches, entity); }
void TarvelDB::AddPart(const std::shared_ptr<Part>& entity)
{
    // A part without solids is neither listed nor indexed, so a later part of the same id that has
    // solids can still be listed.
    if (entity && !entity->solids.empty())
        AddFirstOfId(parts, listed_.parts, entity);
}
void TarvelDB::AddAssembly(const std::shared_ptr<Assembly>& entity)
{
    AddFirstOfId(assemblies, listed_.assemblies, entity);
}

}  // namespace tarvel
