#include "queue/selecao.hpp"

#include "base/texto.hpp"
#include "database/valores.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::fila {

void ExigirCertificado(nfe::TMotorNFe& motor) {
  try {
    motor.SSL.CarregarCertificadoSeNecessario();
  } catch (const std::exception& e) {
    throw std::runtime_error("Certificado digital não carregado: " + std::string(e.what()));
  }
}

std::string MontarSelecaoFila(Processador p, const bd::Dialeto& d, const std::string& filial,
                              const std::string& faixa) {
  using bd::Q;
  std::string s;
  switch (p) {
    case Processador::Envio:
      s = "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( " + Q("1") + " )";
      break;
    case Processador::Contingencia:
      s = "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( " + Q("5") + "," +
          Q("Z") + " )";
      break;
    case Processador::Cancelamento:
      s = "select numord, tiponfe, filial from filanfe where situacaonfe = " + Q("4");
      break;
    case Processador::Inutilizacao:
      s = "select numord, tiponfe, filial from filanfe where situacaonfe = " + Q("3");
      break;
  }
  if (!filial.empty()) s += " and filial in " + FormatarListaFiliais(filial);
  s += " and filial not in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= "
       "getdate()) ";
  if (!faixa.empty()) s += d.ClausulaFaixa(faixa);
  s += " order by dataprocessamentonfe";
  return s;
}

bool UsaSvcAn(int cUF) {
  switch (cUF) {
    case 11: case 12: case 14: case 15: case 16: case 17: case 22: case 23: case 24: case 25:
    case 27: case 28: case 31: case 32: case 33: case 35: case 42: case 43: case 53:
      return true;
    default:
      return false;
  }
}

}  // namespace zeb::fila
