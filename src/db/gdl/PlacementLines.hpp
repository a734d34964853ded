// The placement lines with which every solid opens: its transform and its reference
// point, lengths divided by the writer's unit divisor.
#pragma once

#include "db/gdl/GdlWriter.hpp"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace tarvel::emit {

// "    XFORM " with columns 0 to 2 of the matrix, each column's row-3 value divided by u.
void AppendTransformLine(GdlWriter& writer, const glm::dmat4& transform);
// "    ADD " with the point divided by u.
void AppendOffsetLine(GdlWriter& writer, const glm::dvec3& point);

}  // namespace tarvel::emit
