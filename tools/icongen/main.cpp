// Draws the add-on's icons as PNG files: the palette's tool pictures, the name
// dialog's label and the product logo of the About dialog.
// Usage: icongen FOLDER   (the repository keeps them in resources/icons)
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// π, used for the full circles and the rotations.
constexpr double kPi = 3.14159265358979323846;

// The face is created once, on the first call, and kept in a static. It is nullptr if FreeType
// cannot start or the font file named by ICON_FONT_FILE cannot be loaded; main tests for that
// before any drawing.
cairo_font_face_t* Font()
{
    static cairo_font_face_t* face = [] {
        FT_Library library = nullptr;
        FT_Face ft = nullptr;
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, ICON_FONT_FILE, 0, &ft) != 0)
            return static_cast<cairo_font_face_t*>(nullptr);
        return cairo_ft_font_face_create_for_ft_face(ft, 0);
    }();
    return face;
}

// Every icon uses this one blue.
void Blue(cairo_t* cr) { cairo_set_source_rgb(cr, 0.13, 0.36, 0.66); }

// Subtracting the bearing and half the extent puts the centre of the glyphs' ink at (cx, cy). For
// example, with x_bearing 1, width 10 and cx 16, the origin goes to 10, so the ink spans 11 to 21,
// centred on 16.
void Centred(cairo_t* cr, const char* text, double size, double cx, double cy)
{
    cairo_set_font_face(cr, Font());
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, cx - e.x_bearing - e.width / 2, cy - e.y_bearing - e.height / 2);
    cairo_show_text(cr, text);
}

