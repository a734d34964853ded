/*
 * Writes synthetic CAD data as XML text into a GeneratedCad and counts what it wrote, drawing
 * every number from one mt19937 seeded by the caller. One Writer per file owns that random stream
 * and the output string. The free functions for points, turns, common solid data, solids and
 * sketches append through it, so every draw they make shifts all later ones. GenerateTidyCad
 * builds the regular and exporter kinds in this order: header, materials, line styles, sketches,
 * parts up to nine tenths of the target, then a tree of assemblies. GenerateRoughCad builds the
 * rough kind at set densities per megabyte, with left-out values, unknown elements and a long
 * nested chain of assemblies.
 */
#include "CadGenerator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace tarvel::bench {
namespace {

// Appends to result.xml through out_ and bumps the result's omission and unknown counts. out_
// refers into the GeneratedCad, so the Writer must not outlive it. Omit measures its spacing in
// bytes of that same string.
class Writer {
public:
    // A rough writer leaves out optional values and adds unknown elements; a regular
    // one never does, and draws no random numbers for them. An exporter's writer is a
    // regular one that writes its numbers as exporters do, drawing more for that.
    Writer(std::uint32_t seed, GeneratedCad& result, CadKind kind)
        : rng_(seed), result_(result), out_(result.xml), rough_(kind == CadKind::Rough),
          exporter_(kind == CadKind::Exporter)
    {
        // The first omission comes after 500 to 1300 bytes. A tidy writer keeps nextOmission_ at 0
        // and never draws here, since Omit returns before reading it.
        if (rough_)
            nextOmission_ = static_cast<std::size_t>(Int(500, 1300));
    }

    // Both bounds are inclusive: Int(0, 3) gives 0, 1, 2 or 3.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Chance(10) is true for the draws 1 to 10 out of 1 to 100, so one time in ten.
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    std::string Num(int lo, int hi)
    {
        // One draw counted in tenths: Num(10, 200) draws v from 100 to 2000, so v = 123 stands for
        // 12.3.
        const int v = Int(lo * 10, hi * 10);
        // An exporter's writer prints the same tenth as the nearest double in full, through Exact.
        if (exporter_)
            return Exact(v / 10.0);
        // For v = 123 this gives "12" plus ".3", so "12.3". For v = 120 the remainder is 0 and the
        // text is just "12".
        return std::to_string(v / 10) + (v % 10 != 0 ? "." + std::to_string(std::abs(v % 10)) : "");
    }
    bool Exporter() const { return exporter_; }
    // A double written to read back exactly: "12.300000000000001", "6.123233995736766e-17".
    static std::string Exact(double value) { return Printed("%.17g", value); }
    // A double in the stream's six digits: "0.866025", "6.12323e-17".
    static std::string Short(double value) { return Printed("%g", value); }
    static std::string Printed(const char* format, double value)
    {
        // 40 bytes hold any double in %.17g, whose longest form runs to about 24 characters.
        // snprintf cuts at the buffer size in any case.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, format, value);
        return buffer;
    }
    // A number as an attribute's value: an exporter's writer puts blanks around one in
    // eight (blanks before, after, or both).
    std::string Padded(const std::string& number)
    {
        if (!exporter_)
            return number;
        // Three of the 24 outcomes pad, which gives 3/24. Only an exporter's writer draws here, so
        // padding leaves the random stream of a regular or rough file unchanged.
        switch (Int(0, 23)) {
        case 0:
            return " " + number;
        case 1:
            return number + " ";
        case 2:
            return "  " + number + "\t";
        default:
            return number;
        }
    }
    // The layer of a style; exporters write -1 for none.
    const char* Layer() const { return exporter_ ? "-1" : "1"; }
    // A flag of 1 or of -1 (exporters' "not"), as a regular file's 1 or 0.
    std::string Flag() { return Int(0, 1) == 1 ? "1" : exporter_ ? "-1" : "0"; }
    // Whether the next optional value is left out: about one every 900 bytes.
    bool Omit()
    {
        // A tidy writer returns at once without drawing. A rough one omits nothing until the
        // output has grown to nextOmission_.
        if (!rough_ || out_.size() < nextOmission_)
            return false;
        // The next gap runs 500 to 1300 bytes past the current end, about 900 on average. After a
        // long element, the first optional value checked past the mark is the one that is dropped.
        nextOmission_ = out_.size() + static_cast<std::size_t>(Int(500, 1300));
        ++result_.omissions;
        return true;
    }
    // An optional attribute: ' name="value"', or nothing when it is left out.
    std::string Attribute(const char* name, const std::string& value)
    {
        // The caller builds the value before Omit is asked, so any random draws for it happen
        // whether or not the attribute is written.
        return Omit() ? std::string() : std::string(" ") + name + "=\"" + value + "\"";
    }
    // An optional value element on its own line.
    void Value(const char* indent, const char* name, const std::string& value)
    {
        // Omit is checked before Padded, so an omitted value draws nothing for padding, though the
        // caller has already drawn the value itself.
        if (Omit())
            return;
        out_ += std::string(indent) + "<" + name + " value=\"" + Padded(value) + "\"/>\n";
    }
    // Now and then an element the import does not know, with some content.
    void MaybeUnknown(const char* indent, double perMille)
    {
        // perMille is a chance in a thousand. 60 writes an element for about 6 calls in 100, and
        // 1000 always writes one, since the draw lies in [0, 1000). The real number is drawn on
        // every call.
        if (std::uniform_real_distribution<double>(0, 1000)(rng_) >= perMille)
            return;
        static const char* names[] = {"solid_loft", "metadata", "spline2D", "annotation", "featureTree"};
        const char* name = names[Int(0, 4)];
        // Ids run u0, u1 and so on through result_.unknown, which also counts the elements
        // written.
        out_ += std::string(indent) + "<" + name + " id=\"u" + std::to_string(result_.unknown++) +
                "\" version=\"2\">\n" + indent + "  <entry key=\"source\" value=\"export " + Num(1, 9) + "\"/>\n" +
                indent + "  <entry key=\"tolerance\" value=\"" + Num(0, 1) + "\"/>\n" + indent + "</" + name + ">\n";
    }

