#include "main/montagem.hpp"

#include "database/banco.hpp"
#include "database/operacoes.hpp"
#include "queue/recuperacao.hpp"
#include "queue/selecao.hpp"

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
  auto conexao = std::make_unique<ConexaoErp>(m);
  bd::Banco& banco = conexao->Banco();
  m.conexao = std::move(conexao);
  // A saved change of filial must reach the next statements.
  m.aoAplicarConfiguracao.push_back(fila::LimparCacheListaFiliais);
  m.etapas[static_cast<size_t>(EtapaCiclo::RecuperarPendentes)] = [&m, &banco] {
    fila::RecuperarPendentes(banco, m.logs.arquivos.arqLogGeral);
  };
}

}  // namespace zeb
