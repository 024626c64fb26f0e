/*
 * Seeds a TNFe's model, version and environment from the settings, and keeps 55 and 4.00 when
 * those texts do not parse.
 */
#include "nfe/modelo/nfe_classes.hpp"

#include <stdexcept>

#include "base/texto.hpp"

namespace zeb::nfe {

TNFe::TNFe(const Configuracoes& cfg) {
  try {
    Ide.modelo = std::stoi(cfg.Geral.ModeloDF);
  } catch (...) {
    Ide.modelo = 55;
  }
  infNFe.versao = LerDecimal(cfg.Geral.VersaoDF).value_or(4.00);
  Ide.tpAmb = cfg.WebServices.Ambiente;
}

}  // namespace zeb::nfe