    std::mt19937& Rng() { return rng_; }

private:
    std::mt19937 rng_;
    GeneratedCad& result_;
    std::string& out_;
    bool rough_;
    bool exporter_;
    // The output size at which the next optional value is left out. Only a rough writer uses it.
    std::size_t nextOmission_ = 0;
};

// Writes a named 3D point with x and y from -1000 to 1000 and z from 0 to 2000, all in tenths.
void Point3(std::string& out, Writer& w, const char* name)
{
    out += "        <point3D name=\"";
    out += name;
    // This branch draws each coordinate and then its padding in separate statements, so the draws
    // happen in the order x, y, z.
    if (w.Exporter()) {
        const std::string x = w.Padded(w.Num(-1000, 1000));
        const std::string y = w.Padded(w.Num(-1000, 1000));
        const std::string z = w.Padded(w.Num(0, 2000));
        out += "\" x=\"" + x + "\" y=\"" + y + "\" z=\"" + z + "\"/>\n";
        return;
    }
    out += "\" x=\"" + w.Num(-1000, 1000) + "\" y=\"" + w.Num(-1000, 1000) + "\" z=\"" + w.Num(0, 2000) + "\"/>\n";
}

// A turn by a multiple of 90 degrees, or of 15 now and then, as an exporter computes
// its cells: a quarter turn gives a cosine of 6.123233995736766e-17.
struct Turn {
    // One time in three the turn is a multiple of 15 degrees from 0 to 345, otherwise 0, 90, 180
    // or 270. For example, 90 becomes pi/2 radians.
    explicit Turn(Writer& w) : radians((w.Int(0, 2) == 0 ? w.Int(0, 23) * 15 : w.Int(0, 3) * 90) * kPi / 180) {}
    static constexpr double kPi = 3.14159265358979323846;
    double radians;
    double Cos() const { return std::cos(radians); }
    double Sin() const { return std::sin(radians); }
};

// The common data of an exporter's solid: flags of 1 and -1, a layer of -1, and a
// placement turned about x, its cells in 17 digits.
void ExporterCommon(std::string& out, Writer& w, int solidIndex)
{
    static const char* ops[] = {"none", "union", "subtract", "intersect"};
    // The first solid of a part takes the operation none and draws nothing for it. Each later
    // solid draws one of the four.
    const std::string op = solidIndex == 0 ? "none" : ops[w.Int(0, 3)];
    const std::string simple = w.Flag();
    out += "        <bool_op op=\"" + op + "\" simple=\"" + simple + "\"/>\n";
    const std::string red = std::to_string(w.Int(0, 255));
    const std::string green = std::to_string(w.Int(0, 255));
    const std::string blue = std::to_string(w.Int(0, 255));
    out += "        <style3D colRed=\"" + red + "\" colGreen=\"" + green + "\" colBlue=\"" + blue + "\" layer=\"" +
           w.Layer() + "\"/>\n";
    // Two times in three the solid has no placement and the function returns here.
    if (w.Int(0, 2) != 0)
        return;
    const Turn turn(w);
    // A turn about x: cells 5 and 10 hold the cosine, 6 the sine and 9 its negation. Cells 12 to
    // 14 hold the offset drawn below.
    const std::string c = Writer::Exact(turn.Cos()), s = Writer::Exact(turn.Sin()), minusS = Writer::Exact(-turn.Sin());
    const std::string x = w.Padded(w.Num(-500, 500));
    const std::string y = w.Padded(w.Num(-500, 500));
    const std::string z = w.Padded(w.Num(0, 500));
    out += "        <transform M0=\"1\" M1=\"0\" M2=\"0\" M3=\"0\" M4=\"0\" M5=\"" + c + "\" M6=\"" + s +
           "\" M7=\"0\" M8=\"0\" M9=\"" + minusS + "\" M10=\"" + c + "\" M11=\"0\" M12=\"" + x + "\" M13=\"" + y +
           "\" M14=\"" + z + "\" M15=\"1\"/>\n";
}

// Writes the bool_op, style3D and optional transform that open each solid. An exporter's writer
// goes through ExporterCommon. Regular and rough writers go through the rest, where only a rough
// one can drop values.
void Common(std::string& out, Writer& w, int solidIndex)
{
    if (w.Exporter()) {
        ExporterCommon(out, w, solidIndex);
        return;
    }
    static const char* ops[] = {"none", "union", "subtract", "intersect"};
    if (!w.Omit())  // a solid without bool_op: two warnings
        out += std::string("        <bool_op op=\"") + (solidIndex == 0 ? "none" : ops[w.Int(0, 3)]) + "\" simple=\"" +
               std::to_string(w.Int(0, 1)) + "\"/>\n";
    out += "        <style3D colRed=\"" + std::to_string(w.Int(0, 255)) + "\" colGreen=\"" +
           std::to_string(w.Int(0, 255)) + "\" colBlue=\"" + std::to_string(w.Int(0, 255)) + "\"" +
           w.Attribute("layer", "1") + "/>\n";
    // One solid in three gets a transform with the fixed cells of a 30-degree turn (0.866025 and
    // 0.5) and a drawn offset. A rough file may leave out its M15.
    if (w.Int(0, 2) == 0)
        out += "        <transform M0=\"1\" M1=\"0\" M2=\"0\" M3=\"0\" M4=\"0\" M5=\"0.866025\" M6=\"0.5\" M7=\"0\" "
               "M8=\"0\" M9=\"-0.5\" M10=\"0.866025\" M11=\"0\" M12=\"" +
               w.Num(-500, 500) + "\" M13=\"" + w.Num(-500, 500) + "\" M14=\"" + w.Num(0, 500) + "\"" +
               w.Attribute("M15", "1") + "/>\n";
}

// The share of each kind of solid, as upper bounds of a draw from 0 to 99: blocks,
// cylinders, cones, spheres, tori, extrusions; revolutions take the rest.
struct SolidMix {
    // Cumulative bounds: a draw below block makes a block, a draw below cylinder a cylinder, and
    // so on up the list.
    int block, cylinder, cone, sphere, torus, extrude;
};
// Regular shares: blocks 35 %, cylinders 10, cones 10, spheres 7, tori 5, extrusions 20 and
// revolutions 13.
constexpr SolidMix kRegularMix = {35, 45, 55, 62, 67, 87};
// Rough shares in the same order: 25, 12, 8, 8, 7, 22 and 18 %.
constexpr SolidMix kRoughMix = {25, 37, 45, 53, 60, 82};

// Writes one solid of a part. index 0 marks the part's first solid for Common. sketches bounds the
// sketch ids that extrusions and revolutions refer to, so it must be at least 1.
void Solid(std::string& out, Writer& w, int index, int sketches, const SolidMix& mix)
{
    const int kind = w.Int(0, 99);
    const char* in = "        ";
    // Refers to one of sk0 through sk(sketches-1), each of which the sketch list writes. In a
    // rough file the reference itself may be left out.
    const auto sketchRef = [&] { w.Value(in, "sketchref", "sk" + std::to_string(w.Int(0, sketches - 1))); };
    if (kind < mix.block) {
        out += "      <solid_block>\n";
        Common(out, w, index);
        Point3(out, w, "start");
        Point3(out, w, "end");
        out += "      </solid_block>\n";
    } else if (kind < mix.cone) {
        // Cylinders and cones share this branch and differ only in the tag. The height can be
        // negative, down to -800.
        const char* tag = kind < mix.cylinder ? "solid_cylinder" : "solid_cone";
        out += std::string("      <") + tag + ">\n";
        Common(out, w, index);
        Point3(out, w, "start");
        w.Value(in, "radius", w.Num(1, 200));
        w.Value(in, "height", w.Num(-800, 800));
        out += std::string("      </") + tag + ">\n";
    } else if (kind < mix.sphere) {
        out += "      <solid_sphere>\n";
        Common(out, w, index);
        Point3(out, w, "center");
        w.Value(in, "radius", w.Num(1, 300));
        out += "      </solid_sphere>\n";
    } else if (kind < mix.torus) {
        out += "      <solid_torus>\n";
        Common(out, w, index);
        Point3(out, w, "center");
        w.Value(in, "majorradius", w.Num(100, 300));
        w.Value(in, "minorradius", w.Num(5, 90));
        out += "      </solid_torus>\n";
    } else if (kind < mix.extrude) {
        out += "      <solid_extrude>\n";
        Common(out, w, index);
        Point3(out, w, "start");
        w.Value(in, "length", w.Num(10, 1500));
        w.Value(in, "angle", "0");
        sketchRef();
        out += "      </solid_extrude>\n";
    } else {
        // Four unit axes in the xy plane, two of them pointing the negative way.
        static const char* axes[] = {"x=\"1\" y=\"0\" z=\"0\"", "x=\"0\" y=\"1\" z=\"0\"", "x=\"-1\" y=\"0\" z=\"0\"",
                                     "x=\"0\" y=\"-1\" z=\"0\""};
        out += "      <solid_revolve>\n";
        Common(out, w, index);
        Point3(out, w, "start");
        out += std::string("        <axis ") + axes[w.Int(0, 3)] + "/>\n";
        w.Value(in, "angle", std::to_string(w.Int(1, 360)));
        // Each kind draws exactly one choice here. An exporter's writer draws in this condition; a
        // regular or rough writer draws in the next one, because && stops at the kind test.
        if (w.Exporter() && w.Int(0, 1) == 0) {
            // The sketch turned in its plane, its cells in the stream's six digits.
            const Turn turn(w);
            const std::string c = Writer::Short(turn.Cos()), s = Writer::Short(turn.Sin());
            const std::string minusS = Writer::Short(-turn.Sin());
            const std::string x = w.Padded(w.Num(-100, 100));
            out += "        <sketch_transform M0=\"" + c + "\" M1=\"" + s + "\" M2=\"0\" M3=\"0\" M4=\"" + minusS +
                   "\" M5=\"" + c + "\" M6=\"0\" M7=\"0\" M8=\"0\" M9=\"0\" M10=\"1\" M11=\"0\" M12=\"" + x +
                   "\" M13=\"0\" M14=\"0\" M15=\"1\"/>\n";
        } else if (!w.Exporter() && w.Int(0, 1) == 0)
            out += "        <sketch_transform M0=\"1\" M1=\"0\" M2=\"0\" M3=\"0\" M4=\"0\" M5=\"1\" M6=\"0\" M7=\"0\" "
                   "M8=\"0\" M9=\"0\" M10=\"1\" M11=\"0\" M12=\"" +
                   w.Num(-100, 100) + "\" M13=\"0\" M14=\"0\" M15=\"1\"/>\n";
        sketchRef();
        out += "      </solid_revolve>\n";
    }
}

// Writes a tidy sketch sk<index> with one outer wire. The style line is drawn once and repeated on
// every edge.
void Sketch(std::string& out, Writer& w, int index)
{
    out += "    <sketch id=\"sk" + std::to_string(index) + "\" name=\"Profile " + std::to_string(index) +
           "\">\n      <outerWire>\n";
    const auto style =
        "          <style2D lineStyle=\"ls" + std::to_string(w.Int(0, 9)) + "\" layer=\"" + w.Layer() + "\"/>\n";
    const auto p2 = [&](const char* name, const std::string& x, const std::string& y) {
        const std::string paddedX = w.Padded(x);
        const std::string paddedY = w.Padded(y);
        out += std::string("          <point2D name=\"") + name + "\" x=\"" + paddedX + "\" y=\"" + paddedY + "\"/>\n";
    };
    // Three shapes, a third each. a and b run from 10 to 200 and c from 210 to 400, so c always
    // exceeds both.
    const int shape = w.Int(0, 2);
    const std::string a = w.Num(10, 200), b = w.Num(10, 200), c = w.Num(210, 400);
    if (shape == 0) {  // a closed outline of lines and a rounded corner above the x axis
        out += "        <line2D>\n" + style;
        p2("start", a, "0");
        p2("end", c, "0");
        out += "        </line2D>\n        <line2D>\n" + style;
        p2("start", c, "0");
        p2("end", c, b);
        out += "        </line2D>\n        <arc2D>\n" + style;
        p2("center", a, b);
        out += "          <angle name=\"start\" value=\"0\"/>\n          <angle name=\"end\" value=\"90\"/>\n";
        out += "          <radius value=\"" + c + "\"/>\n        </arc2D>\n        <line2D>\n" + style;
        p2("start", a, b);
        p2("end", a, "0");
        out += "        </line2D>\n";
    } else if (shape == 1) {
        out += "        <circle2D>\n" + style;
        // With c at least 210 and the radius a at most 200, the circle stays at least 10 away from
        // both axes.
        p2("center", c, c);
        out += "          <radius value=\"" + a + "\"/>\n        </circle2D>\n";
    } else {  // a half disc on the axis
        out += "        <arc2D>\n" + style;
        p2("center", "0", "0");
        out += "          <angle name=\"start\" value=\"0\"/>\n          <angle name=\"end\" value=\"180\"/>\n";
        out += "          <radius value=\"" + a + "\"/>\n        </arc2D>\n        <line2D>\n" + style;
        // a is never negative, so a leading minus gives its mirror. For example, a = 45.5 gives a
        // diameter from -45.5 to 45.5.
        p2("start", "-" + a, "0");
        p2("end", a, "0");
        out += "        </line2D>\n";
    }
    out += "      </outerWire>\n    </sketch>\n";
}

}  // namespace

