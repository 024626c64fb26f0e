// zebnfe-cli gerar: builds one document from the ERP database as the monitor would and
// prints its XML and the writer's alerts, without signing or sending. Nothing is written
// to the ERP's tables: a failed build is only reported here.
#include <filesystem>
#include <iostream>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "builder/gerar_nfe.hpp"
#include "cli/ws_comum.hpp"
#include "danfe/configuracao_danfe.hpp"
#include "database/banco.hpp"
#include "nfe/xml/notas_fiscais.hpp"

namespace zeb::cli {
namespace {

int Gerar(const Args& args) {
  auto pos = Posicionais(args, {"--config"});
  InstanciaIni inst = LerInstancia(args);
  const std::string& pastaBase = inst.pastaBase;
  const ArquivosLog& logs = inst.logs;
  const Configuracao& cfg = inst.cfg;
  nfe::Configuracoes& motor = inst.motor;

  bd::Banco banco;
  Memo mResp, mCriacao, mContingencia;
  if (!banco.Conectar(bd::ParametrosBanco::De(cfg), pastaBase, logs.arqLogGeral, mResp)) {
    for (const auto& l : mResp.Linhas()) std::cerr << l << "\n";
    std::cerr << "Não foi possível conectar ao banco de dados.\n";
    return 1;
  }

  builder::ParametrosGerar p;
  p.metodo = "criarenviarnfe";
  p.numord = pos[0];
  p.tpAmb = nfe::TpAmbToStr(motor.WebServices.Ambiente);
  p.arqLog = logs.arqLogEnvio;
  p.pastaBase = pastaBase;
  p.respTec = {cfg.respTecCNPJ, cfg.respTecContato, cfg.respTecEmail, cfg.respTecFone};
  p.registrarFalha = false;

  nfe::TNotasFiscais notas(&motor);
  std::string erro;
  bool ok = builder::GerarNFeDoBanco(notas, motor, banco, p, mCriacao, mContingencia, &erro);
  banco.Desconectar(logs.arqLogGeral);
  if (!ok) {
    std::cerr << erro << "\n";
    return 1;
  }
  auto& nota = notas[0];
  nota.GerarXML();
  std::cout << nota.XMLOriginal << "\n";
  if (!nota.Alertas.empty()) std::cerr << "Alertas:\n" << nota.Alertas << "\n";
  return 0;
}

Registro r{{"gerar", &Gerar,
           "monta a NF-e do pedido a partir do banco do ERP e mostra o XML e os alertas (sem assinar nem enviar; "
           "nada é gravado no banco)",
           "NUMORD", 1, 1, {OpcaoConfig()}}};

}  // namespace
}  // namespace zeb::cli
