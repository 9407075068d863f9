// The drawing under the demo's overlays, rendered by librsvg (DrawingRaster.h).
#include "pictures/DrawingRaster.h"

#ifdef PELLISTRA_WITH_RSVG
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <filesystem>
#endif

namespace host {
namespace pictures {

#ifdef PELLISTRA_WITH_RSVG

bool renderDrawing(const std::string& svgText, const std::string& baseFile, double x, double y, double w, double h,
                   int pixelsW, int pixelsH, const std::string& pngFile, std::string* error) {
    if (!(w > 0) || !(h > 0) || pixelsW <= 0 || pixelsH <= 0) {
        *error = "nothing to render (an empty region)";
        return false;
    }
    GError* gerr = nullptr;
    RsvgHandle* handle = rsvg_handle_new_with_flags(RSVG_HANDLE_FLAG_UNLIMITED);
    std::string base = "file://" + std::filesystem::absolute(baseFile).string();
    rsvg_handle_set_base_uri(handle, base.c_str());
    GInputStream* stream =
        g_memory_input_stream_new_from_data(svgText.data(), static_cast<gssize>(svgText.size()), nullptr);
    bool read = rsvg_handle_read_stream_sync(handle, stream, nullptr, &gerr);
    g_object_unref(stream);
    if (!read) {
        *error = std::string("librsvg cannot read the drawing: ") + (gerr ? gerr->message : "no reason given");
        if (gerr) g_error_free(gerr);
        g_object_unref(handle);
        return false;
    }
    // The drawing's own canvas, user units to pixels. librsvg fits the root's viewBox into the viewport given to
    // it; a drawing without a viewBox is drawn at its own size, so its size is the viewport and Cairo scales.
    gboolean hasW = false, hasH = false, hasVb = false;
    RsvgLength lw, lh;
    RsvgRectangle vb;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasVb, &vb);
    RsvgRectangle canvas{0, 0, 0, 0};
    if (hasVb) {
        canvas = vb;
    } else {
        double iw = 0, ih = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &iw, &ih) || !(iw > 0) || !(ih > 0)) {
            *error = "the drawing has neither a viewBox nor a size in pixels";
            g_object_unref(handle);
            return false;
        }
        canvas = RsvgRectangle{0, 0, iw, ih};
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsW, pixelsH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The region onto the picture; the canvas (in user units) is then the viewport librsvg fits the drawing to.
    cairo_scale(cr, pixelsW / w, pixelsH / h);
    cairo_translate(cr, -x, -y);
    RsvgRectangle viewport = canvas;
    bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &gerr);
    if (!drawn) {
        *error = std::string("librsvg cannot render the drawing: ") + (gerr ? gerr->message : "no reason given");
        if (gerr) g_error_free(gerr);
    }
    cairo_destroy(cr);
    g_object_unref(handle);
    if (drawn && cairo_surface_write_to_png(surface, pngFile.c_str()) != CAIRO_STATUS_SUCCESS) {
        *error = "cannot write " + pngFile;
        drawn = false;
    }
    cairo_surface_destroy(surface);
    return drawn;
}

#else

bool renderDrawing(const std::string&, const std::string&, double, double, double, double, int, int,
                   const std::string&, std::string* error) {
    *error = "this build of the host has no librsvg";
    return false;
}

#endif

}  // namespace pictures
}  // namespace host
