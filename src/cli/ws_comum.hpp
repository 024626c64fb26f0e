#pragma once
// Shared by the web-service commands: the engine settings of an instance INI.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "cli/comandos.hpp"
#include "danfe/configuracao_danfe.hpp"
#include "nfe/modelo/configuracoes.hpp"

namespace zeb::nfe {
class TMotorNFe;
}

namespace zeb::cli {

// The engine of the instance named by --config (see ConfiguracoesDoIni).
std::unique_ptr<nfe::TMotorNFe> MotorDoIni(const Args& args);
// An engine with these settings applied.
std::unique_ptr<nfe::TMotorNFe> MotorCom(const nfe::Configuracoes& cfg);
// Prints the outcome of the engine's last event request; returns the exit code.
int MostrarEvento(nfe::TMotorNFe& motor);

// The instance of --config ARQ.ini, read and applied as the monitor does; --schemas DIR
// overrides its schema folder.
struct InstanciaIni {
  Configuracao cfg;
  nfe::Configuracoes motor;
  danfe::ConfiguracaoDANFE danfe;
  ArquivosLog logs;
  std::string pastaBase;
};
inline InstanciaIni LerInstancia(const Args& args) {
  std::string arq = Opcao(args, "--config");
  if (arq.empty()) throw ErroUso("informe --config ARQ.ini");
  namespace fs = std::filesystem;
  fs::path p = fs::absolute(arq);
  if (!fs::is_regular_file(p)) throw std::runtime_error("arquivo de configuração não encontrado: " + p.string());
  InstanciaIni i;
  i.cfg.arqIni = p.string();
  i.pastaBase = p.parent_path().string();
  i.logs = ArquivosLog::Nomear((p.parent_path() / p.stem()).string());
  LerConfiguracao(i.cfg, i.logs.arqLogGeral);
  AplicarConfiguracao(i.cfg, i.pastaBase, i.motor, i.danfe);
  std::string schemas = Opcao(args, "--schemas");
  if (!schemas.empty()) i.motor.PathSchemas = schemas;
  return i;
}
inline nfe::Configuracoes ConfiguracoesDoIni(const Args& args) { return LerInstancia(args).motor; }

}  // namespace zeb::cli
