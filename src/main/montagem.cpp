#include "main/montagem.hpp"

#include "database/banco.hpp"
#include "database/operacoes.hpp"

namespace zeb {
namespace {

// The monitor's one ERP connection (zebConexao), with the settings read at each call.
class ConexaoErp : public ConexaoMonitor {
 public:
  explicit ConexaoErp(Monitor& m) : m_(m) {
    banco_.processarMensagens = [this] { m_.Front().ProcessarMensagens(); };
  }
  bool ConectarBanco() override {
    return banco_.Conectar(bd::ParametrosBanco::De(m_.cfg), m_.PastaBase(), m_.logs.arquivos.arqLogGeral,
                           m_.logs.memos.mResp);
  }
  void DesconectarBanco() override { banco_.Desconectar(m_.logs.arquivos.arqLogGeral); }
  void AtualizarMonitoramento() override {
    bd::AtualizarMonitoramento(banco_, m_.logs.arquivos.arqLogGeral, m_.cfg.usuarioBd, m_.cfg.nomeAppMonitoramento);
  }
  bd::Banco& Banco() { return banco_; }

 private:
  Monitor& m_;
  bd::Banco banco_;
};

}  // namespace

void MontarMonitor(Monitor& m) {
  m.conexao = std::make_unique<ConexaoErp>(m);
  // The queue processors are plugged into m.etapas here as they exist.
}

}  // namespace zeb
