#include "db/gdl/PlacementLines.hpp"

#include "db/gdl/LineText.hpp"

#include <cstring>

namespace tarvel::emit {

void AppendTransformLine(GdlWriter& writer, const glm::dmat4& transform)
{
    const double u = writer.unitDivisor;
    // Most solids stand untransformed: their line is always the same text.
    static const glm::dmat4 identity(1.0);
    if (u > 0 && std::memcmp(&transform[0][0], &identity[0][0], 12 * sizeof(double)) == 0) {
        writer.AppendUtf8("    XFORM 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0");
        return;
    }
    ScriptLine line(writer, "    XFORM ");
    for (int c = 0; c < 3; ++c) {
        if (c > 0)
            line << ", ";
        // Element (r, c) is transform[c][r]; only the translation (row 3) is a length.
        line << transform[c][0] << ", " << transform[c][1] << ", " << transform[c][2] << ", " << transform[c][3] / u;
    }
    line.End();
}

void AppendOffsetLine(GdlWriter& writer, const glm::dvec3& point)
{
    const double u = writer.unitDivisor;
    (ScriptLine(writer, "    ADD ") << point.x / u << ", " << point.y / u << ", " << point.z / u).End();
}

}  // namespace tarvel::emit
