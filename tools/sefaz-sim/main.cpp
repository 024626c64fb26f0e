// zebnfe-sefaz-sim --pasta DIR --porta N [options]: an NF-e authorizer for tests.
#include <libxml/parser.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmlsec.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/pastas.hpp"
#include "base/versao.hpp"
#include "tools/sefaz-sim/cenario.hpp"
#include "tools/sefaz-sim/servidor.hpp"

#ifndef ZEBNFE_SIM_SCHEMAS
// An empty default makes is_directory fail, so main falls back to the Schemas folder beside the
// executable.
#define ZEBNFE_SIM_SCHEMAS ""
#endif

namespace {

void Uso(std::ostream& os) {
  os << "Uso: zebnfe-sefaz-sim --pasta DIR [--porta N] [opções]\n"
        "  --porta N              porta em 127.0.0.1 (0: uma livre, gravada em DIR/porta)\n"
        "  --schemas DIR          schemas oficiais (padrão: " ZEBNFE_SIM_SCHEMAS ")\n"
        "  --version              mostra a versão\n"
        "  --latencia MS          espera antes de cada resposta\n"
        "  --falha TIPO           nenhuma | http500 | queda | timeout | malformada | timeout-evento\n"
        "                         | retomada (timeout-evento: registra o evento e não responde;\n"
        "                         retomada: recusa retomar a sessão TLS, com o alerta \"internal error\")\n"
        "  --timeout-segundos N   quanto a falha timeout segura a resposta (60)\n"
        "  --ociosidade-ms N      limite de ociosidade da conexão mantida: sem pedido em N ms, o\n"
        "                         servidor a fecha (30000)\n"
        "  --consultas-105 N      consultas de recibo respondidas 105 antes de 104 (1)\n"
        "  --denegar CNPJ[,CNPJ]  emitentes com uso denegado (301)\n"
        "  --cnpj CNPJ            CNPJ do certificado de cliente criado na pasta (padrão 11222333000181)\n"
        "  --prazo-epec-horas N   quanto um EPEC espera a sua NF-e antes de recusar novos (142) (168)\n"
        "  --limite-consultas N   consultas de uma chave por hora antes de 656 (10; 0 sem limite)\n"
        "  --fora-de-servico AUT[:109]  autorizador (SP, SVRS, AN...) começa fora de serviço\n"
        "  --parar-autorizador AUT[:109]  põe o autorizador fora de serviço no simulador em execução e sai\n"
        "  --retomar-autorizador AUT      devolve o autorizador ao serviço e sai\n"
        "  --contagem CHAVE [--servico NOME]  mostra quantas requisições chegaram para a chave e sai\n"
        "  --programar CHAVE SERVIÇO RESPOSTA\n"
        "                         daqui em diante responde assim ao serviço (consulta, cancelamento,\n"
        "                         inutilizacao) para a chave (na inutilização, os dígitos do Id): um\n"
        "                         código (ex.: 573, 155, 656, 101), http500, queda, timeout, malformada\n"
        "                         ou normal; grava na pasta e sai (vale também com o simulador rodando)\n"
        "  --token DIR            cria em DIR um token A3 (SoftHSM2) com o certificado de cliente da pasta\n"
        "                         (DIR/softhsm2.conf, PIN em DIR/pin) e sai\n";
}

}  // namespace

