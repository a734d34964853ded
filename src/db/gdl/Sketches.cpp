/*
 * Writes the lines, arcs and circles of a sketch as script PUT lines through a GdlWriter, and
 * finds on which side of the axis a sketch lies. Each point goes through Map, which turns it by
 * the writer's axis angle, mirrors y when asked and divides by the unit divisor. Sketch::EmitGDL
 * and Sketch::AxisSide set the writer's entryCount and entryIndex before each entry runs, and the
 * entries read them to treat the first and last entry differently. EmitGDL also carries the last
 * written point in lastX/lastY, so that an arc can pick its direction. An entry's side is 1 or -1,
 * 0 for on the axis, and 2 for crossing it.
 */
#include "db/gdl/Sketches.hpp"

#include "db/Entities.hpp"
#include "db/gdl/GdlWriter.hpp"
#include "db/gdl/LineText.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tarvel {

using emit::ScriptLine;

namespace {

// Turns degrees into radians: arc angles are stored in degrees, and ArcPoint and Arc2D::AxisSide
// multiply them by this.
constexpr double kDegree = 0.017453292519943295;
// Distances and signed values smaller than this count as zero, that is, as on the axis.
constexpr double kTolerance = 0.000001;

// The cosine and sine of the axis angle, worked out once for the many points of a
// profile (the same angle, bit for bit, gives the same values).
struct Turn {
    double cos;
    double sin;
};

// Caches, per thread, the cosine and sine of the last angle, keyed by its exact bit pattern, so
// that a repeated angle skips std::cos and std::sin. Comparing bits keeps -0.0 and +0.0 apart and
// lets an identical NaN match itself.
Turn TurnOf(double angle)
{
    // The starting key is the bits of +0.0, which matches the starting value {1, 0}, so an axis
    // angle of +0.0 never calls std::cos.
    thread_local std::uint64_t lastBits = 0;  // +0.0
    thread_local Turn last{1.0, 0.0};
    const auto bits = std::bit_cast<std::uint64_t>(angle);
    if (bits != lastBits) {
        last = {std::cos(angle), std::sin(angle)};
        lastBits = bits;
    }
    return last;
}

// A profile point in the writer's frame: turned by the axis angle, mirrored when
// asked, divided by the unit divisor.
glm::dvec2 Map(const GdlWriter& writer, double x, double y)
{
    const Turn turn = TurnOf(writer.axisAngle);
    const double c = turn.cos;
    const double s = turn.sin;
    // A plain rotation. Example: with c 0 and s 1, the point (1, 0) gives mx 0 and my 1, before
    // mirroring and division.
    double mx = x * c - y * s;
    double my = y * c + x * s;
    // Mirroring comes after the turn and before the division by the unit divisor.
    if (writer.mirrorY)
        my = -my;
    return {mx / writer.unitDivisor, my / writer.unitDivisor};
}

// The turned y of a sketch point: its signed distance from the axis.
double TurnedY(const GdlWriter& writer, double x, double y)
{
    // The same value as Map's my before mirroring and division, so a side is found in sketch units
    // and ignores mirrorY.
    const Turn turn = TurnOf(writer.axisAngle);
    return y * turn.cos + x * turn.sin;
}

// The arc's extent in degrees, counterclockwise from start to end. Example: start 350 and end 10
// give -340 + 360 = 20. Equal angles give 0, not a full turn.
double Sweep(const Arc2D& arc)
{
    double sweep = arc.endAngle - arc.startAngle;
    if (sweep < 0)
        sweep += 360;
    return sweep;
}

// The point at an angle in degrees on the arc's circle, in sketch coordinates, before Map.
glm::dvec2 ArcPoint(const Arc2D& arc, double angle)
{
    return {arc.center.x + arc.radius * std::cos(angle * kDegree), arc.center.y + arc.radius * std::sin(angle * kDegree)};
}

// The status text is appended as given, so it must bring its own leading separator.
void PutText(GdlWriter& writer, double a, double b, const char* status)
{
    (ScriptLine(writer, "    PUT ") << a << ", " << b << std::string_view(status)).End();
}

// Whether the sweep between t0 and t1 (radians) passes an angle congruent to a. A
// sweep may run downward (a negative sweep stays negative), so the range is taken
// between the smaller and the larger end.
bool Passes(double t0, double t1, double a)
{
    constexpr double kTurn = 6.283185307179586;
    const double low = std::fmin(t0, t1);
    const double high = std::fmax(t0, t1);
    // k is the smallest whole number of turns that lifts a to at least low, so a + kTurn * k is
    // the first congruent angle at or above low. Example: low 0, high 2, a 1.5 gives k =
    // ceil(-0.239) = 0, and 1.5 <= 2 passes.
    const double k = std::ceil((low - a) / kTurn);
    // An infinite or NaN bound makes k non-finite, and the sweep then counts as passing nothing.
    if (!std::isfinite(k))
        return false;
    return a + kTurn * k <= high;
}

}  // namespace

