#include "db/Entities.hpp"
#include "db/gdl/GdlWriter.hpp"
#include "db/gdl/LineText.hpp"
#include "db/gdl/PlacementLines.hpp"

#include <memory>

namespace tarvel {

using emit::ScriptLine;

void Extrude3D::EmitGDL(GdlWriter& writer)
{
    // Without its sketch there is no profile: the part's group stays empty.
    if (!sketch)
        return;
    const std::shared_ptr<Sketch> profile = sketch;
    profile->EmitGDL(writer);
    emit::AppendTransformLine(writer, transform);
    emit::AppendOffsetLine(writer, start);
    (ScriptLine(writer, "    PRISM_ NSP/3, ") << length / writer.unitDivisor << ", ").End();
    writer.AppendUtf8("        GET(NSP)");
    ScriptLine(writer, "    DEL 2").EndWithEmptyLine();
}

}  // namespace tarvel
