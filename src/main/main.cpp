// zebnfe: the monitor. A window with a tray icon by default; --servico and
// --ciclo-unico run the same core headless.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "base/instancia.hpp"
#include "base/versao.hpp"
#include "main/montagem.hpp"
#include "main/servico.hpp"

#ifdef ZEBNFE_COM_JANELA
#include "gui/janela.hpp"
#endif

namespace {

// Printed on --help and after an unknown option. The exit codes 0, 1, 3 and 4 come from the
// headless runners; main itself also returns 3 for a bad configuration path and 5 when the
// instance lock is taken.
const char* kAjuda =
    "Uso: zebnfe [--config ARQ.ini] [--servico | --ciclo-unico]\n"
    "\n"
    "Sem opções abre a janela do monitor (com ícone na bandeja), lendo a configuração\n"
    "do arquivo .ini de mesmo nome do executável.\n"
    "\n"
    "  --config ARQ.ini  usa este arquivo de configuração; a pasta e o nome dele fazem o\n"
    "                    papel do executável: logs em <pasta>/<nome>Geral.txt etc.,\n"
    "                    Schemas/ e MunIBGE/ procurados nessa pasta (senão, os\n"
    "                    instalados em <prefixo>/share/zebnfe).\n"
    "  --servico         roda o ciclo (10 s) e o monitoramento (50 s) sem janela, até\n"
    "                    receber SIGTERM ou SIGINT; mensagens vão ao log geral e, como\n"
    "                    toda linha dos logs de tela, ao stderr.\n"
    "                    Um ciclo com erro é tentado de novo após 30 s, depois 1, 2, 4, 8\n"
    "                    e 10 min, até um ciclo concluir.\n"
    "  --ciclo-unico     roda um ciclo de processamento e um monitoramento sem janela e sai.\n"
    "  --version         mostra a versão.\n"
    "  --help            mostra esta ajuda.\n"
    "\n"
    "Códigos de saída sem janela: 0 ciclo concluído; 1 ciclo interrompido por erro;\n"
    "3 configuração inválida; 4 falha de conexão ou verificação do banco de dados;\n"
    "5 outro processo do monitor já usa o mesmo arquivo de configuração.\n";

// Shorter timers for tests: "ciclo,monitoramento,primeira,ultima" in milliseconds.
zeb::Esperas EsperasDoAmbiente() {
  // An unset or empty variable means the default timers. A value that Esperas::Ler rejects prints
  // a warning and also falls back to the defaults, so a bad value never stops startup.
  const char* e = std::getenv("ZEBNFE_ESPERAS_MS");
  if (!e || !*e) return {};
  if (auto r = zeb::Esperas::Ler(e)) return *r;
  std::cerr << "zebnfe: ZEBNFE_ESPERAS_MS inválido (ciclo,monitoramento,primeira,última em ms); usando os tempos "
               "padrão\n";
  return {};
}

std::string IniPadrao(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // /proc/self/exe gives the executable's resolved path even when it was started through a
  // symlink. When it cannot be read, argv[0] made absolute is used. Example: /opt/z/bin/zebnfe
  // gives /opt/z/bin/zebnfe.ini.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0);
  return (exe.parent_path() / exe.stem()).string() + ".ini";
}

// The configuration's folder holds the logs, Schemas/ and MunIBGE/: it must exist, and
// the name must not be a folder.
std::optional<std::string> ProblemaDoArquivoIni(const std::string& arqIni) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Only the folder must exist: a missing .ini file passes this check. is_directory reports false
  // on error, so an unreadable parent counts as missing.
  const fs::path p = fs::absolute(arqIni, ec);
  if (ec) return "caminho do arquivo de configuração inválido: " + arqIni;
  if (!fs::is_directory(p.parent_path(), ec))
    return "a pasta do arquivo de configuração não existe: " + p.parent_path().string();
  if (fs::is_directory(p, ec)) return "o arquivo de configuração indicado é uma pasta: " + p.string();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::string arqIni;
  bool servico = false, cicloUnico = false;
  // Options are read left to right, and a later --config replaces an earlier one. "--config" as
  // the last argument fails the i + 1 < argc test and is rejected as unknown with exit 2.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kAjuda;
      return 0;
    } else if (a == "--version") {
      std::cout << "zebnfe " << zeb::kVersao << "\n";
      return 0;
    } else if (a == "--config" && i + 1 < argc) {
      arqIni = argv[++i];
    } else if (a.rfind("--config=", 0) == 0) {
      // "--config=" has 9 characters, so "--config=/x/a.ini" yields "/x/a.ini".
      arqIni = a.substr(9);
    } else if (a == "--servico") {
      servico = true;
    } else if (a == "--ciclo-unico") {
      cicloUnico = true;
    } else {
      std::cerr << "zebnfe: opção desconhecida: " << a << "\n\n" << kAjuda;
      return 2;
    }
  }
  // Exit 2 is the usage-error code, shared with unknown options.
  if (servico && cicloUnico) {
    std::cerr << "zebnfe: --servico e --ciclo-unico não podem ser usados juntos\n";
    return 2;
  }
  // The default applies only when no --config was given; the path check runs either way.
  if (arqIni.empty()) arqIni = IniPadrao(argv[0]);
  if (auto erro = ProblemaDoArquivoIni(arqIni)) {
    std::cerr << "zebnfe: " << *erro << "\n";
    return 3;
  }

  // The lock is taken after the path check and before any monitor is built; trava stays in scope
  // until main returns.
  const auto trava = zeb::TravarInstancia(arqIni);
  if (trava.outraInstancia) {
    const std::string m = zeb::MensagemOutraInstancia(arqIni);
    std::cerr << "zebnfe: " << m << "\n";
#ifdef ZEBNFE_COM_JANELA
    // In window mode the message goes, besides stderr, to AvisarSemJanela along with the original
    // arguments.
    if (!servico && !cicloUnico) zeb::AvisarSemJanela(argc, argv, m);
#endif
    return 5;
  }

  try {
    // The two headless modes cannot both be set. Without either flag the window runs, and a build
    // without ZEBNFE_COM_JANELA can only exit 2 here.
    if (cicloUnico) return zeb::ExecutarCicloUnico(arqIni, zeb::MontarMonitor);
    if (servico) return zeb::ExecutarServico(arqIni, zeb::MontarMonitor, EsperasDoAmbiente());
#ifdef ZEBNFE_COM_JANELA
    return zeb::ExecutarJanela(argc, argv, arqIni, zeb::MontarMonitor, EsperasDoAmbiente());
#else
    std::cerr << "zebnfe: compilado sem janela; use --servico ou --ciclo-unico\n";
    return 2;
#endif
  } catch (const std::exception& e) {
    // Whatever escapes (a log file that cannot be written, say) is one clear line, not an abort.
    std::cerr << "zebnfe: erro: " << e.what() << "\n";
    // An exception from any of the three modes ends with exit 1, the same code as a cycle stopped
    // by error.
    return 1;
  }
}
