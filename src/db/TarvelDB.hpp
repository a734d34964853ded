// The product database of one CAD-data file, with the index of its lists by id.
#pragma once

#include "db/Entities.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <cstddef>
#include <utility>
#include <vector>

namespace tarvel {

// The hash of an id over its UTF-16 units; an ASCII text hashes as its wide form.
std::size_t IdHash(const std::wstring& id);
std::size_t IdHash(std::string_view asciiId);

// An open-addressing table of (hash, position) pairs: several positions may share
// a hash; the caller compares the ids. Kept flat, so that a file with many
// elements costs no allocation per entry.
class IdSlots {
public:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

    void Reserve(std::size_t count);
    // Calls same(position) for each position stored under the hash until it answers true.
    template <typename Same>
    std::size_t Find(std::size_t hash, Same&& same) const
    {
        if (slots_.empty())
            return kEmpty;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position == kEmpty)
                return kEmpty;
            if (slot.hash == hash && same(slot.position))
                return slot.position;
        }
    }
    void Insert(std::size_t hash, std::size_t position);

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = kEmpty;
    };
    void Grow(std::size_t slotCount);

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// The divisor that takes lengths in a unit to metres: 1000, 100, 10 and 1 for exactly
// "mm", "cm", "dm" and "m"; 0 for any other text, which leaves lengths as they stand.
double UnitDivisorOf(const std::wstring& unit);

class TarvelDB {
public:
    TarvelDB() = default;
    virtual ~TarvelDB() = default;
    TarvelDB(TarvelDB&&) = default;
    TarvelDB& operator=(TarvelDB&&) = default;
    TarvelDB(const TarvelDB&) = default;
    TarvelDB& operator=(const TarvelDB&) = default;

    // Loads one CAD-data file. Throws ostrel::FileNotFoundException when it does not
    // open and ostrel::OstrelException without a "geom" document element (or without
    // the memory to read the file), and nothing else. Every other failure (a file that is not well-formed XML, a reader's error,
    // a value that is no UTF-8, memory) is reported to the Session Report with the
    // database alert and leaves `valid` false; only a valid database was read whole.
    static TarvelDB LoadFromFile(const std::string& utf8Path);

    // Each list keeps the first entity of an id; a later one with an equal id is not listed.
    void AddConfigParam(const std::shared_ptr<ConfigParam>& entity);
    void AddMaterial(const std::shared_ptr<Material>& entity);
    void AddLineStyle(const std::shared_ptr<LineStyle>& entity);
    void AddSketch(const std::shared_ptr<Sketch>& entity);
    // Only parts with at least one solid are listed.
    void AddPart(const std::shared_ptr<Part>& entity);
    void AddAssembly(const std::shared_ptr<Assembly>& entity);
    void SetAuthor(std::wstring text) { author = std::move(text); }
    void SetUnit(std::wstring text) { unit = std::move(text); }

    std::vector<std::shared_ptr<ConfigParam>> configParams;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<std::shared_ptr<LineStyle>> lineStyles;
    std::vector<std::shared_ptr<Sketch>> sketches;
    std::vector<std::shared_ptr<Part>> parts;
    std::vector<std::shared_ptr<Assembly>> assemblies;
    std::wstring author;
    std::wstring unit;
    // The import's warnings of what the file asks that the database does not hold as
    // written (a reference that names nothing, a number that is not plain, what the
    // import does not know); missing optional values are not among them.
    std::size_t lossWarnings = 0;
    bool valid = false;

private:
    // The positions of each list by the hash of their ids, so that a large file is
    // not searched linearly; the ids themselves are compared in the list.
    struct Listed {
        IdSlots configParams, materials, lineStyles, sketches, parts, assemblies;
    };
    Listed listed_;
};

}  // namespace tarvel
