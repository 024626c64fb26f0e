/*
 * Builds the quoted branch list for SQL IN filters. One mutex guards the cached result, and the
 * first call after LimparCacheListaFiliais rebuilds it from that call's own argument.
 */
#include "database/filiais.hpp"

#include <mutex>
#include <optional>

#include "database/valores.hpp"

namespace zeb::bd {
namespace {

std::mutex g_mutex;
std::optional<std::string> g_lista;

}  // namespace

std::string FormatarListaFiliais(const std::string& filial) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lista) return *g_lista;
  std::string r;
  // Under 3 characters no comma is looked for: "01" gives ( '01' ).
  if (filial.size() < 3) {
    r = "( " + Q(filial) + " )";
  } else {
    r = "( ";
    size_t inicio = 0;
    while (true) {
      size_t virgula = filial.find(',', inicio);
      // Pieces are not trimmed: "01, 02" gives '01' and ' 02'.
      std::string peca = filial.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio);
      r += Q(peca);
      if (virgula == std::string::npos) break;
      r += ", ";
      inicio = virgula + 1;
    }
    r += " )";
  }
  g_lista = r;
  return r;
}

void LimparCacheListaFiliais() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lista.reset();
}

}  // namespace zeb::bd