std::int16_t SignWithTolerance(double value)
{
    // The tolerance is checked first, so tiny values of either sign give 0. NaN fails every
    // comparison below.
    if (std::fabs(value) < kTolerance)
        return 0;
    if (value > 0)
        return 1;
    if (value < 0)
        return -1;
    return 0;  // not a number: no side
}

void BasicEntry2D::EmitGDL(GdlWriter&) {}

// The first entry writes both ends, and later entries write only their end, because the previous
// entry already wrote the shared start. With skipAxisPoints, a first line that lies on the axis
// drops its start, and a last line that lies on the axis writes nothing. lastX/lastY always become
// the mapped end, even when nothing is written.
void Line2D::EmitGDL(GdlWriter& writer)
{
    const glm::dvec2 s = Map(writer, start.x, start.y);
    const glm::dvec2 e = Map(writer, end.x, end.y);
    writer.lastX = e.x;
    writer.lastY = e.y;
    if (writer.entryIndex == 0) {
        if (!(writer.skipAxisPoints && std::fabs(s.y) <= kTolerance && std::fabs(e.y) <= kTolerance))
            writer.Put(s.x, s.y);
        writer.Put(e.x, e.y);
        return;
    }
    // True only for the final entry of the count that Sketch set.
    const bool last = writer.entryIndex + 1 == writer.entryCount;
    if (writer.skipAxisPoints && last && std::fabs(s.y) < kTolerance && std::fabs(e.y) < kTolerance)
        return;
    writer.Put(e.x, e.y);
}

// Only the first entry looks at its start, because later entries share it with the previous one.
// Example: start 1 and end 0 give 1; start 1 and end -1 give 2, a crossing.
std::int16_t Line2D::AxisSide(GdlWriter& writer)
{
    const std::int16_t endSide = SignWithTolerance(TurnedY(writer, end.x, end.y));
    if (writer.entryIndex != 0)
        return endSide;
    const std::int16_t startSide = SignWithTolerance(TurnedY(writer, start.x, start.y));
    if (startSide == 0)
        return endSide;
    if (endSide == 0)
        return startSide;
    return startSide == endSide ? startSide : 2;
}

// The first entry writes its start point, its centre and its sweep. A later entry writes its
// centre and a sweep whose sign depends on which end lies nearer the last written point. Mirroring
// flips the sweep's sign because it reverses the turning direction.
void Arc2D::EmitGDL(GdlWriter& writer)
{
    const glm::dvec2 o = Map(writer, center.x, center.y);
    const glm::dvec2 sketchStart = ArcPoint(*this, startAngle);
    const glm::dvec2 sketchEnd = ArcPoint(*this, endAngle);
    const glm::dvec2 s = Map(writer, sketchStart.x, sketchStart.y);
    const glm::dvec2 e = Map(writer, sketchEnd.x, sketchEnd.y);
    double sweep = Sweep(*this);
    if (writer.mirrorY)
        sweep = -sweep;
    if (writer.entryIndex == 0) {
        PutText(writer, s.x, s.y, ", 15");
        PutText(writer, o.x, o.y, ", 900");
        PutText(writer, 0, sweep, ", 4015");
        writer.lastX = e.x;
        writer.lastY = e.y;
        return;
    }
    PutText(writer, o.x, o.y, ", 900");
    // Squared distances from the last written point to the arc's mapped start and end. The arc is
    // drawn away from the nearer end. Example: a last point at s gives dS 0, so the sweep runs
    // forward to e. A tie takes the reversed sweep and ends at s.
    const double dS = (writer.lastX - s.x) * (writer.lastX - s.x) + (writer.lastY - s.y) * (writer.lastY - s.y);
    const double dE = (writer.lastX - e.x) * (writer.lastX - e.x) + (writer.lastY - e.y) * (writer.lastY - e.y);
    if (dE > dS) {
        PutText(writer, 0, sweep, ", 4015");
        writer.lastX = e.x;
        writer.lastY = e.y;
    } else {
        PutText(writer, 0, -sweep, ", 4015");
        writer.lastX = s.x;
        writer.lastY = s.y;
    }
}

