// zebnfe-cli status: asks the authorizer of the instance whether it is in operation.
#include <iostream>

#include "cli/ws_comum.hpp"
#include "nfe/sefaz/status.hpp"

namespace zeb::cli {
namespace {

// Makes one status request with the INI's settings and prints every field whether or not it
// succeeded, so a refused answer can still be read. Exit 0 means Executar reported success; 3
// means any other answer.
int Status(const Args& args) {
  nfe::Configuracoes cfg = ConfiguracoesDoIni(args);
  nfe::TMotorWS motor(cfg);
  nfe::TNFeStatusServico ws(motor);
  bool ok = ws.Executar();
  std::cout << "URL: " << ws.URL() << "\n"
            << "versao: " << ws.versao() << "\n"
            << "tpAmb: " << nfe::TpAmbToStr(ws.tpAmb()) << "\n"
            << "verAplic: " << ws.verAplic() << "\n"
            << "cStat: " << ws.cStat() << "\n"
            << "xMotivo: " << ws.xMotivo() << "\n"
            << "cUF: " << ws.cUF() << "\n"
            << "dhRecbto: " << ws.dhRecbto() << "\n"
            << "tMed: " << ws.TMed() << "\n"
            << "dhRetorno: " << ws.dhRetorno() << "\n"
            << "xObs: " << ws.xObs() << "\n";
  return ok ? 0 : 3;
}

// No positionals are taken; --config is required and --schemas is optional.
Registro r{{"status", &Status,
           "consulta o status do serviço do autorizador (0: 107 em operação; 3: outro status)", "", 0, 0,
           {OpcaoConfig(), OpcaoSchemas()}}};

}  // namespace
}  // namespace zeb::cli
