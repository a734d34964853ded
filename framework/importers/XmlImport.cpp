/*
 * Supports reading typed values from XML nodes. Callbacks for empty values and for numbers that
 * are not plain are held per thread, and a scoped object sets them and puts back the earlier ones.
 * Queries of the form "@name" are answered by a direct attribute lookup. Other queries are
 * compiled once into a cache shared by all threads and guarded by a mutex. Text becomes numbers
 * with a flag for plain input, or wide strings, and failures are thrown as PugiXmlImportException.
 */
#include "ostrel/importers/XmlImport.hpp"

#include <utf8.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace ostrel::importers {
namespace {

thread_local EmptyValueReport currentReport = nullptr;
thread_local NotPlainNumberReport currentNotPlainReport = nullptr;

// A query is plain when it is "@" followed by letters, digits and "_", with "-" and "." allowed
// after the first character, which must not be a digit. For example "@x-1" is plain, while "@1x",
// "@" and "@a/b" are not.
bool IsPlainAttributeQuery(const char* query)
{
    if (query[0] != '@' || query[1] == '\0')
        return false;
    for (const char* p = query + 1; *p != '\0'; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        (p != query + 1 && (c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return !(query[1] >= '0' && query[1] <= '9');
}

// One cache for every thread, kept until the library goes: a thread-local cache would
// have to be destroyed with its thread, which keeps the library loaded. A compiled
// query is only read while it is evaluated, so threads may share it.
const pugi::xpath_query& Compiled(const char* query)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, std::unique_ptr<pugi::xpath_query>> cache;
    const std::lock_guard lock(mutex);
    // operator[] inserts an empty slot for a query seen for the first time, so each query is
    // compiled only once. The returned reference stays valid because the map never moves the
    // objects its unique_ptrs own.
    auto& slot = cache[query];
    if (!slot)
        slot = std::make_unique<pugi::xpath_query>(query);
    return *slot;
}

}  // namespace

void ReportEmptyValue(const char* nodeName, const char* query)
{
    if (currentReport != nullptr)
        currentReport(nodeName, query);
}

void ReportNotPlainNumber(const char* nodeName, const char* query)
{
    if (currentNotPlainReport != nullptr)
        currentNotPlainReport(nodeName, query);
}

// The callbacks in force are saved so that nested scopes restore them in reverse order. Because
// they are thread_local, other threads are not affected.
ScopedEmptyValueReport::ScopedEmptyValueReport(EmptyValueReport report, NotPlainNumberReport notPlainNumber)
    : previous_(currentReport), previousNotPlain_(currentNotPlainReport)
{
    currentReport = report;
    currentNotPlainReport = notPlainNumber;
}

ScopedEmptyValueReport::~ScopedEmptyValueReport()
{
    currentReport = previous_;
    currentNotPlainReport = previousNotPlain_;
}

namespace {

// White space as the stream's extraction skips it.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

template <typename T>
T ReadNumber(const char* text, bool& plain)
{
    const ClassicNumber<T> number = ReadClassicNumber<T>(text);
    // A value of only white space counts as plain, so it is treated as an empty value rather than
    // a malformed one.
    plain = true;
    if (*number.begin == '\0')
        return number.value;  // white space only: an empty value
    if (number.failed) {
        plain = false;
        return number.value;
    }
    if constexpr (std::is_unsigned_v<T>) {
        // For unsigned types, "-0" stays plain, but "-5" is flagged because it is read as a
        // wrapped value.
        if (*number.begin == '-' && number.value != 0) {
            plain = false;  // read as its wrapped value
            return number.value;
        }
    }
    // Anything other than white space after the number makes the value not plain. For example "12
    // " is plain, while "12x" is not.
    for (const char* p = number.end; *p != '\0'; ++p)
        if (!IsBlank(*p)) {
            plain = false;
            break;
        }
    return number.value;
}

template int ReadNumber<int>(const char*, bool&);
template unsigned short ReadNumber<unsigned short>(const char*, bool&);
template double ReadNumber<double>(const char*, bool&);

pugi::xpath_node Select(const pugi::xml_node& element, const char* query)
{
    // A plain attribute query skips XPath entirely. A missing attribute gives an empty xpath_node,
    // just as a failed query would.
    if (IsPlainAttributeQuery(query)) {
        const pugi::xml_attribute attribute = element.attribute(query + 1);
        return attribute ? pugi::xpath_node(attribute, element) : pugi::xpath_node();
    }
    return Compiled(query).evaluate_node(element);
}

const char* ResultText(const pugi::xpath_node& result)
{
    // Only an attribute value or an element's text is accepted. An empty result or any other kind
    // of node throws.
    if (result.attribute())
        return result.attribute().value();
    if (result.node() && result.node().type() == pugi::node_element)
        return result.node().text().get();
    throw PugiXmlImportException("Empty node! Maybe empty query result?");
}

std::wstring WideValue(const char* text, const char* nodeName, const char* query)
{
    try {
        return Utf8ToWString(text);
    } catch (const utf8::exception&) {
        throw PugiXmlImportException(std::string("no UTF-8 text in ") + query + ", node=" + nodeName);
    }
}

std::wstring WideValue(const char* text, const pugi::xpath_node& result)
{
    // The error message names the source as "@name" with its parent element, or as "text()" with
    // the element's own name.
    if (result.attribute())
        return WideValue(text, result.parent().name(), ("@" + std::string(result.attribute().name())).c_str());
    return WideValue(text, result.node().name(), "text()");
}

void ThrowNoResult(const std::string& query, const char* label)
{
    throw PugiXmlImportException("No  result for query: " + query + "(looking for " + label + ")");
}

void ThrowEmptyNode() { throw PugiXmlImportException("Empty node! Maybe empty query result?"); }

template <>
glm::dvec3 ImportFromNode<glm::dvec3>(const pugi::xml_node& element)
{
    // Each coordinate is looked up on its own attribute of the same element.
    const auto x = Query<glm::dvec3>(element, "@x");
    const auto y = Query<glm::dvec3>(element, "@y");
    const auto z = Query<glm::dvec3>(element, "@z");
    return {ReadValue<double>(x), ReadValue<double>(y), ReadValue<double>(z)};
}

template <>
glm::dvec2 ImportFromNode<glm::dvec2>(const pugi::xml_node& element)
{
    const auto x = Query<glm::dvec2>(element, "@x");
    const auto y = Query<glm::dvec2>(element, "@y");
    return {ReadValue<double>(x), ReadValue<double>(y)};
}

}  // namespace ostrel::importers
