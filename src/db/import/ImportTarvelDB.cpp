/*
 * Builds a TarvelDB from the children of one geom XML node, in a fixed order: configuration
 * parameters, materials, line styles, sketches, parts and assemblies, then the author and the
 * unit. The order matters because later sections look up earlier ones through the ImportContext:
 * parts and assemblies find materials, solids find sketches, and components find the parts and
 * assemblies registered before them. Sketches, 2D entries, parts, solids and assemblies are placed
 * in the context's arena through New; configuration parameters, materials and line styles come
 * from std::make_shared. Problems that do not stop the import are reported as warnings and stored
 * as the database's lossWarnings.
 */
#include "db/import/ImportTarvelDB.hpp"

#include "db/import/EntityArena.hpp"
#include "db/import/ImportWarnings.hpp"
#include "db/import/Path.hpp"
#include "db/import/Readers.hpp"
#include "db/import/ValueReaders.hpp"

#include "ostrel/importers/XmlImport.hpp"

#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

namespace oi = ostrel::importers;
using namespace import;

namespace {

// configuration, materials, line styles, sketches

std::shared_ptr<ConfigParam> ImportConfigParam(const pugi::xml_node& element)
{
    const Attributes attributes(element);
    auto entity = std::make_shared<ConfigParam>();
    // The entity's id is taken from the pos attribute, not from an id attribute.
    entity->id = OptionalValue<std::wstring>(element, attributes.pos, "@pos");
    entity->name = OptionalValue<std::wstring>(element, attributes.name, "@name");
    entity->value = OptionalValue<std::wstring>(element, attributes.value, "@value");
    entity->type = OptionalValue<std::wstring>(element, attributes.type, "@type");
    return entity;
}

std::shared_ptr<Material> ImportMaterial(const pugi::xml_node& element)
{
    const Attributes attributes(element);
    auto entity = std::make_shared<Material>();
    entity->id = OptionalValue<std::wstring>(element, attributes.id, "@id");
    entity->name = OptionalValue<std::wstring>(element, attributes.name, "@name");
    // One slot per colour name, in the order of the trailing comment. The first child with a given
    // name fills its slot and later duplicates are ignored, as the first match of an XPath query
    // would be.
    std::optional<pugi::xml_node> colours[4];  // ambient, diffuse, specular, emissive
    const char* shininess = nullptr;
    const char* transparency = nullptr;
    // One pass over the children collects the colours and the shininess and transparency children,
    // instead of one query per value.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const char* name = child.name();
        if (Is(name, "color") && IsElement(child)) {
            // Its first name attribute names it, as in XPath.
            const char* value = AttributeText(child, "name");
            const int index = value == nullptr         ? -1
                              : Is(value, "ambient")  ? 0
                              : Is(value, "diffuse")  ? 1
                              : Is(value, "specular") ? 2
                              : Is(value, "emissive") ? 3
                                                      : -1;
            if (index >= 0 && !colours[index])
                colours[index] = child;
        } else if (Is(name, "shininess")) {
            TakeValue(shininess, child);
        } else if (Is(name, "transparency")) {
            TakeValue(transparency, child);
        }
    }
    // Each colour goes through RequiredElement together with the query it stands for, whether or
    // not its slot was filled.
    const auto colour = [&](int index, const char* query) {
        return oi::ImportFromNode<RGBColor>(RequiredElement<RGBColor>(colours[index], query));
    };
    entity->ambient = colour(0, "color[@name='ambient']");
    entity->diffuse = colour(1, "color[@name='diffuse']");
    entity->specular = colour(2, "color[@name='specular']");
    entity->emissive = colour(3, "color[@name='emissive']");
    // Shininess and transparency are optional, unlike the four colours.
    entity->shininess = OptionalValue<double>(element, shininess, "shininess/@value");
    entity->transparency = OptionalValue<double>(element, transparency, "transparency/@value");
    return entity;
}

