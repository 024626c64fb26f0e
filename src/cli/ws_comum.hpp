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
// Prints the outcome of the engine's last event request; returns the exit code.
int MostrarEvento(nfe::TMotorNFe& motor);

// Reads --config ARQ.ini and applies it as the monitor does; --schemas DIR overrides the
// schema folder of the instance.
inline nfe::Configuracoes ConfiguracoesDoIni(const Args& args) {
  std::string arq = Opcao(args, "--config");
  if (arq.empty()) throw std::runtime_error("informe --config ARQ.ini");
  namespace fs = std::filesystem;
  fs::path p = fs::absolute(arq);
  if (!fs::is_regular_file(p)) throw std::runtime_error("arquivo de configuração não encontrado: " + p.string());
  Configuracao cfg;
  cfg.arqIni = p.string();
  LerConfiguracao(cfg, ArquivosLog::Nomear((p.parent_path() / p.stem()).string()).arqLogGeral);
  nfe::Configuracoes motor;
  danfe::ConfiguracaoDANFE danfe;
  AplicarConfiguracao(cfg, p.parent_path().string(), motor, danfe);
  std::string schemas = Opcao(args, "--schemas");
  if (!schemas.empty()) motor.PathSchemas = schemas;
  return motor;
}

}  // namespace zeb::cli