// On the 32×32 icon the disc of radius 13 around the centre leaves a 3-pixel margin; the glyph is
// drawn in white on top.
void Disc(cairo_t* cr, const char* glyph)
{
    cairo_arc(cr, 16, 16, 13, 0, 2 * kPi);
    Blue(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    Centred(cr, glyph, 19, 16, 16);
}

// fill_preserve keeps the square's path so that the same path can be stroked in blue after the
// white fill.
void Modify(cairo_t* cr)
{
    cairo_rectangle(cr, 4.5, 8.5, 18, 18);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    Blue(cr);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // A pencil across the box's corner.
    cairo_save(cr);
    cairo_translate(cr, 19, 13);
    // The -π/4 rotation tilts the pencil by 45 degrees. Its body spans y −12 to 4, and the grey
    // tip goes on from 4 to 10.
    cairo_rotate(cr, -kPi / 4);
    cairo_rectangle(cr, -3, -12, 6, 16);
    cairo_set_source_rgb(cr, 0.95, 0.65, 0.15);
    cairo_fill(cr);
    cairo_move_to(cr, -3, 4);
    cairo_line_to(cr, 3, 4);
    cairo_line_to(cr, 0, 10);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Settings(cairo_t* cr)
{
    Blue(cr);
    // Eight teeth, one every 45 degrees: each is a 6×6 square 8 to 14 units from the centre,
    // partly covered by the disc of radius 10, which then gets a white hole of radius 4.5.
    for (int i = 0; i < 8; ++i) {
        cairo_save(cr);
        cairo_translate(cr, 16, 16);
        cairo_rotate(cr, i * kPi / 4);
        cairo_rectangle(cr, -3, -14, 6, 6);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_arc(cr, 16, 16, 10, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, 16, 16, 4.5, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

void AddLibrary(cairo_t* cr)
{
    // A book with a plus.
    cairo_rectangle(cr, 5, 4, 18, 24);
    Blue(cr);
    cairo_fill(cr);
    cairo_rectangle(cr, 8, 7, 12, 3);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    // A green badge with a white plus in the lower right: its two 2×10 bars cross at the badge's
    // centre (23, 23).
    cairo_arc(cr, 23, 23, 7.5, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.2, 0.6, 0.25);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 22, 18, 2, 10);
    cairo_rectangle(cr, 18, 22, 10, 2);
    cairo_fill(cr);
}

void NameLabel(cairo_t* cr)
{
    // A tag with a hole.
    cairo_move_to(cr, 4, 9);
    cairo_line_to(cr, 20, 9);
    cairo_line_to(cr, 29, 16);
    cairo_line_to(cr, 20, 23);
    cairo_line_to(cr, 4, 23);
    cairo_close_path(cr);
    Blue(cr);
    cairo_fill(cr);
    cairo_arc(cr, 21, 16, 2, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_rectangle(cr, 7, 14, 9, 1.5);
    cairo_rectangle(cr, 7, 17, 7, 1.5);
    cairo_fill(cr);
}

void Logo(cairo_t* cr)
{
    // A rounded square with a "T", and the product's name beside it.
    const double r = 10;
    // Starting a new sub-path keeps the first arc from being joined to an earlier current point.
    // Cairo joins the four quarter arcs with straight lines into a square from 4 to 60 in the
    // 200×64 image.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 4 + r, 4 + r, r, kPi, 1.5 * kPi);
    cairo_arc(cr, 60 - r, 4 + r, r, 1.5 * kPi, 2 * kPi);
    cairo_arc(cr, 60 - r, 60 - r, r, 0, 0.5 * kPi);
    cairo_arc(cr, 4 + r, 60 - r, r, 0.5 * kPi, kPi);
    cairo_close_path(cr);
    Blue(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    Centred(cr, "T", 42, 32, 32);
    Blue(cr);
    cairo_set_font_face(cr, Font());
    cairo_set_font_size(cr, 38);
    // The name starts at x 70, to the right of the square, on baseline 46.
    cairo_move_to(cr, 70, 46);
    cairo_show_text(cr, "Tarvel");
}

// The drawing context is destroyed before the PNG is written. A failure is printed and returned as
// false, and the caller goes on to the next icon.
bool Write(const std::string& folder, const char* name, int width, int height,
           const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    const std::string path = folder + "/" + name;
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written)
        std::fprintf(stderr, "icongen: cannot write %s\n", path.c_str());
    return written;
}

constexpr const char* kUsage = "usage: icongen FOLDER\n";

// One line about what is wrong, then exit status 2; nothing is written.
int Refuse(const std::string& line)
{
    std::fprintf(stderr, "icongen: %s\n%s", line.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // --help is looked for in every argument first, so it wins over any other error in the
    // arguments.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s  draws the add-on's icons as PNG files into FOLDER, an existing folder (the\n"
                        "  repository keeps them in resources/icons)\n",
                        kUsage);
            return 0;
        }
    // Any argument starting with '-' is refused, so a folder whose name begins with '-' cannot be
    // given.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            return Refuse(std::string("unknown option ") + argv[i]);
    if (argc != 2)
        return Refuse(argc < 2 ? "no folder given" : "one folder only");
    const std::string folder = argv[1];
    struct stat status {};
    // The folder has to exist already, because it is never created.
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return Refuse(folder + " is no folder");
    // The font is checked before any icon is drawn, so a missing font writes no files and exits
    // with 1.
    if (Font() == nullptr) {
        std::fprintf(stderr, "icongen: cannot read the font %s\n", ICON_FONT_FILE);
        return 1;
    }
    // With &= every icon is still attempted after a failure, and the status is 1 if any one of
    // them could not be written.
    bool ok = true;
    ok &= Write(folder, "libpart_name.png", 32, 32, NameLabel);
    ok &= Write(folder, "menu_modify.png", 32, 32, Modify);
    ok &= Write(folder, "menu_settings.png", 32, 32, Settings);
    ok &= Write(folder, "menu_help2.png", 32, 32, [](cairo_t* cr) { Disc(cr, "?"); });
    ok &= Write(folder, "menu_addlib.png", 32, 32, AddLibrary);
    ok &= Write(folder, "menu_info.png", 32, 32, [](cairo_t* cr) { Disc(cr, "i"); });
    // The logo is wider than the icons so that the name fits beside the square.
    ok &= Write(folder, "tarvel_logo.png", 200, 64, Logo);
    return ok ? 0 : 1;
}
