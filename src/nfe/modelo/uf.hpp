#pragma once
// IBGE codes of the 27 states.
#include <string>

namespace zeb::nfe {

// Unknown: 0 / empty.
int UFParaCodigo(const std::string& uf);
std::string CodigoParaUF(int codigo);

}  // namespace zeb::nfe
