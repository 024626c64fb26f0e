/*
 * Encodes a string as Code 128 through zint's vector output and paints the bars with cairo.
 * GerarCode128 yields bars in module units, independent of size, and DesenharCodigoBarras scales
 * them to whatever rectangle the caller gives.
 */
#include "danfe/codigo_barras.hpp"

#include <zint.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zeb::danfe {

CodigoBarras GerarCode128(const std::string& dados) {
  // The deleter frees the symbol on every exit, including the throw after a failed encode.
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
  if (!s) throw std::runtime_error("Código de barras: memória insuficiente");
  s->symbology = BARCODE_CODE128;
  s->input_mode = DATA_MODE;
  s->show_hrt = 0;
  s->whitespace_width = 0;
  s->border_width = 0;
  s->height = 10;
  s->scale = 1;
  int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char*>(dados.data()),
                                             static_cast<int>(dados.size()), 0);
  // Codes below ZINT_ERROR are warnings and still leave a usable vector.
  if (rc >= ZINT_ERROR)
    throw std::runtime_error("Código de barras não gerado para \"" + dados + "\": " + s->errtxt);
  CodigoBarras cb;
  // Vector coordinates are in units of the vector's own scale; bring them to modules.
  for (auto* r = s->vector->rectangles; r; r = r->next) cb.barras.push_back({r->x, r->width});
  double larguraTotal = s->vector->width;
  // If the vector is 200 units wide for a 100-module symbol, modulo is 2, and a bar at x 10, width
  // 4 becomes x 5, width 2.
  double modulo = static_cast<double>(larguraTotal) / s->width;  // s->width: symbol width in modules
  for (auto& b : cb.barras) {
    b.x /= modulo;
    b.largura /= modulo;
  }
  cb.modulos = s->width;
  return cb;
}

void DesenharCodigoBarras(cairo_t* cr, const CodigoBarras& cb, const Retangulo& r) {
  if (cb.modulos <= 0) return;
  // The 20 extra modules give ten on each side: r.w 84 and 148 modules make a 0.5 mm module, so x0
  // sits 5 mm in.
  const double modulo = r.w / (cb.modulos + 20);
  const double x0 = r.x + (r.w - cb.modulos * modulo) / 2;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& b : cb.barras) cairo_rectangle(cr, x0 + b.x * modulo, r.y, b.largura * modulo, r.h);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace zeb::danfe