// Arguments are parsed first, then exactly one mode runs. Argument errors print the usage and
// return 2; failures while running return 1.
int main(int argc, char** argv) {
  zeb::sim::Opcoes o;
  // The official schemas of the build, or the installed ones beside the program.
  o.pastaSchemas = std::filesystem::is_directory(ZEBNFE_SIM_SCHEMAS)
                       ? std::string(ZEBNFE_SIM_SCHEMAS)
                       : zeb::PastaDeDados(zeb::PastaDoExecutavel(), "Schemas");
  std::string contagem, servico, token;
  // Authorizers to stop (cStat 108/109) or resume (0), in the order given.
  std::vector<std::pair<std::string, int>> paralisacoes;
  bool soParalisacao = false;
  // "SP:109" becomes {"SP", 109} and "SP" becomes {"SP", padrao}. A non-numeric status makes stoi
  // throw, which ends in the usage message.
  auto paralisacao = [](const std::string& v, int padrao) {
    auto p = v.find(':');
    return std::pair{v.substr(0, p), p == std::string::npos ? padrao : std::stoi(v.substr(p + 1))};
  };
  std::vector<std::string> programar;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Consumes the next argument by advancing i, so the loop does not read it as an option; if
      // the option is the last argument, it throws.
      auto valor = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error("falta o valor de " + a);
        return argv[++i];
      };
      if (a == "--pasta") o.pasta = valor();
      else if (a == "--porta") o.porta = std::stoi(valor());
      else if (a == "--schemas") o.pastaSchemas = valor();
      else if (a == "--latencia") o.latenciaMs = std::stoi(valor());
      else if (a == "--falha") o.falha = zeb::sim::FalhaDeTexto(valor());
      else if (a == "--timeout-segundos") o.tempoTimeoutS = std::stoi(valor());
      else if (a == "--ociosidade-ms") o.ociosidadeMs = std::stoi(valor());
      else if (a == "--consultas-105") o.consultasEmProcessamento = std::stoi(valor());
      else if (a == "--denegar") {
        // A comma-separated list in which empty items are skipped, so "a,,b" adds two CNPJs.
        std::stringstream ss(valor());
        for (std::string c; std::getline(ss, c, ',');)
          if (!c.empty()) o.cnpjsDenegados.insert(c);
      } else if (a == "--cnpj") {
        o.cnpjCliente = valor();
        // Exactly fourteen ASCII digits; anything else is an argument error.
        if (o.cnpjCliente.size() != 14 || o.cnpjCliente.find_first_not_of("0123456789") != std::string::npos)
          throw std::runtime_error("--cnpj espera 14 dígitos");
      } else if (a == "--prazo-epec-horas") o.prazoEpecHoras = std::stoi(valor());
      else if (a == "--limite-consultas") o.limiteConsultasHora = std::stoi(valor());
      else if (a == "--fora-de-servico") paralisacoes.push_back(paralisacao(valor(), 108));
      else if (a == "--parar-autorizador") {
        paralisacoes.push_back(paralisacao(valor(), 108));
        soParalisacao = true;
      } else if (a == "--retomar-autorizador") {
        paralisacoes.push_back({valor(), 0});
        soParalisacao = true;
      } else if (a == "--contagem") contagem = valor();
      else if (a == "--servico") servico = valor();
      else if (a == "--programar") {
        // Takes the three following arguments in order: key, service, response.
        for (int k = 0; k < 3; ++k) programar.push_back(valor());
      }
      else if (a == "--token") token = valor();
      else if (a == "--version") {
        std::cout << "zebnfe-sefaz-sim " << zeb::kVersao << "\n";
        return 0;
      } else if (a == "--help" || a == "-h") {
        Uso(std::cout);
        return 0;
      } else throw std::runtime_error("opção desconhecida: " + a);
    }
    // These checks come after the whole loop, so option order does not matter; --version and
    // --help return earlier and need no --pasta.
    if (o.pasta.empty()) throw std::runtime_error("--pasta é obrigatória");
    if (o.porta < 0 || o.porta > 65535) throw std::runtime_error("porta inválida");
  } catch (const std::exception& e) {
    std::cerr << "zebnfe-sefaz-sim: " << e.what() << "\n\n";
    Uso(std::cerr);
    return 2;
  }
  try {
    // Token creation and counting each do their job and exit before any outage is applied or the
    // server starts.
    if (!token.empty()) {
      zeb::sim::CriarTokenCliente(o, token);
      std::cout << "SOFTHSM2_CONF=" << token << "/softhsm2.conf\n";
      return 0;
    }
    if (!contagem.empty()) {
      std::cout << zeb::sim::ContagemDaChave(o.pasta, contagem, servico) << "\n";
      return 0;
    }
    // The folder is created so that the outage file can be written before the server has ever run
    // in it.
    if (!paralisacoes.empty()) std::filesystem::create_directories(o.pasta);
    for (const auto& [aut, cStat] : paralisacoes) zeb::sim::DefinirParalisacao(o.pasta, aut, cStat);
    // --parar-autorizador and --retomar-autorizador exit here. --fora-de-servico alone falls
    // through, so the server starts with those outages already in the file it reads at each
    // request.
    if (soParalisacao) return 0;
    // When --programar is given, any outages listed are applied first, and then the program exits
    // without serving.
    if (!programar.empty()) {
      zeb::sim::Programar(o.pasta, programar[0], programar[1], programar[2]);
      return 0;
    }
    // With SIGPIPE ignored, a write to a connection the client closed fails with an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    xmlInitParser();
    // Initializes xmlsec and its crypto backend in order; xmlSecCheckVersion returns 1 only when
    // the loaded library matches the headers.
    if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
      throw std::runtime_error("xmlsec não inicializou");
    return zeb::sim::Servir(o);
  } catch (const std::exception& e) {
    std::cerr << "zebnfe-sefaz-sim: " << e.what() << "\n";
    return 1;
  }
}
