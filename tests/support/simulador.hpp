#pragma once
// Starts zebnfe-sefaz-sim on a free 127.0.0.1 port in a temp folder and stops it.
// The simulator dies with the test process (PR_SET_PDEATHSIG) and is killed in the
// destructor; start-up is bounded by a timeout.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/arquivos.hpp"
#include "tests/support/filho.hpp"
#include "tests/support/processo.hpp"
#include "tests/support/schemas.hpp"

namespace teste {

// The CNPJ of the client certificate the simulator makes unless told otherwise.
inline const std::string kCnpjSimulador = "11222333000181";

// A status request (SP, homologation) as the engine sends it, for exchanges made by hand.
inline const std::string kEnvelopeStatus =
    "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
    "xmlns=\"http://www.portalfiscal.inf.br/wsdl/NFeStatusServico4\"><consStatServ "
    "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
    "</consStatServ></nfeDadosMsg></soap12:Body></soap12:Envelope>";

class Simulador {
 public:
  // `extras`: further options (e.g. {"--falha", "http500"}). `pasta`: reuse a folder.
  explicit Simulador(std::vector<std::string> extras = {}, std::string pasta = {}) {
    pasta_ = pasta.empty() ? temp_.Caminho("sim") : pasta;
    std::filesystem::create_directories(pasta_);
    std::filesystem::remove(pasta_ + "/porta");
    std::vector<std::string> args{Programa(), "--pasta", pasta_,
                                  "--porta", "0", "--schemas", PastaSchemasOficiais()};
    args.insert(args.end(), extras.begin(), extras.end());
    processo_ = std::make_unique<ProcessoFilho>(args, std::vector<std::string>{}, pasta_ + "/sim.log", true);
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(pasta_ + "/porta")) {
      if (!processo_->Rodando()) throw std::runtime_error("simulador terminou ao iniciar: " + Ler(pasta_ + "/sim.log"));
      if (std::chrono::steady_clock::now() > limite) throw std::runtime_error("simulador não iniciou em 30 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    porta_ = std::stoi(Ler(pasta_ + "/porta"));
    senha_ = Ler(pasta_ + "/cliente.senha");
    while (!senha_.empty() && (senha_.back() == '\n' || senha_.back() == '\r')) senha_.pop_back();
  }
  ~Simulador() { Parar(); }
  Simulador(const Simulador&) = delete;
  Simulador& operator=(const Simulador&) = delete;

  void Parar() {
    if (processo_) processo_->Encerrar(std::chrono::seconds(2));
    processo_.reset();
  }

  // From now on the simulator answers `servico` for `chave` with `resposta`
  // (zebnfe-sefaz-sim --programar).
  void Programar(const std::string& chave, const std::string& servico, const std::string& resposta) const {
    const std::string cmd = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-sefaz-sim --pasta '" + pasta_ +
                            "' --programar " + chave + " " + servico + " " + resposta + " >> '" + pasta_ +
                            "/sim.log' 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("--programar falhou: " + cmd);
  }

  const std::string& Pasta() const { return pasta_; }
  int Porta() const { return porta_; }
  std::string CA() const { return pasta_ + "/ca.pem"; }
  std::string PFX() const { return pasta_ + "/cliente.pfx"; }
  std::string Tabela() const { return pasta_ + "/NFeServicos.ini"; }
  const std::string& Senha() const { return senha_; }
  std::string UrlStatus() const {
    return "https://localhost:" + std::to_string(porta_) + "/ws/NFe_SP_H/NfeStatusServico";
  }

  // Puts an authorizer ("SP", "AN", ...) out of service (108 or 109) or back (0) while the
  // simulator runs, through its command line.
  void Paralisar(const std::string& autorizador, int cStat = 108) const {
    const std::string opcao = cStat == 0 ? " --retomar-autorizador " + autorizador
                                         : " --parar-autorizador " + autorizador + ":" + std::to_string(cStat);
    std::string saida;
    if (Executar(Programa() + " --pasta " + pasta_ + opcao, &saida) != 0)
      throw std::runtime_error("paralisação: " + saida);
  }
  // Requests received for an access key (of one service, or of all).
  long Contagem(const std::string& chave, const std::string& servico = "") const {
    std::string saida;
    if (Executar(Programa() + " --pasta " + pasta_ + " --contagem " + chave +
                     (servico.empty() ? "" : " --servico " + servico),
                 &saida) != 0)
      throw std::runtime_error("contagem: " + saida);
    return std::stol(saida);
  }

 private:
  static std::string Programa() { return std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-sefaz-sim"; }

  PastaTemp temp_;
  std::string pasta_;
  std::unique_ptr<ProcessoFilho> processo_;
  int porta_ = 0;
  std::string senha_;
};

}  // namespace teste
