// zebnfe-cli situacao: the monitor at a glance, from its INI: the last cycle and the
// authorizer's last answer (as the monitor recorded them), the queues of its ERP
// database and its certificate's days left.
#include <iostream>

#include "app/situacao.hpp"
#include "cli/ws_comum.hpp"
#include "database/banco.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::cli {
namespace {

int Situacao(const Args& args) {
  InstanciaIni inst = LerInstancia(args);
  const Configuracao& cfg = inst.cfg;
  bd::Banco banco;
  FontesSituacao fontes;
  fontes.ciclo = LerRegistroCiclo(ArquivoSituacao(cfg.arqIni));
  fontes.contarFilas = [&](const std::tm& inicioDoDia) {
    Memo mResp;
    if (!banco.Conectar(bd::ParametrosBanco::De(cfg), inst.pastaBase, inst.logs.arqLogGeral, mResp))
      throw std::runtime_error("a verificação do banco de dados falhou (veja " + inst.logs.arqLogGeral + ")");
    return ContarFilasDaInstancia(banco, cfg, inicioDoDia);
  };
  nfe::TMotorNFe motor;
  motor.Configuracoes() = inst.motor;
  motor.AplicarConfiguracoes();
  fontes.vencimentoCertificado = [&] { return motor.SSL.GetCertDataVenc(); };
  const auto s = CalcularSituacao(cfg, fontes, std::chrono::system_clock::now());
  banco.Desconectar(inst.logs.arqLogGeral);
  for (const auto& l : LinhasSituacao(s)) std::cout << l << "\n";
  return s.filas && s.erroCertificado.empty() ? 0 : 1;
}

Registro r{{"situacao", &Situacao,
            "a situação do monitor: último ciclo, filas (aguardando, em andamento, falhas e concluídas hoje), dias "
            "de validade do certificado e última resposta da SEFAZ (0: tudo lido; 1: banco ou certificado com erro)",
            "", 0, 0, {OpcaoConfig()}}};

}  // namespace
}  // namespace zeb::cli
