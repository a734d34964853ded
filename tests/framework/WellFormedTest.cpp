// The strict reading of XML: each grammar item that is not well-formed is refused at
// the byte where it goes wrong, and beside it a look-alike that is well-formed reads.
#include "ostrel/importers/EncodingDeclaration.hpp"
#include "ostrel/importers/WellFormed.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <string>

namespace {

namespace imp = ostrel::importers;
using Kind = imp::XmlFault::Kind;

// A small document: what stands before the root, and inside it.
std::string Doc(const std::string& prolog, const std::string& body = "<a x=\"1\"/>")
{
    // Builds a document with root "geom": the prolog before the root, the body inside it. For
    // example, Doc("<!DOCTYPE geom>") gives "<!DOCTYPE geom><geom><a x=\"1\"/></geom>". This is
    // why every look-alike is expected to report root "geom".
    return prolog + "<geom>" + body + "</geom>";
}

// Each call parses into its own fresh document and keeps only the returned fault, so no check sees
// what an earlier one parsed.
imp::XmlFault Check(const std::string& bytes)
{
    pugi::xml_document document;
    return imp::LoadWellFormed(document, bytes);
}

// One row of a refusal table. The expected offset is written as a text to find plus a byte count,
// not as a number, so a row stays right if its bytes are edited before the fault.
struct Refused {
    const char* what;
    std::string bytes;
    std::string fault;   // what is wrong
    std::string at;      // the text that begins where it is wrong (its first occurrence)
    // For example, in "a subset that never closes" the bytes hold "[>", `at` is "[>" and `skip` is
    // 1, so the expected offset is the ">" just after "[".
    std::size_t skip;    // bytes after the start of `at`
    std::string alike;   // a well-formed look-alike
};

// For each row, the refused bytes must give kNotWellFormed with the exact message and the computed
// offset. The look-alike must then read with no fault and name its root. ASSERT_NE returns from
// this function, so a row whose `at` is not in its bytes ends the whole table there.
void ExpectTable(const std::vector<Refused>& cases)
{
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.bytes);
        const imp::XmlFault fault = Check(c.bytes);
        EXPECT_EQ(fault.kind, Kind::kNotWellFormed);
        EXPECT_EQ(fault.what, c.fault);
        // The first occurrence is taken, so `at` must be text whose first appearance is the faulty
        // spot. In "a \"]\" lost", "\">>" first stands after the entity's value, and skip 2 lands
        // on the second ">".
        const std::size_t at = c.bytes.find(c.at);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(fault.offset, at + c.skip);
        SCOPED_TRACE("look-alike: " + c.alike);
        const imp::XmlFault alike = Check(c.alike);
        // The look-alike's own message and offset are printed, so a wrongly refused look-alike
        // shows why.
        EXPECT_EQ(alike.kind, Kind::kNone) << alike.what << " at " << alike.offset;
        EXPECT_EQ(alike.root, "geom");
    }
}