std::shared_ptr<LineStyle> ImportLineStyle(const pugi::xml_node& element)
{
    const Attributes attributes(element);
    auto entity = std::make_shared<LineStyle>();
    // Every field is an optional attribute; the colour is read one component at a time as unsigned
    // short.
    entity->id = OptionalValue<std::wstring>(element, attributes.id, "@id");
    entity->name = OptionalValue<std::wstring>(element, attributes.name, "@name");
    entity->color.blue = OptionalValue<unsigned short>(element, attributes.colBlue, "@colBlue");
    entity->color.green = OptionalValue<unsigned short>(element, attributes.colGreen, "@colGreen");
    entity->color.red = OptionalValue<unsigned short>(element, attributes.colRed, "@colRed");
    entity->lineDef = OptionalValue<std::wstring>(element, attributes.lineDef, "@line_def");
    return entity;
}


// The style2D child is required for every 2D entry. Unlike the 3D style, it is read with the
// context passed in.
Style2D RequiredStyle2D(const EntryChildren& children, ImportContext& context)
{
    return ImportFromNode<Style2D>(RequiredElement<Style2D>(children.style, "style2D"), context);
}

// Both end points of a line are required.
std::shared_ptr<BasicEntry2D> ImportLine(ImportContext& context, const pugi::xml_node& element)
{
    const EntryChildren children(element);
    auto entry = context.New<Line2D>();
    entry->style = RequiredStyle2D(children, context);
    entry->start = RequiredPoint<glm::dvec2>(children.start, "point2D[@name='start']");
    entry->end = RequiredPoint<glm::dvec2>(children.end, "point2D[@name='end']");
    return entry;
}

// The centre is required, while the angles (in degrees, as Arc2D uses them) and the radius are
// optional.
std::shared_ptr<BasicEntry2D> ImportArc(ImportContext& context, const pugi::xml_node& element)
{
    const EntryChildren children(element);
    auto entry = context.New<Arc2D>();
    entry->style = RequiredStyle2D(children, context);
    entry->center = RequiredPoint<glm::dvec2>(children.center, "point2D[@name='center']");
    entry->startAngle = OptionalValue<double>(element, children.startAngle, "angle[@name='start']/@value");
    entry->endAngle = OptionalValue<double>(element, children.endAngle, "angle[@name='end']/@value");
    entry->radius = OptionalValue<double>(element, children.radius, "radius/@value");
    return entry;
}

std::shared_ptr<BasicEntry2D> ImportCircle(ImportContext& context, const pugi::xml_node& element)
{
    const EntryChildren children(element);
    auto entry = context.New<Circle2D>();
    entry->style = RequiredStyle2D(children, context);
    entry->center = RequiredPoint<glm::dvec2>(children.center, "point2D[@name='center']");
    entry->radius = OptionalValue<double>(element, children.radius, "radius/@value");
    return entry;
}


// Only the line2D, arc2D and circle2D element children of the first outerWire become entries, in
// document order. Other children are skipped without a warning.
std::shared_ptr<Sketch> ImportSketch(ImportContext& context, const pugi::xml_node& element)
{
    const Attributes attributes(element);
    auto entity = context.New<Sketch>();
    entity->id = OptionalValue<std::wstring>(element, attributes.id, "@id");
    entity->name = OptionalValue<std::wstring>(element, attributes.name, "@name");
    const pugi::xml_node wire = FirstChildElement(element, "outerWire");
    // Room for every child at once: the list is not reallocated while it grows.
    std::size_t count = 0;
    // Every child node is counted, text and unknown ones included, so the reservation is an upper
    // bound.
    for (pugi::xml_node child = wire.first_child(); child; child = child.next_sibling())
        ++count;
    entity->entries.reserve(count);
    for (pugi::xml_node child = wire.first_child(); child; child = child.next_sibling()) {
        const char* name = child.name();
        // The entry reader is chosen by the child's name; nullptr means the child is skipped.
        std::shared_ptr<BasicEntry2D> (*import)(ImportContext&, const pugi::xml_node&) =
            Is(name, "line2D") ? ImportLine : Is(name, "arc2D") ? ImportArc : Is(name, "circle2D") ? ImportCircle : nullptr;
        // The name alone is not enough: only element nodes are read.
        if (import != nullptr && IsElement(child))
            entity->entries.push_back(import(context, child));
    }
    return entity;
}

// parts, solids, assemblies

// A material reference that names no material: the element is left without one.
void ReportNoMaterial(const char* id, const char* nodeName)
{
    ReportImportWarning(std::string("no element ") + id + " for @materialref, node=" + nodeName);
}

