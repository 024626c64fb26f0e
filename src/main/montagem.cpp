#include "main/montagem.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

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
    const auto p = bd::ParametrosBanco::De(m_.cfg);
    // Settings saved with another database: the next connection goes there, checked as a first
    // one, and no cycle works on two databases (never closed under a cycle on the stack).
    if (banco_.Aberta() && !(p == aberto_) && !m_.HeartbeatDentroDoCiclo()) {
      banco_.Desconectar(m_.logs.arquivos.arqLogGeral);
      bd::RedefinirEsquemaVerificado();
    }
    if (banco_.Aberta()) return true;
    const bool ok = banco_.Conectar(p, m_.PastaBase(), m_.logs.arquivos.arqLogGeral, m_.logs.memos.mResp);
    if (ok) aberto_ = p;
    return ok;
  }
  // The database the cycle works on: the sending workers connect to this one.
  const bd::ParametrosBanco& Parametros() const { return aberto_; }
  void DesconectarBanco() override { banco_.Desconectar(m_.logs.arquivos.arqLogGeral); }
  void AtualizarMonitoramento() override {
    bd::AtualizarMonitoramento(banco_, m_.logs.arquivos.arqLogGeral, m_.cfg.usuarioBd, m_.cfg.nomeAppMonitoramento);
  }
  bd::Banco& Banco() { return banco_; }

 private:
  Monitor& m_;
  bd::Banco banco_;
  bd::ParametrosBanco aberto_;
};

// The long-lived components of the window: the engine, the DANFE component and the time of
// the last stuck-documents report.
struct Componentes {
  nfe::TMotorNFe motor;
  danfe::TNFeDANFEPdf danfe;
  fila::RelatorioNotasParadas relatorio;
};

// The sending workers' components, kept between cycles: engines (each its own authorizer
// connection and certificate handle), DANFE components and database connections. Made
// again after a settings change or a failed pass.
class PoolEnvio : public fila::TrabalhadoresEnvio {
 public:
  PoolEnvio(Monitor& m, nfe::TMotorNFe& principal, const ConexaoErp& conexao)
      : m_(m), principal_(principal), conexao_(conexao) {}

  std::vector<fila::ContextoFila*> Reservar(size_t n) override {
    if (obsoleto_) Fechar();
    emUso_ = true;
    cfg_ = m_.cfg;  // a copy: the window may save settings while the workers run
    std::vector<fila::ContextoFila*> r;
    try {
      while (trabalhadores_.size() < n) trabalhadores_.push_back(std::make_unique<Trabalhador>());
      for (size_t i = 0; i < n; ++i) {
        auto& t = *trabalhadores_[i];
        if (!t.configurado) {
          t.motor.Configuracoes() = m_.motor;
          t.motor.AplicarConfiguracoes();
          // An authorizer one worker finds down is down for all, and said once.
          t.motor.MotorWS().CompartilharAutorizadores(principal_.MotorWS());
          t.danfe.Configuracao = m_.danfe;
          t.danfe.PastaBase = m_.PastaBase();
          t.configurado = true;
        }
        if (!t.banco.Conectar(conexao_.Parametros(), m_.PastaBase(), m_.logs.arquivos.arqLogGeral,
                              m_.logs.memos.mResp))
          throw std::runtime_error("Falha ao conectar ao banco de dados para o envio em paralelo.");
        t.ctx = std::make_unique<fila::ContextoFila>(fila::ContextoFila{
            t.motor, t.banco, m_.logs, cfg_, &t.danfe, cmd::ExecutarComando, {}, true});
        r.push_back(t.ctx.get());
      }
    } catch (...) {
      Liberar(true);
      throw;
    }
    return r;
  }

  void Liberar(bool falhou) override {
    emUso_ = false;
    // The status line shows the last answer from SEFAZ, whichever engine got it.
    auto& ultima = principal_.MotorWS().UltimaResposta;
    for (auto& t : trabalhadores_) {
      auto& r = t->motor.MotorWS().UltimaResposta;
      if (r && (!ultima || ultima->quando <= r->quando)) ultima = r;
      r.reset();
    }
    if (falhou || obsoleto_) Fechar();
  }

  // New settings: the workers are made again (at once, or when the running pass ends).
  void Descartar() {
    if (emUso_) obsoleto_ = true;
    else Fechar();
  }

 private:
  struct Trabalhador {
    nfe::TMotorNFe motor;
    danfe::TNFeDANFEPdf danfe;
    bd::Banco banco;
    bool configurado = false;
    std::unique_ptr<fila::ContextoFila> ctx;
  };
  void Fechar() {
    for (auto& t : trabalhadores_) t->banco.Desconectar(m_.logs.arquivos.arqLogGeral);
    trabalhadores_.clear();
    obsoleto_ = false;
  }

  Monitor& m_;
  nfe::TMotorNFe& principal_;
  const ConexaoErp& conexao_;
  Configuracao cfg_;
  std::vector<std::unique_ptr<Trabalhador>> trabalhadores_;
  bool emUso_ = false, obsoleto_ = false;
};

}  // namespace

void MontarMonitor(Monitor& m) {
  auto conexao = std::make_unique<ConexaoErp>(m);
  bd::Banco& banco = conexao->Banco();
  const ConexaoErp& erp = *conexao;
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
  m.vencimentoCertificado = [comp] { return comp->motor.SSL.GetCertDataVenc(); };
  m.contarFilas = [&m, &banco](const std::tm& inicioDoDia) {
    return ContarFilasDaInstancia(banco, m.cfg, inicioDoDia);
  };
  m.anotarSefaz = [comp](RegistroCiclo& r) {
    const auto& u = comp->motor.MotorWS().UltimaResposta;
    if (!u) return;
    r.temSefaz = true;
    r.sefazStatus = u->cStat;
    r.sefazMotivo = u->xMotivo;
    r.sefazServico = u->servico.substr(u->servico.find_last_of('/') + 1);  // the WSDL name
    const std::tm t = nfe::ParaTm(u->quando);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &t);
    r.sefazQuando = buf;
  };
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
  auto pool = std::make_shared<PoolEnvio>(m, comp->motor, erp);
  m.aoAplicarConfiguracao.push_back([pool] { pool->Descartar(); });
  // Sending opens every cycle: authorizers that failed in the last one get a new chance.
  m.etapas[static_cast<size_t>(EtapaCiclo::Envio)] = [&m, &banco, comp, pool] {
    comp->motor.MotorWS().Autorizadores().NovoCiclo();
    fila::ContextoFila ctx{comp->motor, banco, m.logs, m.cfg, &comp->danfe, cmd::ExecutarComando, {}, true};
    ctx.trabalhadores = pool.get();
    fila::ProcessarFilaEnvio(ctx);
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
