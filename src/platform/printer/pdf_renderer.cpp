#include "platform/printer/pdf_renderer.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/cp437.h"
#include "platform/printer/cairo_library.h"
#include "platform/printer/printer_log.h"

namespace kostra {

namespace {

constexpr double PointsPerInch = 72.0;
constexpr double LineHeight = PointsPerInch / 6;
constexpr double NormalPitch = PointsPerInch / 10;
constexpr double CondensedPitch = PointsPerInch / 17;
constexpr double LeftMargin = PointsPerInch / 4;  // 80 columns end a quarter inch from the right edge
constexpr double GlyphHeight = 11.0;              // points, within the 12-point line
constexpr double Baseline = 9.0;                  // from the top of a line
constexpr int DefaultPageLength = 66;
constexpr const char* FontFamily = "DejaVu Sans Mono";

constexpr unsigned char CR = 0x0D, LF = 0x0A, FF = 0x0C, SI = 0x0F, DC2 = 0x12;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo().cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo().cairo_destroy(c); }
};

// The line printer: where the head stands and what it is printing.
class LinePrinter {
 public:
  LinePrinter(cairo_t* cr, int pageLength) : cr_(cr), pageLength_(pageLength) {
    cairo().cairo_select_font_face(cr_, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_options_t* options = cairo().cairo_font_options_create();
    cairo().cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo().cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo().cairo_set_font_options(cr_, options);
    cairo().cairo_font_options_destroy(options);
    // Scale the font so one glyph advances exactly one printer column.
    cairo().cairo_set_font_size(cr_, 1.0);
    cairo_text_extents_t extents;
    cairo().cairo_text_extents(cr_, "0", &extents);
    emAdvance_ = extents.x_advance > 0 ? extents.x_advance : 0.6;
    cairo().cairo_set_source_rgb(cr_, 0, 0, 0);
    setPitch(NormalPitch);
  }

  void feed(unsigned char byte) {
    switch (byte) {
      case CR: flush(); x_ = 0; column_ = 0; break;
      case LF: lineFeed(); break;
      case FF: flush(); if (begun_ || line_ > 0) endPage(); break;
      case SI: flush(); setPitch(CondensedPitch); break;
      case DC2: flush(); setPitch(NormalPitch); break;
      default: print(byte); break;
    }
  }

  void finish() {
    flush();
    if (begun_ || line_ > 0 || pages_ == 0) endPage();
  }

 private:
  void setPitch(double pitch) {
    // The head position is kept in points, so a change of pitch mid-line
    // goes on from where the head stands.
    x_ = position();
    column_ = 0;
    pitch_ = pitch;
    cairo_matrix_t m;
    cairo().cairo_matrix_init_scale(&m, pitch_ / emAdvance_, GlyphHeight);
    cairo().cairo_set_font_matrix(cr_, &m);
  }

  double position() const { return x_ + column_ * pitch_; }

  void print(unsigned char byte) {
    if (run_.empty()) runX_ = position();
    appendUtf8(run_, cp437ToUnicode(byte));
    ++column_;
    begun_ = true;
  }

  void flush() {
    if (run_.empty()) return;
    cairo().cairo_move_to(cr_, LeftMargin + runX_, line_ * LineHeight + Baseline);
    cairo().cairo_show_text(cr_, run_.c_str());
    run_.clear();
  }

  void lineFeed() {
    flush();
    // A line feed moves the paper, not the head: the column stays.
    x_ = position();
    column_ = 0;
    begun_ = true;
    if (++line_ >= pageLength_) endPage();
  }

  void endPage() {
    cairo().cairo_show_page(cr_);
    ++pages_;
    line_ = 0;
    begun_ = false;
  }

  cairo_t* cr_;
  int pageLength_;
  double emAdvance_ = 0.6;
  double pitch_ = NormalPitch;
  double x_ = 0;    // head position in points where the current pitch began
  int column_ = 0;  // columns printed since then
  int line_ = 0;    // line on the page, from 0
  bool begun_ = false;
  int pages_ = 0;
  std::string run_;  // glyphs waiting to be drawn, UTF-8
  double runX_ = 0;
};

}  // namespace

PdfPageSize pdfPageSize(int pageLength) {
  if (pageLength <= 0) pageLength = DefaultPageLength;
  return {8.5 * PointsPerInch, pageLength * LineHeight};
}

namespace {

// Draws the stream onto a PDF surface made by `create`; empty on success.
template <typename Create>
std::string render(std::string_view stream, int pageLength, std::string_view title, Create create) {
  if (std::string why; !loadCairo(why)) return why;
  if (pageLength <= 0) pageLength = DefaultPageLength;
  PdfPageSize size = pdfPageSize(pageLength);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(create(size.width, size.height));
  if (cairo().cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return cairo().cairo_status_to_string(cairo().cairo_surface_status(surface.get()));
  cairo().cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "KOSTRA");
  if (!title.empty())
    cairo().cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, std::string(title).c_str());
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo().cairo_create(surface.get()));
    LinePrinter printer(cr.get(), pageLength);
    for (char c : stream) printer.feed(static_cast<unsigned char>(c));
    printer.finish();
    if (cairo().cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      return cairo().cairo_status_to_string(cairo().cairo_status(cr.get()));
  }
  cairo().cairo_surface_finish(surface.get());
  if (cairo().cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return cairo().cairo_status_to_string(cairo().cairo_surface_status(surface.get()));
  return {};
}

// A descriptor the PDF is written to, and the first write error on it.
struct Output {
  int fd;
  int error = 0;
};

cairo_status_t writeToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
  Output& out = *static_cast<Output*>(closure);
  if (out.error) return CAIRO_STATUS_WRITE_ERROR;
  if (writeAll(out.fd, std::string_view(reinterpret_cast<const char*>(data), length))) return CAIRO_STATUS_SUCCESS;
  out.error = errno;
  return CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::string renderPdf(std::string_view stream, int pageLength, const std::filesystem::path& file,
                      std::string_view title) {
  return render(stream, pageLength, title, [&](double width, double height) {
    return cairo().cairo_pdf_surface_create(file.c_str(), width, height);
  });
}

std::string renderPdf(std::string_view stream, int pageLength, int fd, std::string_view title) {
  Output out{fd};
  std::string error = render(stream, pageLength, title, [&](double width, double height) {
    return cairo().cairo_pdf_surface_create_for_stream(writeToDescriptor, &out, width, height);
  });
  if (!error.empty() && out.error) error = std::strerror(out.error);
  return error;
}

}  // namespace kostra