// The element data of a part or an assembly: "@id", "@name", "@materialref" and the
// mode of its "attributeList/attrib" elements.
void ReadElementData(ImportContext& context, const pugi::xml_node& element, const Attributes& attributes,
                     Element& entity)
{
    entity.id = OptionalValue<std::wstring>(element, attributes.id, "@id");
    entity.name = OptionalValue<std::wstring>(element, attributes.name, "@name");
    // FindOptional is given both an ASCII lookup and a wide lookup into the context's materials.
    entity.material = FindOptional(
        element, attributes.materialRef, "@materialref",
        [&](std::string_view id) { return context.FindMaterialAscii(id); },
        [&](const std::wstring& id) { return context.FindMaterial(id); });
    // A missing or empty materialref leaves the element without a material and no warning. A
    // non-empty one that finds nothing is reported.
    if (!entity.material && attributes.materialRef != nullptr && *attributes.materialRef != '\0')
        ReportNoMaterial(attributes.materialRef, element.name());
    // NONE stays unless an attrib named tv_prop_bool_op carries one of the three known values.
    // With several such attribs the last known value wins, and an unknown value keeps the previous
    // mode.
    entity.boolMode = "NONE";
    for (pugi::xml_node list = element.first_child(); list; list = list.next_sibling()) {
        if (!Is(list.name(), "attributeList") || !IsElement(list))
            continue;
        for (pugi::xml_node attrib = list.first_child(); attrib; attrib = attrib.next_sibling()) {
            if (!Is(attrib.name(), "attrib") || !IsElement(attrib))
                continue;
            if (!Is(OptionalText(attrib, AttributeText(attrib, "name"), "@name"), "tv_prop_bool_op"))
                continue;
            const char* mode = OptionalText(attrib, AttributeText(attrib, "value"), "@value");
            if (Is(mode, "3-union,all"))
                entity.boolMode = "UNION_ALL";
            else if (Is(mode, "4-subtract,all"))
                entity.boolMode = "SUBTRACT_ALL";
            else if (Is(mode, "6-intersect,all"))
                entity.boolMode = "INTERSECT_ALL";
        }
    }
}


std::shared_ptr<Sketch> FindSketchOf(ImportContext& context, const pugi::xml_node& element,
                                     const SolidChildren& children)
{
    // Returns null when there is no sketchref or it names no registered sketch; only the second
    // case is reported. Every sketch is registered before any part is read, so the order of the
    // sketch list and the parts in the file does not matter.
    auto sketch = FindOptional(
        element, children.sketchRef, "sketchref/@value",
        [&](std::string_view id) { return context.FindSketchAscii(id); },
        [&](const std::wstring& id) { return context.FindSketch(id); });
    // Without its profile the solid is not made: said as a component naming nothing is.
    if (!sketch && children.sketchRef != nullptr)
        ReportImportWarning(std::string("no element ") + children.sketchRef + " for sketchref/@value, node=" +
                            element.name());
    return sketch;
}

// What every solid reads first: its boolean operation, style and placement. An
// operation it does not know (a misspelt "substract", "Union") leaves the solid
// without one, which turns a cutter into a solid of its own: said.
void ReadSolidCommon(const pugi::xml_node& element, const char* partId, const SolidChildren& children,
                     BasicEntry3D& solid)
{
    // A missing boolOp child becomes an empty node, whose attributes are empty, so op and simple
    // read as absent.
    const pugi::xml_node boolOp = children.boolOp.value_or(pugi::xml_node());
    const pugi::xml_attribute op = boolOp.attribute("op");
    const char* operation = OptionalText(boolOp, op ? op.value() : nullptr, "@op");
    // union is 1, subtract is 2, intersect is 3 and anything else is 0. Matching is exact, so a
    // difference in case falls to 0.
    solid.boolOp = Is(operation, "union") ? 1 : Is(operation, "subtract") ? 2 : Is(operation, "intersect") ? 3 : 0;
    // An empty op or "none" is a deliberate 0 and is not reported.
    if (solid.boolOp == 0 && *operation != '\0' && !Is(operation, "none"))
        ReportImportWarning(std::string("op '") + operation + "' of a " + element.name() + " of part " + partId +
                            " is none of union, subtract, intersect, none: the solid has no operation");
    const pugi::xml_attribute simple = boolOp.attribute("simple");
    // simple is true only for the integer value 1.
    solid.simple = OptionalValue<int>(boolOp, simple ? simple.value() : nullptr, "@simple") == 1;
    solid.style = oi::ImportFromNode<Style3D>(RequiredElement<Style3D>(children.style, "style3D"));
    // Without a transform child, the solid keeps its default transform.
    if (children.transform)
        solid.transform = ReadMatrix(*children.transform);
}

