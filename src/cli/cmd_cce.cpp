// zebnfe-cli cce: a correction letter (CC-e) for an NF-e, with its sequence number.
#include <iostream>
#include <memory>

#include "cli/ws_comum.hpp"
#include "command/despachante_interno.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::cli {

// Plain lines of the answer to the event in the engine; 0 when registered.
int MostrarEvento(nfe::TMotorNFe& motor) {
  const auto& ws = motor.WebServices.EnvEvento;
  std::cout << "URL: " << ws.URL() << "\n"
            << "Lote: " << ws.cStat() << " - " << ws.xMotivo() << "\n";
  // The result starts at 3 and turns 0 as soon as any event comes back with 135, 136 or 155. A
  // later event with another status does not set it back to 3.
  int rc = 3;
  for (const auto& item : motor.EventoNFe.Evento) {
    const auto& r = item.RetInfEvento;
    std::cout << "Evento: " << item.InfEvento.Id << "\n"
              << "Situação: " << r.cStat << " - " << r.xMotivo << "\n";
    if (!r.nProt.empty()) std::cout << "Protocolo: " << r.nProt << "\n";
    if (!r.dhRegEvento.empty()) std::cout << "Registro: " << r.dhRegEvento << "\n";
    for (const auto& k : r.chNFePend) std::cout << "Pendente: " << k << "\n";
    if (!r.NomeArquivo.empty()) std::cout << "Arquivo: " << r.NomeArquivo << "\n";
    if (r.cStat == 135 || r.cStat == 136 || r.cStat == 155) rc = 0;
  }
  return rc;
}

namespace {

int CCe(const Args& args) {
  auto pos = Posicionais(args, {"--config", "--schemas"});
  if (pos.size() != 3) throw std::runtime_error("uso: cce CHAVE SEQ \"CORRECAO\" --config ARQ.ini");
  int seq = 0;
  // A failed stoi is swallowed, which leaves seq at 0, so the range check below rejects the value
  // with ErroUso.
  try {
    seq = std::stoi(pos[1]);
  } catch (...) {
  }
  // The digit check catches what stoi lets through. For example, "3a" and " 3" both parse as 3 but
  // are still refused, so only plain digits from 1 to 20 pass.
  if (seq < 1 || seq > 20 || pos[1].find_first_not_of("0123456789") != std::string::npos)
    throw ErroUso("sequência inválida (1 a 20): " + pos[1]);
  std::string chave;
  // Every non-digit is dropped before validation, so a key written with spaces or dots is accepted
  // as its 44 digits.
  for (char c : pos[0])
    if (c >= '0' && c <= '9') chave += c;
  if (!nfe::ValidarChaveAcesso(chave)) throw ErroUso("chave de acesso inválida: " + pos[0]);
  const InstanciaIni instancia = LerInstancia(args);
  auto motor = MotorCom(instancia.motor);
  motor->EventoNFe.Clear();
  auto& e = motor->EventoNFe.New().InfEvento;
  e.tpEvento = nfe::TpcnTpEvento::teCCe;
  e.chave = chave;
  e.cOrgao = 0;
  // The first two digits of the key are the UF code that DataEvento receives.
  e.dhEvento = cmd::interno::DataEvento(instancia.cfg, std::stoi(chave.substr(0, 2)));
  e.nSeqEvento = seq;
  e.detEvento.xCorrecao = pos[2];
  e.detEvento.xCondUso = nfe::kCondicaoUsoCCe;
  // This is the same lot-1 send as the cancellation, and its answer is printed by MostrarEvento.
  motor->EnviarEvento(1);
  return MostrarEvento(*motor);
}

Registro r{{"cce", &CCe, "envia uma carta de correção (0: evento registrado; 3: outro status)",
           "CHAVE SEQ \"CORRECAO\"", 3, 3, {OpcaoConfig(), OpcaoSchemas()}}};

}  // namespace
}  // namespace zeb::cli