TEST(WellFormedTest, TheDocumentTypeByItsGrammar)
{
    // Wraps subset text in a document type for "geom" whose internal subset is closed by "]>".
    const auto dtd = [](const std::string& subset) { return Doc("<!DOCTYPE geom [" + subset + "]>"); };
    // Several look-alikes differ from their refused row by the one point under test. Commenting
    // the markup out, quoting it in CDATA, or spelling it as a character reference shows it is
    // refused only where it stands. The "#PCDATA not first" look-alike also shows that blanks
    // around "#PCDATA" and "|" are allowed.
    ExpectTable({
        {"a subset that never closes", Doc("<!DOCTYPE geom [>"), "an internal subset that is not closed by \"]\"",
         "[>", 1, Doc("<!DOCTYPE geom []>")},
        {"a \"]\" lost", Doc("<!DOCTYPE geom [<!ENTITY e \"x\">>"), "an internal subset that is not closed by \"]\"",
         "\">>", 2, dtd("<!ENTITY e \"x\">")},
        {"a quote in an ignored section", dtd("<![IGNORE[ \" ]]>"),
         "a conditional section, which an internal subset cannot hold", "<![", 0, dtd("<!-- <![IGNORE[ \" ]]> -->")},
        {"an included section", dtd("<![INCLUDE[<!ELEMENT a ANY>]]>"),
         "a conditional section, which an internal subset cannot hold", "<![", 0, dtd("<!ELEMENT a ANY>")},
        {"text in the subset", dtd("geom"), "markup an internal subset cannot hold", "[geom", 1, dtd(" ")},
        {"a name beginning with a digit", Doc("<!DOCTYPE 1geom>"), "a name that begins with \"1\"", "1geom", 0,
         Doc("<!DOCTYPE geom1>")},
        {"no blank before the name", Doc("<!DOCTYPEgeom>"), "no blank before the name in the document type declaration",
         "geom>", 0, Doc("<!DOCTYPE\ngeom>")},
        {"a public id without its system id", Doc("<!DOCTYPE geom PUBLIC \"-//x\">"),
         "a literal without quotes in the document type declaration", ">", 0,
         Doc("<!DOCTYPE geom PUBLIC \"-//x\" \"geom.dtd\">")},
        {"a character no public id holds", Doc("<!DOCTYPE geom PUBLIC \"{x}\" \"g.dtd\">"),
         "a character a public id cannot hold", "{", 0, Doc("<!DOCTYPE geom PUBLIC \"'x'\" 'g.dtd'>")},
        {"SYSTEM without its literal", Doc("<!DOCTYPE geom SYSTEM>"), "no blank after SYSTEM in the document type declaration",
         "M>", 1, Doc("<!DOCTYPE geom SYSTEM \"geom.dtd\"[]>")},
        {"a second document type", Doc("<!DOCTYPE geom><!DOCTYPE geom>"), "a second document type declaration",
         "><!", 1, Doc("<!DOCTYPE geom><!-- <!DOCTYPE geom> -->")},
        {"a document type after the root", Doc("") + "<!DOCTYPE geom>", "a document type declaration after the root element",
         "<!D", 0, Doc("<!DOCTYPE geom>")},
        {"a document type inside the root", Doc("", "<!DOCTYPE geom>"),
         "a document type declaration inside the root element", "<!D", 0, Doc("", "<![CDATA[<!DOCTYPE geom>]]>")},
        {"a choice and a sequence mixed", dtd("<!ELEMENT a (b|c,d)>"), "a content model that joins by both \"|\" and \",\"",
         ",d", 0, dtd("<!ELEMENT a (b|(c,d))*>")},
        {"mixed content with names not closed by \")*\"", dtd("<!ELEMENT a (#PCDATA|b)>"),
         "mixed content with names not closed by \")*\"", ")>", 0, dtd("<!ELEMENT a (#PCDATA|b)*><!ELEMENT b (#PCDATA)>")},
        {"#PCDATA not first", dtd("<!ELEMENT a (b|#PCDATA)*>"), "a name that begins with \"#\"", "#", 0,
         dtd("<!ELEMENT a ( #PCDATA | b )*>")},
        {"a content model of a keyword unknown", dtd("<!ELEMENT a EMPT>"), "a malformed element declaration", "EMPT", 0,
         dtd("<!ELEMENT a EMPTY><!ELEMENT b ANY><!ELEMENT c (d,e?,(f|g)+)*>")},
        {"a quantifier after a blank", dtd("<!ELEMENT a (b) *>"), "a malformed element declaration", "*", 0,
         dtd("<!ELEMENT a (b)*>")},
        {"a parameter entity reference in an entity value", dtd("<!ENTITY e \"%p;\">"),
         "a reference to an entity other than the five predefined ones (%p;)", "%", 0, dtd("<!ENTITY e \"&#37;p;\">")},
        {"a parameter entity reference between declarations", dtd("<!ENTITY % p \"\"> %p;"),
         "a reference to an entity other than the five predefined ones (%p;)", "%p;", 0, dtd("<!ENTITY % p \"\">")},
        {"an \"&\" in an entity value", dtd("<!ENTITY e \"R&D\">"), "a \"&\" that begins no reference", "&", 0,
         dtd("<!ENTITY e \"R&amp;D &other; &#x26;\">")},
        {"a character reference to U+0000 in an entity value", dtd("<!ENTITY e \"&#0;\">"),
         "a character reference to a character XML cannot carry (&#0;)", "&", 0, dtd("<!ENTITY e \"&#9;\">")},
        {"no blank before an entity's value", dtd("<!ENTITY e\"x\">"),
         "no blank after the entity's name in an entity declaration", "\"x", 0, dtd("<!ENTITY e 'x'>")},
        {"NDATA of a parameter entity", dtd("<!ENTITY % p SYSTEM \"p\" NDATA gif>"), "a malformed entity declaration",
         "NDATA", 0, dtd("<!ENTITY e SYSTEM \"e.gif\" NDATA gif><!NOTATION gif PUBLIC \"-//gif\">")},
        {"a notation without an id", dtd("<!NOTATION gif>"), "no blank after the notation's name in a notation declaration",
         ">]", 0, dtd("<!NOTATION gif SYSTEM \"gif\">")},
        {"a name beyond the fifth edition's", dtd("<!ENTITY e\xC3\x97 \"x\">"), "a character names cannot hold (U+00D7)",
         "\xC3\x97", 0, dtd("<!ENTITY e\xC3\xA9 \"x\">")},
    });
}