namespace {

// Builds a regular or exporter file of about targetBytes. Parts fill the output to nine tenths of
// the target. The assemblies that follow are not sized against the target, so the final size is
// near it but not held to it.
GeneratedCad GenerateTidyCad(std::size_t targetBytes, std::uint32_t seed, CadKind kind)
{
    GeneratedCad result;
    Writer w(seed, result, kind);
    std::string& out = result.xml;
    out.reserve(targetBytes + targetBytes / 8);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<geom>\n  <tvConfiguration>\n    <configParams>\n";
    for (int i = 0; i < 12; ++i)
        out += "      <configPos pos=\"" + std::to_string(i) + "\" name=\"param" + std::to_string(i) + "\" value=\"" +
               w.Num(0, 2000) + "\" type=\"length\"/>\n";
    out += "    </configParams>\n  </tvConfiguration>\n  <materialsList>\n";
    const int materials = 24;
    for (int i = 0; i < materials; ++i) {
        out += "    <material id=\"mat" + std::to_string(i) + "\" name=\"Material " + std::to_string(i) + "\">\n";
        for (const char* c : {"ambient", "diffuse", "specular", "emissive"})
            out += std::string("      <color name=\"") + c + "\" red=\"" + std::to_string(w.Int(0, 255)) +
                   "\" green=\"" + std::to_string(w.Int(0, 255)) + "\" blue=\"" + std::to_string(w.Int(0, 255)) +
                   "\"/>\n";
        out += "      <shininess value=\"" + w.Num(0, 100) + "\"/>\n      <transparency value=\"0\"/>\n    </material>\n";
    }
    out += "  </materialsList>\n  <lineStylesList>\n";
    for (int i = 0; i < 10; ++i)
        out += "    <lineStyle id=\"ls" + std::to_string(i) + "\" name=\"Line " + std::to_string(i) +
               "\" colRed=\"0\" colGreen=\"0\" colBlue=\"0\" line_def=\"solid\"/>\n";
    out += "  </lineStylesList>\n  <sketchList>\n";
    // At least 20 sketches, otherwise one per 40000 bytes: 5 MiB gives 131 and 50 MiB gives 1310.
    const int sketches = static_cast<int>(std::max<std::size_t>(20, targetBytes / 40000));
    for (int i = 0; i < sketches; ++i)
        Sketch(out, w, i);
    out += "  </sketchList>\n";
    result.materials = static_cast<std::size_t>(materials);
    result.sketches = static_cast<std::size_t>(sketches);

    // Parts until about nine tenths of the size; assemblies take the rest.
    const std::size_t partBytes = targetBytes / 10 * 9;
    // The size is checked before each part, so the last part carries the output past nine tenths.
    // If the target is so small that the header already passes that mark, no part is written.
    while (out.size() < partBytes) {
        const std::size_t p = result.parts++;
        out += "  <part id=\"part" + std::to_string(p) + "\" name=\"Part " + std::to_string(p) + "\" materialref=\"mat" +
               std::to_string(w.Int(0, materials - 1)) + "\" type=\"geom\">\n    <geometry>\n";
        // One to six solids per part, 3.5 on average.
        const int solids = w.Int(1, 6);
        for (int s = 0; s < solids; ++s)
            Solid(out, w, s, sketches, kRegularMix);
        result.solids += static_cast<std::size_t>(solids);
        out += "    </geometry>\n  </part>\n";
    }
    // Groups of parts, each part used by one or two groups; then groups of groups.
    static const char* modes[] = {"0-none", "3-union,all", "4-subtract,all", "6-intersect,all"};
    std::vector<std::string> level;
    std::size_t next = 0;
    const auto assembly = [&](const std::vector<std::string>& children) {
        const std::string id = "asm" + std::to_string(result.assemblies++);
        out += "  <assembly id=\"" + id + "\" name=\"Assembly\" materialref=\"\">\n    <attributeList>\n      <attrib "
               "name=\"tv_prop_bool_op\" value=\"" +
               std::string(modes[w.Int(0, 3)]) + "\"/>\n    </attributeList>\n";
        for (const auto& child : children)
            out += "    <component instance_of=\"" + child + "\" materialref=\"" +
                   (w.Int(0, 3) == 0 ? "mat" + std::to_string(w.Int(0, materials - 1)) : std::string()) + "\"/>\n";
        result.components += children.size();
        out += "  </assembly>\n";
        return id;
    };
    // Parts are taken in order, two to eight per group, so every part lands in at least one group.
    while (next < result.parts) {
        std::vector<std::string> children;
        for (int i = w.Int(2, 8); i > 0 && next < result.parts; --i)
            children.push_back("part" + std::to_string(next++));
        // Once more than three parts are taken, one group in three also lists a part drawn from
        // all those taken so far. That part may already be in this group.
        if (next > 3 && w.Int(0, 2) == 0)  // a shared part
            children.push_back("part" + std::to_string(w.Int(0, static_cast<int>(next) - 1)));
        level.push_back(assembly(children));
    }
    // depth counts the levels. For example, 100 groups reduce to 17, then 3, then 1 root, so depth
    // ends at 4.
    result.depth = 1;
    while (level.size() > 1) {
        ++result.depth;
        std::vector<std::string> upper;
        // Groups of six taken in order, the last group holding whatever remains.
        for (std::size_t i = 0; i < level.size(); i += 6) {
            std::vector<std::string> children(level.begin() + static_cast<long>(i),
                                              level.begin() + static_cast<long>(std::min(level.size(), i + 6)));
            upper.push_back(assembly(children));
        }
        level = std::move(upper);
    }
    out += "  <author value=\"Tarvel benchmark generator\"/>\n  <format unit=\"mm\"/>\n</geom>\n";
    return result;
}

}  // namespace