// One solid of the kinds a part's geometry holds, or nothing for another element.
std::shared_ptr<BasicEntry3D> ImportSolid(ImportContext& context, const pugi::xml_node& element, const char* kind,
                                          const char* partId)
{
    constexpr const char* start = "point3D[@name='start']";
    constexpr const char* center = "point3D[@name='center']";
    // read builds the children once, fills in the common fields and then the kind's own fields,
    // and returns the solid as a base pointer.
    const auto read = [&](auto solid, auto&& readOwn) {
        const SolidChildren children(element);
        ReadSolidCommon(element, partId, children, *solid);
        readOwn(children, *solid);
        return std::shared_ptr<BasicEntry3D>(std::move(solid));
    };
    // Cones and cylinders share the same fields: a start point, a radius and a height.
    const auto alongZ = [&](const SolidChildren& children, auto& solid) {
        solid.start = RequiredPoint<glm::dvec3>(children.start, start);
        solid.radius = OptionalValue<double>(element, children.radius, "radius/@value");
        solid.height = OptionalValue<double>(element, children.height, "height/@value");
    };
    // The caller has seen the common "solid_".
    const char* own = kind + 6;
    // The part after the prefix must match exactly: "solid_block" reads a block, but
    // "solid_blocks" reads nothing.
    if (Is(own, "block"))
        return read(context.New<Block3D>(), [&](const SolidChildren& children, Block3D& solid) {
            solid.start = RequiredPoint<glm::dvec3>(children.start, start);
            solid.end = RequiredPoint<glm::dvec3>(children.end, "point3D[@name='end']");
        });
    if (Is(own, "cone"))
        return read(context.New<Cone3D>(), alongZ);
    if (Is(own, "cylinder"))
        return read(context.New<Cylinder3D>(), alongZ);
    if (Is(own, "sphere"))
        return read(context.New<Sphere3D>(), [&](const SolidChildren& children, Sphere3D& solid) {
            solid.center = RequiredPoint<glm::dvec3>(children.center, center);
            solid.radius = OptionalValue<double>(element, children.radius, "radius/@value");
        });
    if (Is(own, "torus"))
        return read(context.New<Torus3D>(), [&](const SolidChildren& children, Torus3D& solid) {
            solid.center = RequiredPoint<glm::dvec3>(children.center, center);
            solid.majorRadius = OptionalValue<double>(element, children.majorRadius, "majorradius/@value");
            solid.minorRadius = OptionalValue<double>(element, children.minorRadius, "minorradius/@value");
        });
    if (Is(own, "extrude"))
        return read(context.New<Extrude3D>(), [&](const SolidChildren& children, Extrude3D& solid) {
            solid.start = RequiredPoint<glm::dvec3>(children.start, start);
            solid.length = OptionalValue<double>(element, children.length, "length/@value");
            solid.angle = OptionalValue<double>(element, children.angle, "angle/@value");
            // A failed sketch lookup leaves the extrusion without a profile and is reported.
            solid.sketch = FindSketchOf(context, element, children);
        });
    if (Is(own, "revolve"))
        return read(context.New<Revolve3D>(), [&](const SolidChildren& children, Revolve3D& solid) {
            solid.start = RequiredPoint<glm::dvec3>(children.start, start);
            solid.axis = RequiredPoint<glm::dvec3>(children.axis, "axis");
            solid.angle = OptionalValue<double>(element, children.angle, "angle/@value");
            // The sketch transform is optional; without it the solid keeps its default.
            if (children.sketchTransform)
                solid.sketchTransform = ReadMatrix(*children.sketchTransform);
            solid.sketch = FindSketchOf(context, element, children);
        });
    // For any other kind the caller reports an unknown element and skips it.
    return nullptr;
}

