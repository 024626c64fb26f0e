#pragma once
// Code 128 of the access key, drawn as vector bars (zint lays them out).
#include <cairo.h>

#include <string>
#include <vector>

#include "danfe/desenho.hpp"

namespace zeb::danfe {

struct Barra {
  double x, largura;  // in modules
};

struct CodigoBarras {
  std::vector<Barra> barras;
  double modulos = 0;  // total width in modules, without quiet zones
};

// Encodes `dados` as Code 128 (zint picks set C for a run of digits, as a 44-digit key).
// Throws std::runtime_error with zint's message when the data cannot be encoded.
CodigoBarras GerarCode128(const std::string& dados);

// Draws the bars centred in r, leaving a quiet zone of at least ten modules on each side.
void DesenharCodigoBarras(cairo_t* cr, const CodigoBarras& cb, const Retangulo& r);

}  // namespace zeb::danfe