TEST(WellFormedTest, NamesTagsAndTextByTheirGrammar)
{
    // Faults in names point at the first byte of the character that is refused, whose code point
    // the message names. So for the U+F0000 row `at` is its lead byte alone.
    ExpectTable({
        {"a name holding U+00D7", Doc("", "<shininess\xC3\x97 value=\"20\"/>"), "a character names cannot hold (U+00D7)",
         "\xC3\x97", 0, Doc("", "<shininess\xC3\xA9 value=\"20\"/>")},
        {"a name beginning with U+00D7", Doc("", "<\xC3\x97 value=\"20\"/>"),
         "a character names cannot begin with (U+00D7)", "\xC3\x97", 0, Doc("", "<\xC3\xA9 value=\"20\"/>")},
        {"an attribute's name beginning with U+00B7", Doc("", "<a \xC2\xB7x=\"1\"/>"),
         "a character names cannot begin with (U+00B7)", "\xC2\xB7", 0, Doc("", "<a x\xC2\xB7\xCC\x80-.9=\"1\"/>")},
        {"a name beyond U+EFFFF", Doc("", "<a\xF3\xB0\x80\x80/>"), "a character names cannot hold (U+F0000)", "\xF3", 0,
         Doc("", "<a\xF0\x90\x80\x80/>")},
        {"an end tag's name holding U+037E", Doc("", "<a></a\xCD\xBE>"), "a character names cannot hold (U+037E)",
         "\xCD\xBE", 0, Doc("", "<a\xCD\xBF></a\xCD\xBF>")},
        {"a name beginning with \"-\"", Doc("", "<-a/>"), "a name that begins with \"-\"", "-a", 0, Doc("", "<_-a/>")},
        {"a processing instruction's target", Doc("", "<?pi\xC3\x97 x?>"), "a character names cannot hold (U+00D7)",
         "\xC3\x97", 0, Doc("", "<?pi\xC3\xA9 x?>")},
        {"no blank between attributes", Doc("", "<a b=\"1\"c=\"2\"/>"), "no blank between attributes", "c=", 0,
         Doc("", "<a b=\"1\"\tc = '2' />")},
        {"a value without quotes", Doc("", "<a b=1/>"), "an attribute value without quotes", "1/", 0,
         Doc("", "<a b='1'/>")},
        {"an attribute without a value", Doc("", "<a b/>"), "an attribute without \"=\" after its name", "/>", 0,
         Doc("", "<a b=\"\"/>")},
        {"a blank inside \"/>\"", Doc("", "<a/ >"), "a malformed start tag", "/ >", 0, Doc("", "<a />")},
        {"an end tag of another element", Doc("", "<a></b>"), "an end tag that does not match its start tag (a)", "</b",
         0, Doc("", "<a></a >")},
        {"an end tag holding more", Doc("", "<a></a b>"), "a malformed end tag", "b>", 0, Doc("", "<a></a\n>")},
        {"\"<\" in a value", Doc("", "<a b=\"<\"/>"), "a \"<\" in an attribute value", "<\"", 0,
         Doc("", "<a b=\"&lt;\"/>")},
        {"\"<\" in a value between quotes of the other kind", Doc("", "<a b='x\"<\"y'/>"),
         "a \"<\" in an attribute value", "<\"y", 0, Doc("", "<a b='x\">\"y'/>")},
        {"\"]]>\" in text", Doc("", "a ]]> b"), "\"]]>\" in text", "]]>", 0,
         Doc("", "<![CDATA[ ]]]]><![CDATA[> ]]> ]] > <a b=\"]]>\"/>")},
        {"an XML declaration in the body", Doc("", "<?xml version=\"1.0\"?>"),
         "an XML declaration that is not at the start of the file", "<?xml", 0,
         Doc("", "<?xml-stylesheet href=\"a\"?><?xml_?>")},
        {"a processing instruction named XML", Doc("<?XML x?>"), "a processing instruction named \"xml\"", "<?", 0,
         Doc("<?XMLs x?>")},
        {"an XML declaration after a blank", " " + Doc("<?xml version=\"1.0\"?>"),
         "an XML declaration that is not at the start of the file", "<?", 0, Doc("<?xml version=\"1.0\"?> ")},
        {"a processing instruction without a blank after its target", Doc("", "<?pi\"x\"?>"),
         "a processing instruction without a blank after its target", "\"x", 0, Doc("", "<?pi \"x\"?><?pi?>")},
        {"markup XML does not know", Doc("", "<!ELEMENT a ANY>"), "markup XML does not know", "<!", 0,
         Doc("", "<!--<!ELEMENT a ANY>-->")},
        {"an end tag after the root", Doc("") + "</a>", "an end tag after the root element", "</a>", 0,
         Doc("") + "<!-- </a> --><?pi </a>?>\n"},
    });
}

