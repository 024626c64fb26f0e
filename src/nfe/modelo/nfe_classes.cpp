#include "nfe/modelo/nfe_classes.hpp"

#include <stdexcept>

namespace zeb::nfe {

TNFe::TNFe(const Configuracoes& cfg) {
  try {
    Ide.modelo = std::stoi(cfg.Geral.ModeloDF);
  } catch (...) {
    Ide.modelo = 55;
  }
  try {
    infNFe.versao = std::stod(cfg.Geral.VersaoDF);
  } catch (...) {
    infNFe.versao = 4.00;
  }
  Ide.tpAmb = cfg.WebServices.Ambiente;
}

}  // namespace zeb::nfe
