#pragma once
#include <string>

namespace zeb::bd {

// "( '01', '02' )" from "01,02", the branch list of every filial filter. The first result
// is kept for the whole process and returned whatever the input, until
// LimparCacheListaFiliais (every AplicarConfiguracao).
std::string FormatarListaFiliais(const std::string& filial);
void LimparCacheListaFiliais();

}  // namespace zeb::bd
