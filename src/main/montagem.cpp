#include "main/montagem.hpp"

#include <memory>

#include "danfe/danfe_pdf.hpp"
#include "database/banco.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/motor/motor.hpp"
#include "database/operacoes.hpp"
#include "command/despachante.hpp"
#include "queue/cancelamento.hpp"
#include "queue/carta_correcao.hpp"
#include "queue/contingencia.hpp"
#include "queue/email.hpp"
#include "queue/envio.hpp"
#include "queue/inutilizacao.hpp"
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

// The long-lived components of the window: the engine, the DANFE component and the time of
// the last stuck-documents report.
struct Componentes {
  nfe::TMotorNFe motor;
  danfe::TNFeDANFEPdf danfe;
  fila::RelatorioNotasParadas relatorio;
};

}  // namespace

void MontarMonitor(Monitor& m) {
  auto conexao = std::make_unique<ConexaoErp>(m);
  bd::Banco& banco = conexao->Banco();
  m.conexao = std::move(conexao);
  // A saved change of filial must reach the next statements.
  m.aoAplicarConfiguracao.push_back(fila::LimparCacheListaFiliais);

  // The engine and the DANFE component take the settings each time they are applied.
  auto comp = std::make_shared<Componentes>();
  auto aplicar = [&m, comp] {
    comp->motor.Configuracoes() = m.motor;
    comp->motor.AplicarConfiguracoes();
    comp->danfe.Configuracao = m.danfe;
    comp->danfe.PastaBase = m.PastaBase();
  };
  aplicar();
  m.aoAplicarConfiguracao.push_back(aplicar);
  m.validadeCertificado = [comp] { return nfe::FormatarDataHora(comp->motor.SSL.GetCertDataVenc()); };
  m.certificadosDisponiveis = [&m] {
    return nfe::ListarCertificados(m.cfg.pastaCertificados, m.cfg.senhaCert, m.cfg.moduloPKCS11);
  };
  // A queue processor in its slot, with the engine, the DANFE component and the dispatcher.
  auto processador = [&m, &banco, comp](void (*processar)(fila::ContextoFila&)) {
    return [&m, &banco, comp, processar] {
      fila::ContextoFila ctx{comp->motor, banco, m.logs, m.cfg, &comp->danfe, cmd::ExecutarComando, {}, true};
      processar(ctx);
    };
  };
  // Sending opens every cycle: authorizers that failed in the last one get a new chance.
  m.etapas[static_cast<size_t>(EtapaCiclo::Envio)] = [envio = processador(fila::ProcessarFilaEnvio), comp] {
    comp->motor.MotorWS().Autorizadores().NovoCiclo();
    envio();
  };
  m.etapas[static_cast<size_t>(EtapaCiclo::Cancelamento)] = processador(fila::ProcessarFilaCancelamento);
  m.etapas[static_cast<size_t>(EtapaCiclo::Inutilizacao)] = processador(fila::ProcessarFilaInutilizacao);
  m.etapas[static_cast<size_t>(EtapaCiclo::Contingencia)] = processador(fila::ProcessarFilaContingencia);
  m.etapas[static_cast<size_t>(EtapaCiclo::CartaCorrecao)] = processador(fila::ProcessarCartasCorrecao);
  m.etapas[static_cast<size_t>(EtapaCiclo::RecuperarPendentes)] = processador(fila::RecuperarPendentes);
  m.etapas[static_cast<size_t>(EtapaCiclo::EmailCartaCorrecao)] = processador(fila::ProcessarEmailCartasCorrecao);
  m.etapas[static_cast<size_t>(EtapaCiclo::Email)] = [&m, &banco, comp] {
    fila::ContextoFila ctx{comp->motor, banco, m.logs, m.cfg, &comp->danfe, cmd::ExecutarComando, {}};
    fila::ProcessarFilaEmail(ctx, comp->relatorio);
  };
  m.etapas[static_cast<size_t>(EtapaCiclo::SolicitacoesStatus)] = [&m, &banco, comp] {
    auto& ws = comp->motor.WebServices.StatusServico;
    fila::ProcessarSolicitacoesStatus(banco, comp->motor.Configuracoes(), m.logs.arquivos.arqLogGeral, m.cfg.filial,
                                      m.cfg.ambienteWs, [&ws] {
                                        ws.Executar();
                                        return fila::RespostaStatus{ws.cStat(), ws.xMotivo()};
                                      });
  };
}

}  // namespace zeb
