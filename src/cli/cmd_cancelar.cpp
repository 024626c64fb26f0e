// zebnfe-cli cancelar: the cancellation event of an authorized NF-e, with the protocol
// number taken from a consultation of the key.
#include <iostream>
#include <memory>

#include "cli/ws_comum.hpp"
#include "command/despachante_interno.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::cli {

namespace {

// Before any event is built, the key is consulted. The cancellation goes out only when the status
// is 100 or 150 and a protocol number came back. Any other answer prints the key's situation and
// throws, so nothing is sent.
int Cancelar(const Args& args) {
  auto pos = Posicionais(args, {"--config", "--schemas"});
  if (pos.size() != 2)
    throw std::runtime_error("uso: cancelar CHAVE \"JUSTIFICATIVA\" --config ARQ.ini");
  const InstanciaIni instancia = LerInstancia(args);
  auto motor = MotorCom(instancia.motor);
  auto& consulta = motor->WebServices.Consulta;
  consulta.NFeChave(pos[0]);
  consulta.Executar();
  // The key is read back from the consultation rather than from the command line, and its first
  // two digits are the UF code handed to DataEvento.
  const std::string chave = consulta.NFeChave();
  const auto& prot = consulta.protNFe();
  if ((consulta.cStat() != 100 && consulta.cStat() != 150) || prot.nProt.empty()) {
    std::cout << "Chave: " << chave << "\nSituação: " << consulta.cStat() << " - " << consulta.XMotivo() << "\n";
    throw std::runtime_error("a NF-e não está autorizada; nada foi cancelado");
  }
  // Clearing the list first makes this cancellation the only event in lot 1; it carries sequence 1
  // and the protocol number found above.
  motor->EventoNFe.Clear();
  auto& e = motor->EventoNFe.New().InfEvento;
  e.tpEvento = nfe::TpcnTpEvento::teCancelamento;
  e.chave = chave;
  e.cOrgao = 0;
  e.dhEvento = cmd::interno::DataEvento(instancia.cfg, std::stoi(chave.substr(0, 2)));
  e.nSeqEvento = 1;
  e.detEvento.nProt = prot.nProt;
  e.detEvento.xJust = pos[1];
  motor->EnviarEvento(1);
  // The exit code is MostrarEvento's: 0 when the authorizer registered the event, 3 otherwise.
  return MostrarEvento(*motor);
}

Registro r{{"cancelar", &Cancelar,
           "cancela uma NF-e autorizada (0: evento registrado; 3: outro status)", "CHAVE \"JUSTIFICATIVA\"", 2, 2,
           {OpcaoConfig(), OpcaoSchemas()}}};

}  // namespace
}  // namespace zeb::cli
