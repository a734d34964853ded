/*
 * Checks a generated GDL 3D script line by line and returns one text per problem, formed as "line
 * N: what [line text]", with an empty list when nothing is found. The first five lines must match
 * a fixed header. After that, the loop tracks whether it is inside a GROUP, how many
 * transformations the current group pushed, and how many profile points are pending. It also
 * records every group and result name defined so far, so that later combinations and placements
 * can be checked against them. Small helpers recognise number texts, bare names, group operands
 * and combination lines.
 */
#include "GdlChecker.hpp"

#include "DbSupport.hpp"

#include <cstdlib>
#include <map>
#include <set>

namespace tarvel::testing {
namespace {

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A number as the six-digit notation writes it: -?digits[.digits][e(+|-)dd+], inf or nan.
bool IsNumberText(const std::string& v)
{
    // A leading minus is skipped, so "-inf" and "-nan" pass as well. The compare needs the rest to
    // equal the word exactly, so "infx" fails.
    std::size_t i = v.empty() || v[0] != '-' ? 0 : 1;
    if (v.compare(i, std::string::npos, "inf") == 0 || v.compare(i, std::string::npos, "nan") == 0)
        return true;
    // The lambda advances the shared index i and reports whether it consumed at least one digit.
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9')
            ++i;
        return i > start;
    };
    if (!digits())
        return false;
    if (i < v.size() && v[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < v.size() && v[i] == 'e') {
        ++i;
        if (i >= v.size() || (v[i] != '+' && v[i] != '-'))
            return false;
        ++i;
        const std::size_t start = i;
        // The exponent needs a sign and at least two digits: "-1.5e+03" passes, while "1e+5" and
        // "1e5" fail.
        if (!digits() || i - start < 2)
            return false;
    }
    return i == v.size();
}

// An unquoted GDL name: a letter or "_", then letters, digits and "_".
bool IsBareName(const std::string& name)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || !letter(name[0]))
        return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// A group operand: a quoted name or an unquoted one.
bool IsGroupOperand(const std::string& operand)
{
    // A quoted operand is only checked for a quote at each end, so any text between the quotes
    // passes.
    return (operand.size() >= 2 && operand.front() == '"' && operand.back() == '"') || IsBareName(operand);
}

// "X = OP (a, b)"
bool ParseCombination(const std::string& line, std::string& result, std::string& left, std::string& right)
{
    // The first operator found in a line that ends in ")" decides the result. If that operator has
    // no ", " between its parentheses, the line is rejected without trying the other operators.
    for (const char* op : {" = ADDGROUP (", " = SUBGROUP (", " = ISECTGROUP ("}) {
        const std::size_t at = line.find(op);
        if (at == std::string::npos || line.back() != ')')
            continue;
        result = line.substr(0, at);
        // This takes the text between the opening parenthesis of the operator and the final ")".
        const std::string operands = line.substr(at + std::string(op).size(), line.size() - at - std::string(op).size() - 1);
        // Splitting at the last ", " keeps any ", " inside the left operand. For example, "A =
        // ADDGROUP (\"g1\", B)" gives result "A", left "\"g1\"" and right "B".
        const std::size_t comma = operands.rfind(", ");
        if (comma == std::string::npos)
            return false;
        left = operands.substr(0, comma);
        right = operands.substr(comma + 2);
        return !result.empty();
    }
    return false;
}

}  // namespace