std::shared_ptr<Part> ImportPart(ImportContext& context, const pugi::xml_node& element)
{
    const Attributes attributes(element);
    auto part = context.New<Part>();
    ReadElementData(context, element, attributes, *part);
    // The part is registered before its geometry is read, even when its type skips the geometry,
    // so components can find it by id either way.
    context.Register(std::shared_ptr<Element>(part), part->id);
    const char* type = OptionalText(element, attributes.type, "@type");
    std::string_view asciiType;
    // Geometry is read only when @type is absent, empty or exactly geom; any other type returns
    // the part without solids. A type that is not ASCII is compared after widening.
    if (!AsciiText(type, asciiType)) {
        const std::wstring wide = WideOf(type, element, "@type");
        if (!wide.empty() && wide != L"geom")
            return part;
    } else if (!asciiType.empty() && asciiType != "geom") {
        return part;
    }
    const pugi::xml_node geometry = FirstChildElement(element, "geometry");
    // Every child node is counted, so the reservation is an upper bound for the solids kept.
    std::size_t count = 0;
    for (pugi::xml_node child = geometry.first_child(); child; child = child.next_sibling())
        ++count;
    part->solids.reserve(count);
    // An empty id stands in for a missing one in warning texts.
    const char* partId = attributes.id != nullptr ? attributes.id : "";
    for (pugi::xml_node child = geometry.first_child(); child; child = child.next_sibling()) {
        if (!IsElement(child))
            continue;
        const char* name = child.name();
        std::shared_ptr<BasicEntry3D> solid;
        // The first-letter test spares strncmp for most names. Only names that start with solid_
        // reach ImportSolid, and every other element is reported as unknown and skipped.
        if (name[0] == 's' && std::strncmp(name, "solid_", 6) == 0)
            solid = ImportSolid(context, child, name, partId);
        if (solid)
            part->solids.push_back(std::move(solid));
        else
            ReportImportWarning(std::string("unknown element ") + name + " in geometry of part " + partId + ", skipped");
    }
    return part;
}

std::shared_ptr<Assembly> ImportAssembly(ImportContext& context, const pugi::xml_node& element)
{
    const Attributes attributes(element);
    auto assembly = context.New<Assembly>();
    ReadElementData(context, element, attributes, *assembly);
    // The assembly is registered before its components are read, so a component that names it is
    // found and rejected as itself instead of being reported as unknown.
    context.Register(std::shared_ptr<Element>(assembly), assembly->id);
    std::size_t count = 0;
    for (pugi::xml_node component = element.first_child(); component; component = component.next_sibling())
        ++count;
    assembly->children.reserve(count);
    for (pugi::xml_node component = element.first_child(); component; component = component.next_sibling()) {
        if (!Is(component.name(), "component") || !IsElement(component))
            continue;
        const char* instanceOf = AttributeText(component, "instance_of");
        oi::Required<std::wstring>(instanceOf, "@instance_of");
        std::string_view asciiId;
        // The lookup sees only the parts and assemblies registered so far, so an assembly can use
        // only assemblies that come earlier in the file.
        std::shared_ptr<Element> child = AsciiText(instanceOf, asciiId)
                                             ? context.FindElementAscii(asciiId)
                                             : context.FindElement(WideOf(instanceOf, component, "@instance_of"));
        // Neither an unknown element nor the assembly itself may become a child:
        // the emission needs every child present and a tree without cycles.
        if (!child) {
            ReportImportWarning(std::string("no element ") + instanceOf + " for @instance_of, node=component, skipped");
            continue;
        }
        if (child.get() == assembly.get()) {
            ReportImportWarning(std::string("assembly ") + instanceOf +
                                " lists itself in @instance_of, node=component, skipped");
            continue;
        }
        // A component without a material reference keeps the child's own material; one
        // that names no material leaves the child without one.
        const char* ref = OptionalText(component, AttributeText(component, "materialref"), "@materialref");
        // The material is set on the shared child entity itself, so it applies wherever that child
        // is held, including the database's own list.
        if (*ref != '\0') {
            std::string_view asciiRef;
            child->material = AsciiText(ref, asciiRef) ? context.FindMaterialAscii(asciiRef)
                                                       : context.FindMaterial(WideOf(ref, component, "@materialref"));
            if (!child->material)
                ReportNoMaterial(ref, "component");
        }
        assembly->children.push_back(std::move(child));
    }
    return assembly;
}

}  // namespace

