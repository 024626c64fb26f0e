// zebnfe-cli email: one message with the instance's SMTP settings, to check them.
#include <filesystem>
#include <iostream>
#include <optional>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "cli/comandos.hpp"
#include "email/smtp.hpp"

namespace fs = std::filesystem;

namespace {

// Reads its options straight from args. It returns 2 when --config or --para is missing, 1 when a
// file is missing, the host is not configured or sending throws, and 0 once the message has gone.
int Email(const zeb::cli::Args& args) {
  using zeb::cli::Opcao;
  const std::string ini = Opcao(args, "--config"), para = Opcao(args, "--para");
  const std::string assunto = Opcao(args, "--assunto"), ca = Opcao(args, "--ca");
  std::vector<std::string> anexos;
  // Gathers every --anexo, written either as "--anexo X" or as "--anexo=X". Opcao returns only the
  // first match, so it cannot be used here. A trailing "--anexo" with no value is ignored, and 8
  // is the length of "--anexo=".
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--anexo" && i + 1 < args.size()) anexos.push_back(args[++i]);
    else if (args[i].rfind("--anexo=", 0) == 0) anexos.push_back(args[i].substr(8));
  }
  if (ini.empty() || para.empty()) {
    std::cerr << "Uso: zebnfe-cli email --config ARQ.ini --para ENDERECO --assunto TEXTO [--anexo ARQ]... "
                 "[--ca ARQ.pem]\n";
    return 2;
  }
  // ErroUso makes ExecutarLinha print the error with a pointer to this command's help and exit
  // with 2.
  if (anexos.size() > 3) {
    throw zeb::cli::ErroUso("no máximo três anexos por mensagem");
  }
  for (const auto& a : anexos) {
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(a, ec)) {
      std::cerr << "Arquivo anexo não encontrado: " << a << "\n";
      return 1;
    }
  }
  std::error_code ec;
  if (!fs::is_regular_file(ini, ec)) {
    std::cerr << "Arquivo de configuração não encontrado: " << ini << "\n";
    return 1;
  }

  zeb::Configuracao cfg;
  fs::path p = fs::absolute(ini);
  cfg.arqIni = p.string();
  // The log name is the INI's absolute path without its extension, so /x/loja.ini gives /x/loja to
  // ArquivosLog::Nomear.
  zeb::LerConfiguracao(cfg, zeb::ArquivosLog::Nomear((p.parent_path() / p.stem()).string()).arqLogGeral);
  zeb::ServidorSmtp servidor = zeb::ServidorSmtpDe(cfg);
  // Assigned after ServidorSmtpDe, so --ca takes the place of whatever the configuration gave. It
  // is empty when --ca is absent.
  servidor.arquivoCA = ca;
  if (servidor.host.empty()) {
    std::cerr << "Servidor SMTP não configurado ([Email] Host).\n";
    return 1;
  }

  // Attachments fill the XML, PDF and event places in the order given.
  anexos.resize(3);
  // A body is passed only when the configuration has message lines; otherwise the optional stays
  // empty.
  std::optional<std::vector<std::string>> corpo;
  if (!cfg.mensagem.empty()) corpo = cfg.mensagem;
  try {
    // The list is passed back to front. With a single "--anexo a.xml" the call receives "", "",
    // "a.xml", and the empty strings are the places added by resize.
    zeb::EnviarEmailSMTP(servidor, corpo, anexos[2], anexos[1], anexos[0], assunto, para);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cout << "E-mail enviado para " << para << " por " << servidor.host
            << (servidor.porta.empty() ? "" : ":" + servidor.porta) << ".\n";
  return 0;
}

// Both --config and --para are required here, so the parser rejects a missing one before Email
// runs. --anexo is Repetivel so that it can be given up to three times.
zeb::cli::Registro r{{"email", &Email, "envia uma mensagem com as configurações SMTP da instância", "", 0, 0,
                      {zeb::cli::OpcaoConfig(),
                       {"--para", "endereço do destinatário", zeb::cli::OpcaoCli::Obrigatoria},
                       {"--assunto", "assunto da mensagem"},
                       {"--anexo", "arquivo anexado (até três)", zeb::cli::OpcaoCli::Repetivel},
                       {"--ca", "CA (PEM) que também valida o servidor SMTP"}}}};

}  // namespace
