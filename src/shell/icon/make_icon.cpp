// Draws the window icon at build time: a near-black rounded square with a thin dark-red edge and
// a large glowing orange "G". Usage: make_icon OUT.png
#include <cairo.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kSize = 256;
constexpr double kPi = 3.14159265358979323846;

// Traces the square clockwise from its top-right corner, one quarter arc per corner, and cairo
// draws each straight side as it joins one arc to the next. In main the square spans 10 to 246
// with corners of radius 44.
void rounded_square(cairo_t* cr, double x, double y, double side, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side - radius, y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, kPi / 2);
    cairo_arc(cr, x + radius, y + side - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, x + radius, y + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void letter_path(cairo_t* cr) {
    const double cx = 128, cy = 130, r = 64;
    cairo_new_path(cr);
    // The end angle is greater than the start, so cairo_arc_negative lowers it by a full turn. The
    // arc then sweeps 320 degrees the other way, leaving the G open between due right and 40
    // degrees above it, since y grows downward.
    cairo_arc_negative(cr, cx, cy, r, -40 * kPi / 180, 0);
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx + 8, cy);
    // The bar runs at the centre's height from x 136 to x 205, which is 13 past the circle.
    cairo_line_to(cr, cx + r + 13, cy);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUT.png\n");
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);

    rounded_square(cr, 10, 10, kSize - 20, 44);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 10, 0, kSize - 10);
    cairo_pattern_add_color_stop_rgb(fill, 0, 0.09, 0.08, 0.08);
    cairo_pattern_add_color_stop_rgb(fill, 1, 0.04, 0.035, 0.035);
    cairo_set_source(cr, fill);
    // Keeping the path lets the edge be stroked along the same outline, on top of the fill.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_set_source_rgb(cr, 0.45, 0.08, 0.07);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);

    // The glow: wider, fainter strokes under the letter.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Eight strokes at 4.5% opacity, from 68 down to 33 wide. The narrower ones pile onto the
    // wider ones, so the glow grows denser toward the letter.
    for (int i = 8; i >= 1; --i) {
        letter_path(cr);
        cairo_set_source_rgba(cr, 1.0, 0.48, 0.1, 0.045);
        cairo_set_line_width(cr, 28 + i * 5);
        cairo_stroke(cr);
    }
    // Butt caps give the letter square ends, while the glow keeps its round ones.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    letter_path(cr);
    cairo_set_source_rgb(cr, 1.0, 0.48, 0.1);
    cairo_set_line_width(cr, 28);
    cairo_stroke(cr);

    cairo_destroy(cr);
    // The exit status is 2 for bad usage, 1 when the PNG can't be written and 0 otherwise.
    cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
