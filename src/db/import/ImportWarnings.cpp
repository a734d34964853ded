#include "db/import/ImportWarnings.hpp"

#include "ostrel/Text.hpp"
#include "ostrel/interop/HostApi.hpp"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace tarvel {

namespace {

// "cad data xml import warning: " and the parts of the text, as the Session Report
// takes it. ASCII text, the usual case, is handed over as the same units directly;
// text beyond it (an id the warning names) is the file's UTF-8, which the host's
// default character code, a code page, would show as other characters.
GS::UniString WarningText(std::initializer_list<std::string_view> parts)
{
    static constexpr std::string_view prefix = "cad data xml import warning: ";
    static const std::u16string widePrefix(prefix.begin(), prefix.end());
    std::size_t size = prefix.size();
    for (const auto part : parts)
        size += part.size();
    std::u16string units(size, u'\0');
    std::char_traits<char16_t>::copy(units.data(), widePrefix.data(), widePrefix.size());
    char16_t* out = units.data() + widePrefix.size();
    unsigned char high = 0;  // the high bits of every byte: non-zero for text beyond ASCII
    for (const auto part : parts) {
        // A zero byte ends the text, as it ends a C string.
        const void* zero = std::memchr(part.data(), 0, part.size());
        const std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - part.data())
                                                   : part.size();
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(part[i]);
            high |= c;
            out[i] = c;
        }
        out += length;
        if (zero != nullptr)
            break;
    }
    units.resize(static_cast<std::size_t>(out - units.data()));
    if ((high & 0x80) == 0)
        return GS::UniString(std::move(units));
    std::string line;
    line.reserve(size);
    line += prefix;
    for (const auto part : parts)
        line += part;
    return GS::UniString(line.c_str(), GS::CC_UTF8);
}

}  // namespace

namespace import {

// The texts of the last warnings of one kind about a value ("empty ", "not a plain
// number in "). A file that misses values, or writes its numbers in its own way, does so
// for the same few (an attribute of one kind of element) thousands of times, so most
// lines are handed over as they were built before. A slot is picked by the query's
// address and holds only when both texts are equal, so a reused address cannot give a
// stale line.
class ValueWarningTexts {
public:
    explicit ValueWarningTexts(const char* what) : what_(what) {}

    const GS::UniString& Text(const char* nodeName, const char* query)
    {
        Slot& slot = slots_[(reinterpret_cast<std::uintptr_t>(query) >> 3) % kSlots];
        if (!slot.filled || std::strcmp(slot.query.c_str(), query) != 0 ||
            std::strcmp(slot.nodeName.c_str(), nodeName) != 0) {
            slot.query = query;
            slot.nodeName = nodeName;
            slot.text = WarningText({what_, query, ", node=", nodeName});
            slot.filled = true;
        }
        return slot.text;
    }

private:
    static constexpr std::size_t kSlots = 64;
    const char* what_;
    struct Slot {
        bool filled = false;
        std::string query;
        std::string nodeName;
        GS::UniString text;
    };
    Slot slots_[kSlots];
};

// What the import running on this thread keeps of its warnings.
struct ImportWarnings {
    ValueWarningTexts emptyValueTexts{"empty "};
    ValueWarningTexts notPlainTexts{"not a plain number in "};
    std::size_t losses = 0;  // warnings of what the file asks that is not taken as written
};

}  // namespace import

namespace {

// The warnings of the import running on this thread (imports may run on several
// threads at once). Only a plain pointer is thread-local: a thread-local object with a
// destructor would keep the add-on's library loaded for as long as the thread lives.
thread_local import::ImportWarnings* currentWarnings = nullptr;

}  // namespace

void ReportImportWarning(const std::string& text)
{
    // The file's texts in it (ids, names) keep to its one line.
    HostApi_Report(WarningText({ostrel::OneLineText(text)}), false);
    if (currentWarnings != nullptr)
        ++currentWarnings->losses;
}

void ReportEmptyValue(const char* nodeName, const char* query)
{
    nodeName = nodeName != nullptr ? nodeName : "";
    query = query != nullptr ? query : "";
    if (currentWarnings != nullptr)
        HostApi_Report(currentWarnings->emptyValueTexts.Text(nodeName, query), false);
    else
        HostApi_Report(WarningText({"empty ", query, ", node=", nodeName}), false);
}

void ReportNotPlainNumber(const char* nodeName, const char* query)
{
    nodeName = nodeName != nullptr ? nodeName : "";
    query = query != nullptr ? query : "";
    if (currentWarnings == nullptr) {
        HostApi_Report(WarningText({"not a plain number in ", query, ", node=", nodeName}), false);
        return;
    }
    HostApi_Report(currentWarnings->notPlainTexts.Text(nodeName, query), false);
    ++currentWarnings->losses;
}

namespace import {

ImportWarningsScope::ImportWarningsScope()
    : report_(&ReportEmptyValue, &ReportNotPlainNumber), warnings_(std::make_unique<ImportWarnings>()),
      previous_(currentWarnings)
{
    currentWarnings = warnings_.get();
}

ImportWarningsScope::~ImportWarningsScope() { currentWarnings = previous_; }

std::size_t ImportWarningsScope::Losses() const { return warnings_->losses; }

}  // namespace import

}  // namespace tarvel
