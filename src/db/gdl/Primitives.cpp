/*
 * Writes the 3D text of block, cone, cylinder, sphere and torus solids. Each opens with the XFORM
 * and ADD placement lines and adds any mirroring or rotation it needs. It then writes its
 * statement with lengths divided by the unit divisor, takes back its transformations with DEL
 * lines in reverse order, and ends with an empty line.
 */
#include "db/Entities.hpp"
#include "db/gdl/LineText.hpp"
#include "db/gdl/PlacementLines.hpp"

#include <cmath>

namespace tarvel {

using emit::ScriptLine;

void BasicEntry3D::EmitGDL(GdlWriter&) {}

void Block3D::EmitGDL(GdlWriter& writer)
{
    const double u = writer.unitDivisor;
    emit::AppendTransformLine(writer, transform);
    emit::AppendOffsetLine(writer, start);
    // A side that runs from the greater coordinate to the smaller is mirrored, so BLOCK gets
    // positive sizes. For example, start.x 5 and end.x 2 give MULX -1 and a width of 3 when u is
    // 1.
    const bool mirror[3] = {start.x > end.x, start.y > end.y, start.z > end.z};
    const char* mirrorLines[3] = {"    MULX -1", "    MULY -1", "    MULZ -1"};
    for (int axis = 0; axis < 3; ++axis)
        if (mirror[axis])
            writer.AppendUtf8(mirrorLines[axis]);
    (ScriptLine(writer, "    BLOCK ") << std::fabs(end.x - start.x) / u << ", " << std::fabs(end.y - start.y) / u
                                         << ", " << std::fabs(end.z - start.z) / u)
        .End();
    // Each mirror line is one transformation with its own DEL 1, removed newest first. DEL 2 then
    // removes the XFORM and the ADD.
    for (int axis = 2; axis >= 0; --axis)
        if (mirror[axis])
            writer.AppendUtf8("    DEL 1");
    ScriptLine(writer, "    DEL 2").EndWithEmptyLine();
}

namespace {

// Cone and cylinder: mirrored on z for a negative height.
void EmitAlongZ(GdlWriter& writer, const glm::dmat4& transform, const glm::dvec3& start, double radius, double height,
                const char* statement, bool cone)
{
    const double u = writer.unitDivisor;
    emit::AppendTransformLine(writer, transform);
    emit::AppendOffsetLine(writer, start);
    const bool mirrored = height < 0;
    const double h = mirrored ? height * -1 : height;
    if (mirrored)
        writer.AppendUtf8("    MULZ -1");
    ScriptLine line(writer, statement);
    line << h / u << ", " << radius / u;
    // The cone adds a top radius of 0 and two angles of 90 after its height and radius.
    if (cone)
        line << ", 0, 90, 90";
    line.End();
    if (mirrored)
        writer.AppendUtf8("    DEL 1");
    ScriptLine(writer, "    DEL 2").EndWithEmptyLine();
}

}  // namespace

void Cone3D::EmitGDL(GdlWriter& writer)
{
    // A zero, negative or NaN radius fails this test, and the solid writes nothing.
    if (!(radius > 0))
        return;
    EmitAlongZ(writer, transform, start, radius, height, "    CONE ", true);
}

void Cylinder3D::EmitGDL(GdlWriter& writer)
{
    if (!(radius > 0))
        return;
    EmitAlongZ(writer, transform, start, radius, height, "    CYLIND ", false);
}

void Sphere3D::EmitGDL(GdlWriter& writer)
{
    if (!(radius > 0))
        return;
    emit::AppendTransformLine(writer, transform);
    emit::AppendOffsetLine(writer, center);
    (ScriptLine(writer, "    SPHERE ") << radius / writer.unitDivisor).End();
    ScriptLine(writer, "    DEL 2").EndWithEmptyLine();
}

void Torus3D::EmitGDL(GdlWriter& writer)
{
    if (!(majorRadius > minorRadius))
        return;
    // This is half the gap between the radii: major 10 and minor 4 give d 3 when u is 1.
    const double d = (majorRadius - minorRadius) * 0.5 / writer.unitDivisor;
    emit::AppendTransformLine(writer, transform);
    emit::AppendOffsetLine(writer, center);
    writer.AppendUtf8("    ROTY -90");
    (ScriptLine(writer, "    REVOLVE 2, 360, 128, 0, ") << d << ", 900, " << d << ", 360, 4001").End();
    // Three transformations are taken back here: the XFORM, the ADD and the ROTY.
    ScriptLine(writer, "    DEL 3").EndWithEmptyLine();
}

}  // namespace tarvel
