// zebnfe-cli consultar: the situation of one NF-e at its authorizer.
#include <iostream>

#include "cli/ws_comum.hpp"
#include "nfe/sefaz/consulta.hpp"

namespace zeb::cli {
namespace {

int Consultar(const Args& args) {
  auto pos = Posicionais(args, {"--config", "--schemas"});
  if (pos.size() != 1) throw std::runtime_error("informe a chave de acesso: consultar CHAVE --config ARQ.ini");
  // Only the INI's settings and a TMotorWS are built here, which is enough for the single
  // consultation.
  nfe::Configuracoes cfg = ConfiguracoesDoIni(args);
  nfe::TMotorWS motor(cfg);
  nfe::TNFeConsulta ws(motor);
  ws.NFeChave(pos[0]);
  // The exit code follows Executar: 0 when it succeeds, otherwise 3. The registration text reads
  // success as authorized or cancelled.
  bool ok = ws.Executar();
  std::cout << "URL: " << ws.URL() << "\n"
            << "chNFe: " << ws.NFeChave() << "\n"
            << "versao: " << ws.versao() << "\n"
            << "tpAmb: " << ws.TpAmb() << "\n"
            << "verAplic: " << ws.verAplic() << "\n"
            << "cStat: " << ws.cStat() << "\n"
            << "xMotivo: " << ws.XMotivo() << "\n"
            << "cUF: " << ws.cUF() << "\n"
            << "Protocolo: " << ws.Protocolo() << "\n"
            << "dhRecbto: " << ws.DhRecbto() << "\n"
            << "Msg: " << ws.Msg() << "\n";
  const auto& p = ws.protNFe();
  // The protocol block is printed only when it has a number or a non-zero status, so an empty
  // protNFe prints nothing.
  if (!p.nProt.empty() || p.cStat)
    std::cout << "protNFe.nProt: " << p.nProt << "\nprotNFe.cStat: " << p.cStat << "\nprotNFe.xMotivo: " << p.xMotivo
              << "\nprotNFe.dhRecbto: " << p.dhRecbto << "\nprotNFe.digVal: " << p.digVal << "\n";
  // Each event returned for the key gets one line, with its type, sequence, status, protocol, date
  // and reason.
  for (const auto& e : ws.procEventoNFe())
    std::cout << "evento: " << e.tpEvento << " seq " << e.nSeqEvento << " cStat " << e.cStat << " nProt " << e.nProt
              << " " << e.dhRegEvento << " " << e.xMotivo << "\n";
  // The fields above are printed whatever the outcome, so the cStat and xMotivo lines explain a 3.
  return ok ? 0 : 3;
}

Registro r{{"consultar", &Consultar,
           "consulta a situação de uma NF-e (0: autorizada ou cancelada; 3: outro status)", "CHAVE", 1, 1,
           {OpcaoConfig(), OpcaoSchemas()}}};

}  // namespace
}  // namespace zeb::cli