// The regular kind, which neither pads nor omits.
GeneratedCad GenerateCad(std::size_t targetBytes, std::uint32_t seed)
{
    return GenerateTidyCad(targetBytes, seed, CadKind::Regular);
}

// The same layout as the regular kind, with 17-digit numbers, padding, flags of -1, layer -1 and
// drawn turns. The extra draws make a different file from the same seed.
GeneratedCad GenerateExporterCad(std::size_t targetBytes, std::uint32_t seed)
{
    return GenerateTidyCad(targetBytes, seed, CadKind::Exporter);
}

}  // namespace tarvel::bench

namespace tarvel::bench {
namespace {

// The rough kind: as many sketches, materials, parts, solids, assemblies and unknown
// elements per megabyte as a 51 MB export that we measured.
constexpr double kMaterialsPerMb = 98;
// 267 per MiB: 5 MiB gives 1335 sketches, with a floor of 20.
constexpr double kSketchesPerMb = 267;
constexpr std::size_t kChainDepth = 100;  // one long chain of nested assemblies

// A closed outline above the x axis: a polygon of lines with rounded corners, a
// circle, or a half disc on the axis; some arcs run downward (negative sweep).
void RoughSketch(std::string& out, Writer& w, int index)
{
    out += "    <sketch id=\"sk" + std::to_string(index) + "\"" +
           w.Attribute("name", "Profile " + std::to_string(index)) + ">\n      <outerWire>\n";
    // A lambda, unlike the tidy sketch's single string, so each edge draws its own line style and
    // may lose its layer.
    const auto style = [&] {
        return "          <style2D lineStyle=\"ls" + std::to_string(w.Int(0, 9)) + "\"" + w.Attribute("layer", "1") +
               "/>\n";
    };
    // No padding here, since a rough writer is never an exporter's.
    const auto p2 = [&](const char* name, const std::string& x, const std::string& y) {
        out += std::string("          <point2D name=\"") + name + "\" x=\"" + x + "\" y=\"" + y + "\"/>\n";
    };
    const auto line = [&](const std::string& x0, const std::string& y0, const std::string& x1, const std::string& y1) {
        out += "        <line2D>\n" + style();
        p2("start", x0, y0);
        p2("end", x1, y1);
        out += "        </line2D>\n";
    };
    const auto arc = [&](const std::string& cx, const std::string& cy, const std::string& from, const std::string& to,
                         const std::string& r) {
        out += "        <arc2D>\n" + style();
        p2("center", cx, cy);
        out += "          <angle name=\"start\" value=\"" + from + "\"/>\n          <angle name=\"end\" value=\"" + to +
               "\"/>\n          <radius value=\"" + r + "\"/>\n        </arc2D>\n";
    };
    // Draws 0 to 4 (half the time) make a polygon, 5 to 7 a circle, and 8 and 9 a half disc.
    const int shape = w.Int(0, 9);
    const std::string a = w.Num(10, 200), b = w.Num(10, 200), c = w.Num(210, 400);
    if (shape < 5) {  // a polygon with a rounded corner, some with more points
        line(a, "0", c, "0");
        line(c, "0", c, b);
        // Draws 0 and 1 sweep from 0 to 90. Draws 2 to 4 write 450 to 0, the same quarter with its
        // start a full turn on.
        if (shape < 2)
            arc(a, b, "0", "90", c);
        else
            arc(a, b, "450", "0", c);  // the same corner swept downward
        // extra is drawn once, from 0 to 4. Each extra line runs from (a, b) to a newly drawn
        // point.
        for (int i = 0, extra = w.Int(0, 4); i < extra; ++i)
            line(a, b, w.Num(10, 200), w.Num(10, 200));
        line(a, b, a, "0");
    } else if (shape < 8) {
        out += "        <circle2D>\n" + style();
        p2("center", c, c);
        out += "          <radius value=\"" + a + "\"/>\n        </circle2D>\n";
    } else {  // a half disc on the axis
        arc("0", "0", "0", "180", a);
        line("-" + a, "0", a, "0");
    }
    // About 6 sketches in 100 get an unknown element inside the outer wire.
    w.MaybeUnknown("        ", 60);
    out += "      </outerWire>\n    </sketch>\n";
}

}  // namespace

// Builds the rough kind. Counts scale with the target's size in MiB, and parts fill 93 % of it.
// The assemblies form a chain of up to 100 nested levels alongside groups that rise to one root.
GeneratedCad GenerateRoughCad(std::size_t targetBytes, std::uint32_t seed)
{
    GeneratedCad result;
    Writer w(seed, result, CadKind::Rough);
    std::string& out = result.xml;
    out.reserve(targetBytes + targetBytes / 8);
    // The size in MiB: a target of 52428800 bytes gives 50.
    const double mb = static_cast<double>(targetBytes) / 1048576.0;
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<geom>\n  <exportInfo tool=\"generator\" build=\"7\"/>\n"
           "  <tvConfiguration>\n    <configParams>\n";
    for (int i = 0; i < 40; ++i)
        out += "      <configPos pos=\"" + std::to_string(i) + "\"" + w.Attribute("name", "param" + std::to_string(i)) +
               " value=\"" + w.Num(0, 2000) + "\" type=\"length\"/>\n";
    out += "    </configParams>\n  </tvConfiguration>\n  <materialsList>\n";
    // 98 per MiB, at least 5: 50 MiB gives 4900 materials.
    const int materials = std::max(5, static_cast<int>(kMaterialsPerMb * mb));
    for (int i = 0; i < materials; ++i) {
        out += "    <material id=\"mat" + std::to_string(i) + "\"" + w.Attribute("name", "Material " + std::to_string(i)) +
               ">\n";
        for (const char* c : {"ambient", "diffuse", "specular", "emissive"})
            out += std::string("      <color name=\"") + c + "\"" + w.Attribute("red", std::to_string(w.Int(0, 255))) +
                   " green=\"" + std::to_string(w.Int(0, 255)) + "\" blue=\"" + std::to_string(w.Int(0, 255)) +
                   "\"/>\n";
        w.Value("      ", "shininess", w.Num(0, 100));
        w.Value("      ", "transparency", "0");
        out += "    </material>\n";
    }
    result.materials = static_cast<std::size_t>(materials);
    out += "  </materialsList>\n  <lineStylesList>\n";
    for (int i = 0; i < 10; ++i)
        out += "    <lineStyle id=\"ls" + std::to_string(i) + "\" name=\"Line " + std::to_string(i) +
               "\" colRed=\"0\" colGreen=\"0\" colBlue=\"0\" line_def=\"solid\"/>\n";
    out += "  </lineStylesList>\n  <sketchList>\n";
    const int sketches = std::max(20, static_cast<int>(kSketchesPerMb * mb));
    for (int i = 0; i < sketches; ++i)
        RoughSketch(out, w, i);
    result.sketches = static_cast<std::size_t>(sketches);
    out += "  </sketchList>\n";

    // Unknown elements (about 39 per megabyte): some in sketches, most inside geometry,
    // the rest inside parts and between them.
    const std::size_t partBytes = targetBytes / 100 * 93;
    // Parts fill up to 93 % of the target, each with 1 to 5 solids.
    while (out.size() < partBytes) {
        const std::size_t p = result.parts++;
        out += "  <part id=\"part" + std::to_string(p) + "\"" + w.Attribute("name", "Part " + std::to_string(p)) +
               w.Attribute("materialref", "mat" + std::to_string(w.Int(0, materials - 1))) +
               " type=\"geom\">\n    <geometry>\n";
        const int solids = w.Int(1, 5);
        for (int s = 0; s < solids; ++s)
            Solid(out, w, s, sketches, kRoughMix);
        result.solids += static_cast<std::size_t>(solids);
        // About 3.5 % of parts get an unknown element at the end of their geometry, and 0.8 % get
        // one just after it.
        w.MaybeUnknown("      ", 35);
        out += "    </geometry>\n";
        w.MaybeUnknown("    ", 8);
        out += "  </part>\n";
        // After every thousandth part (p = 999, 1999, and so on), an unknown element always
        // follows between the parts.
        if (p % 1000 == 999)
            w.MaybeUnknown("  ", 1000);
    }

    // A long chain of nested assemblies over the first parts, then groups of two to
    // eight parts, then groups of one to three assemblies up to one root; one part in
    // ten stands in no assembly, one in twenty in two.
    static const char* modes[] = {"0-none", "3-union,all", "4-subtract,all", "6-intersect,all"};
    // Unlike the tidy version, a component's materialref may be left out entirely. Its material is
    // drawn before Omit decides.
    const auto assembly = [&](const std::vector<std::string>& children) {
        const std::string id = "asm" + std::to_string(result.assemblies++);
        out += "  <assembly id=\"" + id + "\" name=\"Assembly\" materialref=\"\">\n    <attributeList>\n      <attrib "
               "name=\"tv_prop_bool_op\" value=\"" +
               std::string(modes[w.Int(0, 3)]) + "\"/>\n    </attributeList>\n";
        for (const auto& child : children) {
            out += "    <component instance_of=\"" + child + "\"" +
                   w.Attribute("materialref",
                               w.Int(0, 3) == 0 ? "mat" + std::to_string(w.Int(0, materials - 1)) : std::string()) +
                   "/>\n";
            ++result.components;
        }
        out += "  </assembly>\n";
        return id;
    };
    std::size_t next = 0;
    std::string chain;
    // Each chain assembly holds the next part plus the previous chain assembly, so the last one
    // nests all the others. With fewer parts than kChainDepth, the chain ends when the parts run
    // out.
    for (std::size_t i = 0; i < kChainDepth && next < result.parts; ++i) {
        std::vector<std::string> children = {"part" + std::to_string(next++)};
        if (!chain.empty())
            children.push_back(chain);
        chain = assembly(children);
    }
    // The depth starts from the chain's kChainDepth levels. The levels built above it are added at
    // the end.
    result.depth = kChainDepth;
    std::vector<std::string> level;
    // The chain's last assembly joins the first level, so the final root holds it.
    if (!chain.empty())
        level.push_back(chain);
    while (next < result.parts) {
        std::vector<std::string> children;
        for (int i = w.Int(2, 8); i > 0 && next < result.parts; --i) {
            // Each slot skips its part one time in ten, and the slot is still used up.
            if (w.Chance(10)) {
                ++next;  // a part no assembly lists
                continue;
            }
            children.push_back("part" + std::to_string(next++));
        }
        // Once past part 3, one group in five also lists an earlier part again.
        if (next > 3 && w.Chance(20))
            children.push_back("part" + std::to_string(w.Int(0, static_cast<int>(next) - 1)));
        // A group whose parts were all skipped writes no assembly.
        if (!children.empty())
            level.push_back(assembly(children));
    }
    std::size_t levels = 1;
    while (level.size() > 1) {
        std::vector<std::string> upper;
        for (std::size_t i = 0; i < level.size();) {
            // One to three per group, capped by what remains. A group of one wraps a single
            // assembly, which adds a level without shrinking the count.
            const std::size_t take = std::min<std::size_t>(level.size() - i, static_cast<std::size_t>(w.Int(1, 3)));
            upper.push_back(assembly(std::vector<std::string>(level.begin() + static_cast<long>(i),
                                                              level.begin() + static_cast<long>(i + take))));
            i += take;
        }
        level = std::move(upper);
        ++levels;
    }
    // For example, if the groups reduce to one root with levels at 6, the reported depth is 106.
    result.depth = std::max(result.depth + levels, levels);
    out += "  <author" + w.Attribute("value", "Tarvel benchmark generator") + "/>\n  <format unit=\"mm\"/>\n</geom>\n";
    return result;
}

}  // namespace tarvel::bench
