/*
 * Writes material definitions into the master text. Each one is three temporary colour
 * assignments, a DEFINE MATERIAL statement of type 20 with its parameters one per line, and a
 * fixed block of further data that is joined once and appended whole. Colour components become
 * fractions of 255, and numbers use Line's six-significant-digit text. Configuration parameters
 * add only an empty master line.
 */
#include "db/Entities.hpp"
#include "db/gdl/GdlWriter.hpp"
#include "db/gdl/LineText.hpp"

#include "ostrel/Text.hpp"

namespace tarvel {

using emit::Line;

// Configuration parameters are never written by the generation.
void ConfigParam::EmitGDL(GdlWriter& writer) { writer.AppendMasterUtf8(""); }

// Line styles add no text to either the master text or the 3D text.
void LineStyle::EmitGDL(GdlWriter&) {}

namespace {

// These lines close every material definition after the emissive colour and are the same for each
// material. The final empty entry leaves an empty line after the block once the entries are
// joined.
constexpr const char* kMaterialTail[] = {
    "    0, ! emission atten. [0.0..65.5]",
    "    IND(FILL, \"Background\"), -1, 0 ADDITIONAL_DATA C4D_VER_MAIN = 1,",
    "    C4D_VER_SUB = 5,",
    "    C4D_ChSize_KeepProp = 0,",
    "    C4D_ChCol_Color = tmp_C4D_ChCol_Color,",
    "    C4D_ChCol_Brightness = 0.86,",
    "    C4D_ChCol_DiffuseFalloff = 0.81,",
    "    C4D_ChDif_State = 1,",
    "    C4D_ChDif_Texture = \"1\",",
    "    C4D_ShLayer_Shaders_1 = \"3,5\",",
    "    C4D_ShNoise_BlendMode_3 = \"Screen\",",
    "    C4D_ShNoise_Seed_3 = 901,",
    "    C4D_ShNoise_Noise_3 = \"FBM\",",
    "    C4D_ShNoise_Space_3 = \"World\",",
    "    C4D_ShNoise_GlobalScale_3 = 7.54,",
    "    C4D_ShNoise_LowClip_3 = 0.26,",
    "    C4D_ShNoise_Color1_5 = tmp_C4D_ShNoise_Color1_5,",
    "    C4D_ShNoise_Seed_5 = 467,",
    "    C4D_ShNoise_Noise_5 = \"Turbulence\",",
    "    C4D_ShNoise_Space_5 = \"World\",",
    "    C4D_ShNoise_GlobalScale_5 = 7.83,",
    "    C4D_ShNoise_RelativeScale_5 = tmp_C4D_ShNoise_RelativeScale_5,",
    "    C4D_ChDif_MixStrength = 0.13,",
    "    C4D_ChLum_Brightness = 0,",
    "    C4D_ChTra_Brightness = 0,",
    "    C4D_ChTra_Refraction = 1.45,",
    "    C4D_ChTra_FresnelReflectivity = 0,",
    "    C4D_ChRfl_RefLayerT = \"9\",",
    "    C4D_RefLayer_State_9 = 1,",
    "    C4D_RefLayer_Type_9 = \"ReflectionLegacy\",",
    "    C4D_RefLayer_Attenuation_9 = \"Average\",",
    "    C4D_RefLayer_WidthRough_9 = 0,",
    "    C4D_RefLayer_RefStrength_9 = 1,",
    "    C4D_RefLayer_SpeStrength_9 = 0,",
    "    C4D_ChBum_Strength = -0.09,",
    "    C4D_ChBum_Texture = \"14\",",
    "    C4D_ShNoise_Seed_14 = 270,",
    "    C4D_ShNoise_Noise_14 = \"Poxo\",",
    "    C4D_ShNoise_GlobalScale_14 = 0.05",
    "",
};

// Turns a 0 to 255 component into a fraction: 255 gives 1, and 128 gives 0.501961 once written
// with six significant digits.
double Fraction(std::uint16_t component) { return component / 255.0; }

void AppendColour(GdlWriter& writer, const RGBColor& c, const char* comment)
{
    // Writes one master line: the three fractions separated by commas, then a comma, a space and
    // the comment text.
    writer.AppendMasterUtf8((Line("    ") << Fraction(c.red) << ", " << Fraction(c.green) << ", " << Fraction(c.blue)
                                           << ", " << comment)
                                .Text());
}

}  // namespace

void Material::EmitGDL(GdlWriter& writer)
{
    writer.AppendMasterUtf8((Line("tmp_C4D_ChCol_Color[1] = ") << Fraction(diffuse.red)).Text());
    writer.AppendMasterUtf8((Line("tmp_C4D_ChCol_Color[2] = ") << Fraction(diffuse.green)).Text());
    writer.AppendMasterUtf8((Line("tmp_C4D_ChCol_Color[3] = ") << Fraction(diffuse.blue)).Text());
    // The name is encoded as in SET MATERIAL, so that a quote cannot end it early.
    std::string& line = writer.Scratch();
    // Scratch is a string held by the writer, so assign replaces whatever it held before.
    line.assign("DEFINE MATERIAL \"");
    AppendNameUtf8Of(line, name);
    line += "\" 20,";
    writer.AppendMasterUtf8(line);
    AppendColour(writer, diffuse, "! surface RGB [0.0..1.0]");
    writer.AppendMasterUtf8("    1.0, 0.5, 0.5, ! ambient, diffuse, specular coeff. [0.0..1.0] (all three)");
    writer.AppendMasterUtf8((Line("    ") << transparency << ", ! transparent coeff. [0.0..1.0]").Text());
    writer.AppendMasterUtf8((Line("    ") << shininess << ", ! shining [0.0..100.0]").Text());
    writer.AppendMasterUtf8("    0, ! transparency atten. [0.0..4.0]");
    AppendColour(writer, specular, "! specular RGB [0.0..1.0]");
    AppendColour(writer, emissive, "! emissive RGB [0.0..1.0]");
    // The fixed tail, joined once, goes in as one block.
    static const std::string tail = [] {
        std::string lines;
        for (const char* line : kMaterialTail)
            (lines += line) += '\n';
        return lines;
    }();
    // The static string is built on the first call only, so every material appends the same text,
    // with each entry ended by a line feed.
    writer.AppendMasterLines(tail);
}

}  // namespace tarvel