TEST(WellFormedTest, TheXmlDeclarationByItsGrammar)
{
    // Blanks around "=", single quotes and all three pseudo-attributes in order. This serves as
    // the well-formed look-alike for several rows.
    const std::string good = Doc("<?xml version = \"1.0\" encoding = 'utf-8' standalone = \"no\" ?>");
    // For quotes that do not match, the fault falls on the closing double quote. There the
    // single-quoted version is not closed, so the version itself is refused.
    ExpectTable({
        {"no version", Doc("<?xml?>"), "no blank before the version in the XML declaration", "?>", 0, good},
        {"version 2.0", Doc("<?xml version=\"2.0\"?>"), "an XML declaration whose version is not 1.x", "2.0", 0,
         Doc("<?xml version=\"1.1\"?>")},
        {"version 1.", Doc("<?xml version=\"1.\"?>"), "an XML declaration whose version is not 1.x", "1.", 0,
         Doc("<?xml version=\"1.10\"?>")},
        {"quotes that do not match", Doc("<?xml version='1.0\"?>"), "an XML declaration whose version is not 1.x", "\"?>",
         0, Doc("<?xml version='1.0'?>")},
        {"the encoding before the version", Doc("<?xml encoding=\"UTF-8\" version=\"1.0\"?>"),
         "an XML declaration without its version first", "encoding", 0, Doc("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")},
        {"standalone before the encoding", Doc("<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>"),
         "a malformed XML declaration", "encoding", 0, Doc("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")},
        {"an encoding name beginning with a digit", Doc("<?xml version=\"1.0\" encoding=\"8bit\"?>"),
         "a malformed encoding name", "8bit", 0, Doc("<?xml version=\"1.0\" encoding=\"Latin1\"?>")},
        {"an encoding name holding \":\"", Doc("<?xml version=\"1.0\" encoding=\"ISO_8859-1:1987\"?>"),
         "a malformed encoding name", ":", 0, Doc("<?xml version=\"1.0\" encoding=\"ISO_8859-1\"?>")},
        {"standalone maybe", Doc("<?xml version=\"1.0\" standalone=\"maybe\"?>"),
         "an XML declaration whose standalone is neither yes nor no", "maybe", 0, good},
        {"no blank before the encoding", Doc("<?xml version=\"1.0\"encoding=\"UTF-8\"?>"), "a malformed XML declaration",
         "encoding", 0, good},
        {"another pseudo-attribute", Doc("<?xml version=\"1.0\" lang=\"en\"?>"), "a malformed XML declaration", "lang",
         0, good},
    });
}