// cy is the centre's turned y and t is the arc angle plus the axis angle, so yAt(t) = cy +
// r·sin(t) is the turned y of the arc point at that angle.
std::int16_t Arc2D::AxisSide(GdlWriter& writer)
{
    const double cy = TurnedY(writer, center.x, center.y);
    const double r = radius;
    const double sweep = Sweep(*this);
    const double theta = writer.axisAngle;
    const auto yAt = [&](double t) { return cy + r * std::sin(t); };
    const double t0 = startAngle * kDegree + theta;
    // An arc the size of a point that lies on the axis is on no side.
    if (std::fabs(cy) < kTolerance && std::fabs(r) < kTolerance)
        return 0;
    // A zero sweep is the single point at the start angle.
    if (std::fabs(sweep) < kTolerance)
        return SignWithTolerance(yAt(t0));
    // A circle that does not reach past the axis keeps the whole arc on the centre's side. r equal
    // to |cy| only touches the axis.
    if (r <= std::fabs(cy))
        return SignWithTolerance(cy);
    // Otherwise the y values of both ends, plus the top cy + r and the bottom cy - r when the
    // sweep passes them, bound every y on the arc.
    const double t1 = t0 + sweep * kDegree;
    double ys[4] = {yAt(t0), yAt(t1), 0, 0};
    int count = 2;
    // The angle at which yAt reaches its top, cy + r.
    if (Passes(t0, t1, 1.5707963267948966))
        ys[count++] = cy + r;
    if (Passes(t0, t1, 4.71238898038469))
        ys[count++] = cy - r;
    bool positive = false;
    bool negative = false;
    for (int i = 0; i < count; ++i) {
        positive = positive || ys[i] > kTolerance;
        negative = negative || ys[i] < -kTolerance;
    }
    // Values on both sides mean a crossing. Example: cy 0.5 and r 1 with ends at y 1.5 and -0.5
    // give 2.
    if (positive && negative)
        return 2;
    return positive ? 1 : negative ? -1 : 0;
}

// Writes the circle as two half turns about its centre. It starts at the point one radius left of
// the centre, which is also where it ends, so lastX/lastY hold that point. The circle does not
// look at entryIndex.
void Circle2D::EmitGDL(GdlWriter& writer)
{
    const glm::dvec2 o = Map(writer, center.x, center.y);
    const double r = radius / writer.unitDivisor;
    writer.lastX = o.x - r;
    writer.lastY = o.y;
    PutText(writer, writer.lastX, writer.lastY, ", 15");
    for (int half = 0; half < 2; ++half) {
        PutText(writer, o.x, o.y, ", 900");
        writer.AppendUtf8("    PUT 0, 180, 4015");
    }
}

// A circle centred on the axis crosses it unless its radius is zero. Otherwise it crosses when the
// radius exceeds the centre's distance (radius 2 at cy 1 does), and else it lies on the centre's
// side.
std::int16_t Circle2D::AxisSide(GdlWriter& writer)
{
    const double cy = TurnedY(writer, center.x, center.y);
    if (std::fabs(cy) < kTolerance)
        return std::fabs(radius) < kTolerance ? 0 : 2;
    if (radius > std::fabs(cy))
        return 2;
    return SignWithTolerance(cy);
}

// The count and index are set before the loop so that entries can tell which one is first and
// which is last. The index advances for null entries too, which write nothing.
void Sketch::EmitGDL(GdlWriter& writer)
{
    writer.AppendUtf8("    RESOL 36");
    writer.entryCount = static_cast<std::int32_t>(entries.size());
    writer.entryIndex = 0;
    for (const auto& entry : entries) {
        if (entry)
            entry->EmitGDL(writer);
        ++writer.entryIndex;
    }
}

// Combines the entries' sides. A crossing, or two opposite sides, gives 0. Entries on the axis are
// ignored, and otherwise the one side seen is returned. An empty sketch gives 0. It resets the
// same index fields as EmitGDL, which Line2D::AxisSide reads.
std::int16_t Sketch::AxisSide(GdlWriter& writer)
{
    writer.entryCount = static_cast<std::int32_t>(entries.size());
    writer.entryIndex = 0;
    std::int16_t result = 0;
    for (const auto& entry : entries) {
        const std::int16_t side = entry ? entry->AxisSide(writer) : 0;
        if (side == 2)
            return 0;
        if (side != 0) {
            if (result != 0 && result != side)
                return 0;
            result = side;
        }
        ++writer.entryIndex;
    }
    return result;
}

}  // namespace tarvel
