#pragma once
#include <cairo-pdf.h>
#include <cairo.h>

#include <string>

// The functions of cairo the PDF rendering calls, looked up when the first
// PDF is drawn, so that a run that draws none never loads cairo, nor its
// font and image stack (fontconfig, freetype, X11 ...): the tools start at
// once. Debian's libcairo2 gives the library.

namespace kostra {

#define KOSTRA_CAIRO_FUNCTIONS(X)                                                                              \
  X(cairo_create) X(cairo_destroy) X(cairo_font_options_create) X(cairo_font_options_destroy)                  \
  X(cairo_font_options_set_hint_metrics) X(cairo_font_options_set_hint_style) X(cairo_matrix_init_scale)       \
  X(cairo_move_to) X(cairo_pdf_surface_create) X(cairo_pdf_surface_create_for_stream)                          \
  X(cairo_pdf_surface_set_metadata) X(cairo_select_font_face) X(cairo_set_font_matrix) X(cairo_set_font_options) \
  X(cairo_set_font_size) X(cairo_set_source_rgb) X(cairo_show_page) X(cairo_show_text) X(cairo_status)         \
  X(cairo_status_to_string) X(cairo_surface_destroy) X(cairo_surface_finish) X(cairo_surface_status)           \
  X(cairo_text_extents)

struct CairoLibrary {
#define KOSTRA_CAIRO_POINTER(name) decltype(&::name) name = nullptr;
  KOSTRA_CAIRO_FUNCTIONS(KOSTRA_CAIRO_POINTER)
#undef KOSTRA_CAIRO_POINTER
};

// Loads cairo on the first call: true, or false with why it could not.
bool loadCairo(std::string& why);
// Once loadCairo has said true.
const CairoLibrary& cairo();

}  // namespace kostra
