// zebnfe-cli enviar: signs, validates and sends one NF-e file to the authorizer of the
// instance, polls the receipt when asynchronous, and writes the nfeProc over the file.
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/ws_comum.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::cli {

// The engine with the settings of --config (shared by the event and voiding commands).
std::unique_ptr<nfe::TMotorNFe> MotorCom(const nfe::Configuracoes& cfg) {
  // AplicarConfiguracoes runs after the assignment, so it acts on the --config values and not on
  // the engine's defaults.
  auto motor = std::make_unique<nfe::TMotorNFe>();
  motor->Configuracoes() = cfg;
  motor->AplicarConfiguracoes();
  return motor;
}

std::unique_ptr<nfe::TMotorNFe> MotorDoIni(const Args& args) { return MotorCom(ConfiguracoesDoIni(args)); }

namespace {

// Returns an empty string to accept the value, or otherwise the message the parser shows. "0012"
// passes, while "12a" and a 16-digit number are rejected.
std::string LoteValido(const std::string& lote) {
  if (!lote.empty() && lote.size() <= 15 && lote.find_first_not_of("0123456789") == std::string::npos) return {};
  return "lote inválido (até 15 dígitos): " + lote;
}

int Enviar(const Args& args) {
  // The option names listed here consume the next argument, so "--config x.ini" does not leave
  // x.ini among the positionals.
  auto pos = Posicionais(args, {"--config", "--schemas", "--lote"});
  if (pos.size() != 1)
    throw std::runtime_error("informe o arquivo da NF-e: enviar ARQ.xml --config ARQ.ini [--sincrono]");
  // The path is made absolute so that NomeArq and the printed path do not depend on the working
  // directory.
  const std::string arquivo = std::filesystem::absolute(pos[0]).string();
  if (!std::filesystem::is_regular_file(arquivo)) throw std::runtime_error("arquivo não encontrado: " + arquivo);
  const bool sincrono = TemOpcao(args, "--sincrono");
  std::string lote = Opcao(args, "--lote");
  if (lote.empty()) lote = "1";

  auto motor = MotorDoIni(args);
  auto& notas = motor->NotasFiscais;
  // The load must succeed and produce exactly one note; zero notes or several are both refused.
  if (!notas.LoadFromFile(arquivo) || notas.Count() != 1)
    throw std::runtime_error("o arquivo deve conter uma NF-e: " + arquivo);
  auto& n = notas[0];
  // Only an unsigned note is generated and signed here. An already signed file is validated and
  // sent as it stands.
  if (n.XMLAssinado.empty()) {
    n.GerarXML();
    motor->Assinar();
    std::cout << "Assinada: " << nfe::NumID(n) << "\n";
  }
  motor->Validar();
  std::cout << "Validada: " << nfe::NumID(n) << "\n";
  // The note's file name becomes the input file, which is where the result is written.
  n.NomeArq = arquivo;

  bool ok = motor->Enviar(lote, sincrono);
  const auto& env = motor->WebServices.Enviar;
  const auto& ret = motor->WebServices.Retorno;
  std::cout << "URL: " << env.URL() << "\n"
            << "Lote: " << env.Lote() << (sincrono ? " (síncrono)" : "") << "\n"
            << "Envio: " << env.cStat() << " - " << env.xMotivo() << "\n";
  // Lines about the receipt and the poll appear only for asynchronous sends that received a
  // receipt.
  if (!sincrono && !env.Recibo().empty())
    std::cout << "Recibo: " << env.Recibo() << "\n"
              << "Retorno: " << ret.cStat() << " - " << ret.xMotivo() << "\n";
  const auto& p = n.NFe.procNFe;
  std::cout << "Chave: " << nfe::NumID(n) << "\n";
  if (p.cStat) std::cout << "Situação: " << p.cStat << " - " << p.xMotivo << "\n";
  if (!p.nProt.empty()) std::cout << "Protocolo: " << p.nProt << "\n";
  if (ok) std::cout << "Arquivo: " << n.NomeArq << "\n";
  // The retorno message is printed only when it contains "não confirmadas".
  if (!ok && ret.Msg().find("não confirmadas") != std::string::npos) std::cout << ret.Msg();
  // Exit 3 marks an answer other than authorization. Exceptions reach ExecutarLinha, which exits
  // with 1.
  return ok ? 0 : 3;
}

// LoteValido runs in the parser, so a bad --lote stops the command before Enviar is called.
Registro r{{"enviar", &Enviar,
           "assina, valida e envia uma NF-e, busca o protocolo e grava o nfeProc (0: autorizada; 3: outro status)",
           "ARQ.xml", 1, 1,
           {OpcaoConfig(), OpcaoSchemas(), {"--sincrono", "envio síncrono", OpcaoCli::Marca},
            {"--lote", "número do lote (até 15 dígitos; padrão 1)", OpcaoCli::Valor, LoteValido}}}};

}  // namespace
}  // namespace zeb::cli
