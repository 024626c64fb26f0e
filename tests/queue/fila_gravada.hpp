#pragma once
// A queue processor on a real SQLite ERP database with the dispatcher replaced by a
// recorder: the commands it would run and the log file each was given.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nfe/motor/motor.hpp"
#include "queue/envio.hpp"
#include "queue/selecao.hpp"
#include "tests/database/banco_teste.hpp"

namespace teste {

class FilaGravada : public ::testing::Test {
 protected:
  void SetUp() override {
    erp = std::make_unique<BancoErp>(2);
    ASSERT_TRUE(erp->Conectar()) << erp->Log();
    zeb::fila::LimparCacheListaFiliais();
    logs.arquivos = zeb::ArquivosLog::Nomear(erp->pasta.Caminho("z"));
    cfg.ambienteWs = 2;
    cfg.localNfe = erp->pasta.Caminho("NFe");
  }
  zeb::fila::ContextoFila Contexto() {
    return {motor, erp->banco, logs, cfg, nullptr,
            [this](zeb::cmd::ContextoComando& c, zeb::cmd::TNFeCmd& comando) {
              comandos.push_back(comando.Comando());
              arquivos.push_back(c.arqLog);
              if (aoExecutar) aoExecutar(c);
            },
            [] { return std::string("/salvar"); }};
  }

  std::unique_ptr<BancoErp> erp;
  zeb::nfe::TMotorNFe motor;
  zeb::Logs logs;
  zeb::Configuracao cfg;
  std::vector<std::string> comandos, arquivos;
  std::function<void(zeb::cmd::ContextoComando&)> aoExecutar;
};

}  // namespace teste
