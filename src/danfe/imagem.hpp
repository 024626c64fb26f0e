#pragma once
// Logo and watermark images. PNG through cairo; JPEG decoded with libjpeg, with the
// original bytes attached so the PDF embeds the JPEG as it is.
#include <cairo.h>

#include <memory>
#include <string>

#include "danfe/desenho.hpp"

namespace zeb::danfe {

class Imagem {
 public:
  Imagem() = default;
  // Reads a PNG or JPEG file (by its first bytes). Throws std::runtime_error with the
  // file name when it cannot be read or is neither.
  static Imagem Carregar(const std::string& arquivo);

  bool Vazia() const { return !superficie_; }
  int Largura() const;
  int Altura() const;
  cairo_surface_t* Superficie() const { return superficie_.get(); }

  // Draws the image scaled to fit r, keeping its proportions, centred; alpha < 1 fades it.
  void Desenhar(cairo_t* cr, const Retangulo& r, double alpha = 1.0) const;

 private:
  std::shared_ptr<cairo_surface_t> superficie_;
};

}  // namespace zeb::danfe
