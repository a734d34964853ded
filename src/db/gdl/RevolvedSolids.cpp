/*
 * Writes a revolved solid. Its sketch is written first, with axisAngle, skipAxisPoints and mirrorY
 * set for the sketch's AxisSide and EmitGDL calls. These fields are cleared afterwards so that no
 * later sketch sees them. Then come the placement, the sketch transform, a turn onto the axis, any
 * mirroring, and a REVOLVE of what GET(NSP) takes, followed by DEL lines.
 */
#include "db/Entities.hpp"
#include "db/gdl/GdlWriter.hpp"
#include "db/gdl/LineText.hpp"
#include "db/gdl/PlacementLines.hpp"

#include "ostrel/interop/HostApi.hpp"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace tarvel {

using emit::ScriptLine;

namespace {

void ClearProfileState(GdlWriter& writer)
{
    writer.axisAngle = 0;
    writer.skipAxisPoints = false;
    writer.mirrorY = false;
}

// The two comment lines in the text, and the warning that tells the user.
void Refuse(GdlWriter& writer, std::string_view reason)
{
    writer.AppendUtf8("! ERROR");
    writer.AppendUtf8(
        "! Sketch of revolve is invalid, cannot be revolved around axis because it has - and + Y coordinates.");
    // The state is cleared on refusal too, so a refused profile leaves nothing behind for the next
    // sketch.
    ClearProfileState(writer);
    // The two comment lines are the same for every refusal. Only this warning carries the reason
    // and, when one is set, the part's id.
    std::string text = "GDL generation warning: a revolve of part ";
    if (writer.partId != nullptr)
        text += IdInReport(*writer.partId);
    (text += " is not made: ") += reason;
    // ASCII, the usual case, is handed over unit for unit; a file's refusals are many.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        HostApi_Report(GS::UniString(std::u16string(text.begin(), text.end())), false);
    else
        HostApi_Report(GS::UniString(text.c_str(), GS::CC_UTF8), false);
    ++writer.refusedSolids;
}

constexpr std::string_view kProfileOnBothSides = "its profile lies on both sides of its axis or on it";

bool Finite(const glm::dmat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

// The angle that turns the revolution axis, seen in the sketch's plane, onto the
// positive x axis; false when the axis gives no direction there.
bool AxisAngle(const Revolve3D& solid, double& alpha)
{
    const double determinant = glm::determinant(solid.sketchTransform);
    // A singular or non-finite sketch transform has no inverse to map the axis with.
    if (!(determinant != 0) || !std::isfinite(determinant) || !Finite(solid.sketchTransform))
        return false;
    const glm::dmat4 inverse = glm::inverse(solid.sketchTransform);
    // Points are row vectors: component c is x M(0, c) + y M(1, c) + z M(2, c) + M(3, c).
    const glm::dvec4 mapped = glm::dvec4(solid.axis, 1.0) * inverse;
    // Only x and y of the mapped axis count, since they give its direction in the sketch's plane.
    const double ax = mapped.x;
    const double ay = mapped.y;
    const double d = std::sqrt(ax * ax + ay * ay);
    const double dx = ax / d;
    const double dy = ay / d;
    // When d is zero, the divisions above give NaN, and this test catches that too.
    if (!(d > 0) || !std::isfinite(d) || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    // acos gives 0 to pi and loses the sign of dy, so the rotation test below settles the sign.
    // For (0, 1), acos gives pi/2, which turns the axis to (-1, 0), so alpha becomes -pi/2.
    alpha = std::acos(std::clamp(dx, -1.0, 1.0));
    const double x = dx * std::cos(alpha) - dy * std::sin(alpha);
    const double y = dx * std::sin(alpha) + dy * std::cos(alpha);
    if (!(std::fabs(1 - x) < 0.0001 && std::fabs(y) < 0.0001))
        alpha = -alpha;
    return std::isfinite(alpha);
}

}  // namespace

void Revolve3D::EmitGDL(GdlWriter& writer)
{
    if (!sketch)
        return;
    const std::shared_ptr<Sketch> profile = sketch;
    double alpha = 0;
    if (!AxisAngle(*this, alpha)) {
        Refuse(writer, "its axis gives no direction in the plane of its sketch");
        return;
    }
    writer.axisAngle = alpha;
    writer.skipAxisPoints = true;
    // A result of 0 is refused. On -1 the angle is negated and the side is checked again; a second
    // -1 sets mirrorY for the sketch.
    const std::int16_t first = profile->AxisSide(writer);
    std::int16_t second = 0;
    if (first == 0) {
        Refuse(writer, kProfileOnBothSides);
        return;
    }
    if (first == -1) {
        alpha = -alpha;
        writer.axisAngle = alpha;
        second = profile->AxisSide(writer);
        if (second == 0) {
            Refuse(writer, kProfileOnBothSides);
            return;
        }
        if (second == -1)
            writer.mirrorY = true;
    }
    profile->EmitGDL(writer);
    ClearProfileState(writer);

    emit::AppendTransformLine(writer, transform);
    emit::AppendOffsetLine(writer, start);
    emit::AppendTransformLine(writer, sketchTransform);
    (ScriptLine(writer, "    ROTZ ") << alpha * 57.29577951308232 * (-1)).End();
    if (first == -1)
        writer.AppendUtf8("    MULZ -1");
    if (second == -1)
        writer.AppendUtf8("    MULY -1");
    (ScriptLine(writer, "    REVOLVE NSP/3, ") << angle << ", 1+2+4+8+16+32+0+128+256,").End();
    writer.AppendUtf8("        GET(NSP)");
    // DEL 4 takes back both XFORMs, the ADD and the ROTZ, and each mirror line gets its own DEL 1.
    writer.AppendUtf8("    DEL 4");
    if (first == -1)
        writer.AppendUtf8("    DEL 1");
    if (second == -1)
        writer.AppendUtf8("    DEL 1");
    writer.AppendUtf8("");
}

}  // namespace tarvel
