/*
 * Converts between two-letter state abbreviations and their numeric codes by scanning one fixed
 * 27-entry table; unknown input gives 0 or an empty string.
 */
#include "nfe/modelo/uf.hpp"

#include <array>

#include "base/texto.hpp"

namespace zeb::nfe {

namespace {

struct UFCod {
  const char* uf;
  int codigo;
};
constexpr std::array<UFCod, 27> kUFs{{{"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16},
                                      {"TO", 17}, {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25},
                                      {"PE", 26}, {"AL", 27}, {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32},
                                      {"RJ", 33}, {"SP", 35}, {"PR", 41}, {"SC", 42}, {"RS", 43}, {"MS", 50},
                                      {"MT", 51}, {"GO", 52}, {"DF", 53}}};

}  // namespace

// The input is upper-cased first, so "sp" and "SP" both give 35; anything not in the table,
// including an empty string, gives 0.
int UFParaCodigo(const std::string& uf) {
  std::string u = Maiusculas(uf);
  for (const auto& e : kUFs)
    if (u == e.uf) return e.codigo;
  return 0;
}

// Only listed codes match, e.g. 43 gives "RS" while 20 gives an empty string.
std::string CodigoParaUF(int codigo) {
  for (const auto& e : kUFs)
    if (codigo == e.codigo) return e.uf;
  return {};
}

}  // namespace zeb::nfe