// The byte that begins what is wrong, whatever the grammar item.
TEST(WellFormedTest, FaultsBeforeTheRootAreTheirOwn)
{
    // Faults whose kind or offset cannot be found from a row's text, so the offset is given as a
    // number. In the first two rows the 22-byte declaration line puts "<!--" at 22, and the inner
    // "--" at 38. The second row shows that no later comment is needed for that offset. When the
    // file ends before the root, the offset is its last byte: 33 bytes give 32, 25 give 24, 29
    // give 28. Empty input gives 0.
    const struct {
        const char* what;
        std::string bytes;
        Kind kind;
        std::string fault;
        std::size_t offset;
    } cases[] = {
        {"a damaged comment, and a later one", "<?xml version=\"1.0\"?>\n<!-- oak, oiled -- >\n<!-- end -->\n<geom/>",
         Kind::kNotWellFormed, "\"--\" inside a comment", 38},
        {"a damaged comment, none after it", "<?xml version=\"1.0\"?>\n<!-- oak, oiled -- >\n<geom/>",
         Kind::kNotWellFormed, "\"--\" inside a comment", 38},
        {"a UTF-16 byte order mark before UTF-8", "\xFF\xFE<?xml version=\"1.0\"?><geom/>", Kind::kNotWellFormed,
         "a UTF-16 byte order mark before text that is not UTF-16", 0},
        {"a UTF-8 byte order mark before UTF-16", std::string("\xEF\xBB\xBF<\0g\0/\0>\0", 11), Kind::kNotWellFormed,
         "a UTF-8 byte order mark before text that is not UTF-8", 0},
        {"no XML at all", "\x89PNG\r\n\x1A\n", Kind::kNoXml, "", 0},
        {"text, then XML", "geom <geom/>", Kind::kNoXml, "", 0},
        {"empty", "", Kind::kEndsBeforeRoot, "", 0},
        {"only a prolog", "<?xml version=\"1.0\"?>\n<!-- c -->\n", Kind::kEndsBeforeRoot, "", 32},
        {"cut in the root's name", "<?xml version=\"1.0\"?>\n<ge", Kind::kEndsBeforeRoot, "", 24},
        {"cut in the subset", "<!DOCTYPE geom [<!ENTITY e \"x", Kind::kEndsBeforeRoot, "", 28},
    };
    // No row reaches a complete root start tag, so none names a root.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const imp::XmlFault fault = Check(c.bytes);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.what, c.fault);
        EXPECT_EQ(fault.offset, c.offset);
        EXPECT_EQ(fault.root, "");
    }
    // Another root element is named, well-formed so far or not.
    for (const std::string other : {"<root><geom/></root>", "<root a", "<root><a b='<'/></root>"}) {
        const imp::XmlFault fault = Check(other);
        EXPECT_EQ(fault.root, "root") << other;
    }
}

// A file cut short names its last byte, whatever the cut fell in.
TEST(WellFormedTest, ACutFileNamesItsLastByte)
{
    // A document with a comment, an entity reference in a value, a CDATA section, a processing
    // instruction and a comment after the root. Every cut of it falls in a different grammar item.
    const std::string whole =
        "<?xml version=\"1.0\"?>\n<geom>\n  <!-- a comment -->\n  <material id=\"oak\" name=\"Oak &amp; ash\">"
        "<![CDATA[ x ]]><?pi text?></material>\n</geom>\n<!-- after -->\n";
    ASSERT_EQ(Check(whole).kind, Kind::kNone);
    // `whole.find("<geom>") + 5` is the index of that tag's ">", so the first cut (root + 1) keeps
    // the root start tag complete.
    const std::size_t root = whole.find("<geom>") + 5;  // the name whole
    const std::size_t rootEnd = whole.find("</geom>") + 7;
    const std::size_t after = whole.find("-->", rootEnd) + 3;
    for (std::size_t cut = root + 1; cut < whole.size(); ++cut) {
        const std::string bytes = whole.substr(0, cut);
        SCOPED_TRACE(bytes);
        const imp::XmlFault fault = Check(bytes);
        if (cut == rootEnd || cut == rootEnd + 1 || cut == after) {
            EXPECT_EQ(fault.kind, Kind::kNone);
            continue;
        }
        EXPECT_EQ(fault.kind, Kind::kNotWellFormed);
        EXPECT_EQ(fault.offset, cut - 1);
        // rfind with position 0 equals 0 only when the message begins with that prefix.
        EXPECT_EQ(fault.what.rfind("the file ends inside ", 0), 0u) << fault.what;
        EXPECT_EQ(fault.root, "geom");
    }
}