void ImportTarvelDB(ImportContext& context, const pugi::xml_node& geom, TarvelDB& database)
{
    // The paths are parsed once for all calls; each names one section below geom.
    static const Path configs("tvConfiguration/configParams/configPos"), materials("materialsList/material"),
        lineStyles("lineStylesList/lineStyle"), sketches("sketchList/sketch"), parts("part"),
        assemblies("assembly");
    // Warnings reported while this scope is alive are collected here and read back as losses at
    // the end.
    const ImportWarningsScope warnings;
    // One walk over the (many) children of geom finds where every section starts.
    static const Path* const sectionPaths[] = {&configs, &materials, &lineStyles, &sketches, &parts, &assemblies};
    constexpr std::size_t sectionCount = std::size(sectionPaths);
    // One list of start nodes per section path, in document order.
    std::vector<pugi::xml_node> starts[sectionCount];
    pugi::xml_node author, format;
    std::size_t elements = 0;
    for (pugi::xml_node child = geom.first_child(); child; child = child.next_sibling()) {
        // Every child of geom is counted, of any node type, so the element table is sized for at
        // least the parts and assemblies it will hold.
        ++elements;
        const char* name = child.name();
        // A path that is not walkable is left to ForEachElement over geom later.
        for (std::size_t i = 0; i < sectionCount; ++i)
            if (sectionPaths[i]->Walkable() && sectionPaths[i]->FirstStepSelects(child, name))
                starts[i].push_back(child);
        if (child.type() == pugi::node_element) {
            // Only the first author element and the first format element are kept.
            if (!author && std::strcmp(name, "author") == 0)
                author = child;
            else if (!format && std::strcmp(name, "format") == 0)
                format = child;
        }
    }
    context.ReserveElements(elements);
    // Runs f on each element of a section, starting from the recorded nodes when the path is
    // walkable and from geom otherwise.
    const auto forEach = [&](std::size_t section, auto&& f) {
        const Path& path = *sectionPaths[section];
        if (!path.Walkable()) {
            path.ForEachElement(geom, f);
            return;
        }
        for (const pugi::xml_node& start : starts[section])
            path.ForEachElementBelow(start, f);
    };

    // The sections run in this order because each may look up entities registered by the ones
    // before it.
    forEach(0, [&](const pugi::xml_node& e) { database.AddConfigParam(ImportConfigParam(e)); });
    forEach(1, [&](const pugi::xml_node& e) {
        auto entity = ImportMaterial(e);
        context.Register(entity, entity->id);
        database.AddMaterial(entity);
    });
    forEach(2, [&](const pugi::xml_node& e) {
        auto entity = ImportLineStyle(e);
        context.Register(entity, entity->id);
        database.AddLineStyle(entity);
    });
    forEach(3, [&](const pugi::xml_node& e) {
        auto entity = ImportSketch(context, e);
        context.Register(entity, entity->id);
        database.AddSketch(entity);
    });
    forEach(4, [&](const pugi::xml_node& e) { database.AddPart(ImportPart(context, e)); });
    forEach(5, [&](const pugi::xml_node& e) { database.AddAssembly(ImportAssembly(context, e)); });
    // A missing author or format is a null node whose attribute is empty, so its value reads as
    // absent.
    const pugi::xml_attribute authorValue = author.attribute("value");
    const pugi::xml_attribute formatUnit = format.attribute("unit");
    database.SetAuthor(OptionalValue<std::wstring>(author, authorValue ? authorValue.value() : nullptr, "@value"));
    database.SetUnit(OptionalValue<std::wstring>(format, formatUnit ? formatUnit.value() : nullptr, "@unit"));
    // Only a unit that is present and unknown is reported; UnitDivisorOf gives 0 for it.
    if (formatUnit && UnitDivisorOf(database.unit) == 0)
        ReportImportWarning(std::string("unit '") + formatUnit.value() +
                            "' is none of mm, cm, dm, m: lengths are taken as they stand");
    database.lossWarnings = warnings.Losses();
    // valid is set last, after every section, the author and the unit have been read.
    database.valid = true;
}

// Builds a fresh database and fills it through the overload above.
TarvelDB ImportTarvelDB(ImportContext& context, const pugi::xml_node& geom)
{
    TarvelDB database;
    ImportTarvelDB(context, geom, database);
    return database;
}

}  // namespace tarvel
