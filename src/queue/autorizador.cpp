/*
 * Answers whether an authorizer is out by looking up the service's address for a place and asking
 * the web-service engine whether that address is marked unavailable. The mode and key variants
 * only work out which place to ask about. AvisarAutorizadores passes the engine's authorizer
 * notices on to the logs.
 */
#include "queue/autorizador.hpp"

#include "command/despachante_interno.hpp"
#include "nfe/modelo/uf.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "queue/selecao.hpp"

namespace zeb::fila {

bool AutorizadorForaDoAr(nfe::TMotorNFe& motor, const std::string& servico, const std::string& lugar) {
  auto& ws = motor.MotorWS();
  const auto& cfg = motor.Configuracoes();
  std::string url;
  try {
    url = ws.LerServicoDeParams("NFe", lugar, cfg.WebServices.Ambiente, servico,
                                nfe::VersaoParaCentesimos(cfg.Geral.VersaoDF))
              .URL;
  } catch (const std::exception&) {
    return false;
  }
  return !url.empty() && ws.AutorizadorIndisponivel(url);
}

bool AutorizadorForaDoArNoModo(nfe::TMotorNFe& motor, const std::string& servico, int modo) {
  const std::string& uf = motor.Configuracoes().WebServices.UF;
  // SVC mode asks about SVC-AN or SVC-RS, as UsaSvcAn decides for the configured state's code.
  if (modo == kModoSvc) return AutorizadorForaDoAr(motor, servico, UsaSvcAn(nfe::UFParaCodigo(uf)) ? "SVC-AN" : "SVC-RS");
  return AutorizadorForaDoAr(motor, servico, uf);
}

bool AutorizadorForaDoArNaChave(nfe::TMotorNFe& motor, const std::string& servico, const std::string& chave) {
  cmd::interno::FormaDoComando forma(motor);
  forma.DaChave(chave, false);
  // The place comes from the key's first two digits, the state code, mapped by LugarDoServico.
  return AutorizadorForaDoAr(motor, servico,
                             motor.MotorWS().LugarDoServico(nfe::CodigoParaUF(std::stoi(chave.substr(0, 2)))));
}

void AvisarAutorizadores(nfe::TMotorNFe& motor, Logs& logs, const std::string& arqLog) {
  for (const auto& aviso : motor.MotorWS().Autorizadores().Avisos()) {
    logs.GravarLog(AreaLog::Geral, "Atenção", aviso);
    // The area's file is skipped when it is the general log file, so that file does not get the
    // line twice.
    if (arqLog != logs.arquivos.arqLogGeral) AnexarArquivoLog(arqLog, LinhaLog("Atenção", aviso));
  }
}

}  // namespace zeb::fila