// One reading of a declared encoding's name for every reader.
// A stream that gives other bytes of the same length once it is read from the start again.
class ChangingBuffer : public std::stringbuf {
public:
    // Holds `first` until the second seek to position 0, then holds `then`. Both texts in the test
    // are 14 bytes, so the length does not change.
    ChangingBuffer(const std::string& first, std::string then) : std::stringbuf(first), then_(std::move(then)) {}

protected:
    pos_type seekpos(pos_type at, std::ios_base::openmode which) override
    {
        // Only seeks to the start are counted. The first leaves the contents alone; the second
        // replaces them. The base seek then moves within whichever contents now stand.
        if (at == pos_type(0) && ++rewinds_ == 2)
            str(then_);
        return std::stringbuf::seekpos(at, which);
    }

private:
    std::string then_;
    // Counts seeks to position 0.
    int rewinds_ = 0;
};

// Where the body is read again from the file, a file that changed in between has no
// verdict: what was parsed is not what was checked.
TEST(WellFormedTest, AFileThatChangesWhileItIsReadIsRefused)
{
    // The first contents hold two root elements and the second one root and blanks. Reading them
    // both as one file would join a refused text to a body that reads.
    ChangingBuffer bytes("<geom/><geom/>", "<geom/>       ");
    std::istream stream(&bytes);
    pugi::xml_document document;
    const imp::XmlFault fault = imp::LoadWellFormed(document, stream);
    EXPECT_EQ(fault.kind, Kind::kNotWellFormed);
    EXPECT_EQ(fault.what, "the file changed while it was read");
}

TEST(WellFormedTest, EncodingNamesReadAlike)
{
    using imp::NamedEncoding;
    // `name` is the encoding text exactly as written and `encoding` its class. A declaration not
    // at byte 0, or a processing instruction other than "xml", gives kNone and an empty name.
    const struct {
        std::string bytes;
        NamedEncoding encoding;
        std::string name;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", NamedEncoding::kUtf8, "UTF-8"},
        {"<?xml version=\"1.0\" encoding='utf8'?>", NamedEncoding::kUtf8, "utf8"},
        {"<?xml version=\"1.0\" encoding = \"ISO_8859-1\"?>", NamedEncoding::kLatin1, "ISO_8859-1"},
        {"<?xml version=\"1.0\" encoding=\"l1\"?>", NamedEncoding::kLatin1, "l1"},
        {"<?xml version=\"1.0\" encoding=\"CP819\"?>", NamedEncoding::kLatin1, "CP819"},
        {"<?xml version=\"1.0\" encoding=\"csISOLatin1\"?>", NamedEncoding::kLatin1, "csISOLatin1"},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", NamedEncoding::kUsAscii, "US-ASCII"},
        {"<?xml version=\"1.0\" encoding=\"ascii\"?>", NamedEncoding::kUsAscii, "ascii"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>", NamedEncoding::kUtf16, "UTF-16LE"},
        {"<?xml version=\"1.0\" encoding=\"utf-32\"?>", NamedEncoding::kUtf32, "utf-32"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", NamedEncoding::kOther, "windows-1252"},
        {"<?xml version=\"1.0\"?>", NamedEncoding::kNone, ""},
        {" <?xml version=\"1.0\" encoding=\"latin1\"?>", NamedEncoding::kNone, ""},
        {"<?xml-stylesheet encoding=\"latin1\"?>", NamedEncoding::kNone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const imp::EncodingDeclaration declared = imp::ReadEncodingDeclaration(c.bytes);
        EXPECT_EQ(declared.encoding, c.encoding);
        // The name is converted so the comparison is by its characters.
        EXPECT_EQ(std::string(declared.name), c.name);
        if (!c.name.empty()) {
            // The offset is where the name's first byte stands. For example, in "<?xml
            // version=\"1.0\" encoding=\"UTF-8\"?>" it is 30.
            EXPECT_EQ(declared.offset, c.bytes.find(c.name));
        }
    }
}

}  // namespace