std::vector<std::string> CheckGdlScript(const std::string& script)
{
    std::vector<std::string> problems;
    const auto lines = SplitLines(script);
    // Index i may equal lines.size() for problems found at the end of the text. The bracket is
    // then empty.
    const auto problem = [&](std::size_t i, const std::string& what) {
        problems.push_back("line " + std::to_string(i + 1) + ": " + what + " [" + (i < lines.size() ? lines[i] : "") +
                           "]");
    };

    std::set<std::string> defined;
    // GDL names ignore letter case: each result name's one spelling, by its folded text.
    std::map<std::string, std::string> spellings;
    bool inGroup = false;
    long transforms = 0;  // pushed by the current solid and not yet removed
    long points = 0;      // profile points stored and not yet consumed
    std::size_t header = 0;
    // The fifth expected header line is empty.
    const char* headerLines[] = {"BODY -1", "MODEL SOLID", "PEN 1", "MATERIAL 0", ""};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find('\r') != std::string::npos)
            problem(i, "carriage return");
        // Each of the first five lines counts toward the header even when it mismatches, so one
        // wrong line does not shift the comparison of the others.
        if (header < 5) {
            if (line != headerLines[header])
                problem(i, "header line expected");
            ++header;
            continue;
        }
        std::string result, left, right;
        // A four-space indent marks a group body line. This test comes before the keyword tests.
        if (StartsWith(line, "    ")) {
            const std::string body = line.substr(4);
            if (!inGroup)
                problem(i, "body line outside a group");
            if (StartsWith(body, "XFORM ") || StartsWith(body, "ADD ") || StartsWith(body, "ROTX ") ||
                StartsWith(body, "ROTY ") || StartsWith(body, "ROTZ ") || StartsWith(body, "MULX ") ||
                StartsWith(body, "MULY ") || StartsWith(body, "MULZ ")) {
                ++transforms;
            } else if (StartsWith(body, "DEL ")) {
                // DEL n removes n pushed transformations. Three pushes followed by "DEL 3" leave
                // the count at 0, while "DEL 4" drives it below zero.
                transforms -= std::atol(body.c_str() + 4);
                if (transforms < 0)
                    problem(i, "DEL removes more than the solid pushed");
            } else if (StartsWith(body, "PUT ")) {
                ++points;
            } else if (body == "RESOL 36") {
                if (points != 0)
                    problem(i, "RESOL with points pending");
            } else if (StartsWith(body, "PRISM_ NSP/3, ") || StartsWith(body, "REVOLVE NSP/3, ")) {
                // GET(NSP) on the following line consumes every stored point, so the pending count
                // restarts at zero.
                if (i + 1 >= lines.size() || lines[i + 1] != "        GET(NSP)")
                    problem(i, "statement without GET(NSP)");
                points = 0;
            } else if (body == "    GET(NSP)") {
                // consumed above
            } else if (!(StartsWith(body, "BLOCK ") || StartsWith(body, "CONE ") || StartsWith(body, "CYLIND ") ||
                         StartsWith(body, "SPHERE ") || StartsWith(body, "REVOLVE 2, 360, 128, "))) {
                problem(i, "unknown body statement");
            }
            // every number of a statement is a plain number text
            if (!StartsWith(body, "REVOLVE NSP/3") && !StartsWith(body, "PRISM_") && body != "    GET(NSP)") {
                // The arguments after the first blank are split at ", ". For example, "BLOCK 1,
                // 2.5, -3" yields "1", "2.5" and "-3". A statement without arguments leaves rest
                // empty and the loop does not run.
                const std::size_t blank = body.find(' ');
                std::string rest = blank == std::string::npos ? "" : body.substr(blank + 1);
                std::size_t start = 0;
                while (start <= rest.size() && !rest.empty()) {
                    std::size_t comma = rest.find(", ", start);
                    const std::string value = rest.substr(start, comma == std::string::npos ? std::string::npos
                                                                                             : comma - start);
                    if (!IsNumberText(value))
                        problem(i, "not a number: " + value);
                    if (comma == std::string::npos)
                        break;
                    start = comma + 2;
                }
            }
            continue;
        }
        if (StartsWith(line, "GROUP \"")) {
            if (inGroup)
                problem(i, "GROUP inside a group");
            if (line.back() != '"' || line.size() < 9)
                problem(i, "group name not quoted");
            inGroup = true;
            transforms = 0;
            points = 0;
            // The name is stored with its quotes, so a combination or placement must quote a group
            // name to find it. Result names, in contrast, are stored bare.
            defined.insert(line.substr(6));
        } else if (line == "ENDGROUP") {
            if (!inGroup)
                problem(i, "ENDGROUP without GROUP");
            // Each group must remove every transformation it pushed before ENDGROUP.
            if (transforms != 0)
                problem(i, "transformations left on the stack: " + std::to_string(transforms));
            if (points != 0)
                problem(i, "profile points left unconsumed");
            inGroup = false;
        } else if (ParseCombination(line, result, left, right)) {
            if (inGroup)
                problem(i, "combination inside a group");
            // The result must be a bare name, while operands may be quoted groups or earlier
            // results. Each operand must be defined on an earlier line.
            if (!IsBareName(result))
                problem(i, "result name is no GDL name: " + result);
            for (const std::string* operand : {&left, &right}) {
                if (defined.count(*operand) == 0)
                    problem(i, "undefined operand " + *operand);
                if (!IsGroupOperand(*operand))
                    problem(i, "operand is no GDL name: " + *operand);
            }
            defined.insert(result);
            // Only ASCII capitals are folded. "Ab" and then "AB" both fold to "ab", so the second
            // spelling is reported against the first one recorded.
            std::string folded = result;
            for (char& c : folded)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (const auto [at, added] = spellings.emplace(folded, result); !added && at->second != result)
                problem(i, "result name " + result + " is " + at->second + " to GDL, which ignores letter case");
            // Each combination line must be followed by an empty line.
            if (i + 1 >= lines.size() || !lines[i + 1].empty())
                problem(i, "combination without its empty line");
        } else if (StartsWith(line, "PLACEGROUP ")) {
            if (inGroup)
                problem(i, "PLACEGROUP inside a group");
            // The text after "PLACEGROUP " must name a group or result defined earlier.
            if (defined.count(line.substr(11)) == 0)
                problem(i, "placing an undefined group");
            if (!IsGroupOperand(line.substr(11)))
                problem(i, "placing what is no GDL name");
        } else if (StartsWith(line, "SET MATERIAL \"")) {
            if (inGroup)
                problem(i, "material inside a group");
        } else if (StartsWith(line, "! ")) {
            // the refusal of a revolve
        } else if (!line.empty()) {
            // Empty lines after the header are accepted anywhere. Any other line that matched no
            // form above is reported.
            problem(i, "unknown line");
        }
    }
    // End-of-text problems use index lines.size(), so they are numbered one past the last line.
    if (inGroup)
        problem(lines.size(), "text ends inside a group");
    // An empty script produces no header problem, so it passes with an empty list.
    if (header < 5 && !script.empty())
        problem(lines.size(), "header incomplete");
    return problems;
}

}  // namespace tarvel::testing
