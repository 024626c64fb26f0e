#include "queue/contingencia.hpp"

#include <map>

#include "base/texto.hpp"
#include "command/nfe_cmd.hpp"
#include "database/banco.hpp"
#include "database/consultas_chave.hpp"
#include "database/operacoes.hpp"
#include "queue/autorizador.hpp"
#include "queue/selecao.hpp"
#include "registro/registro.hpp"

namespace zeb::fila {
namespace {

// Minutes without history after which a sending left in "Z" counts as cut off (the
// recovery's wait for a row holding a receipt).
constexpr double kMinutosEnvioEmAndamento = 3;

const std::string kUsuario = "1";
enum : int { kNormal = 33963, kDpec = 33964 };

void Executar(ContextoFila& ctx, const LinhaFila& r, const std::string& arqLog, const std::string& comando) {
  cmd::TNFeCmd c;
  c.SetComando(comando);
  ExecutarDaFila(ctx, r.numord, r.tiponfe, arqLog, c);
}

// Values read from the ERP (the key) and paths enter the commands quoted: nothing in them
// can shift the parameters.

class Contingencia {
 public:
  explicit Contingencia(ContextoFila& c)
      : c_(c), arq_(c.logs.arquivos.arqLogContingencia), lista_(ListaDoFiltro(c.cfg.filial)) {}

  void Passar() {
    PercorrerFila(c_.banco, c_.logs, AreaLog::Contingencia, Processador::Contingencia, c_.cfg.filial, c_.cfg.faixa,
                  [this](const LinhaFila& r) {
                    if (Tratar(r)) Tela().Adicionar(LinhaLog("", "Fim Contingência: " + r.numord));
                  });
  }

 private:
  Memo& Tela() { return c_.logs.memos.mContingencia; }

  void Recusar(const LinhaFila& r, const std::string& mensagem, const std::string& textoLog,
               const std::string& codigo, const std::string& situacao) {
    registro::RegistrarErro(c_.banco, r.numord, Tela(), "Erro ao enviar NFe.", mensagem,
                            LinhaLog("ERRO", "Numord: " + r.numord + textoLog), codigo, situacao, arq_, kUsuario,
                            lista_, r.tiponfe);
  }

  // False when the row was left as it is (held back or taken by another instance).
  bool Tratar(const LinhaFila& r) {
    const bd::ModoEmissao modo = bd::BuscarModoEmissao(c_.banco, arq_, r.filial, r.numord, kUsuario);
    if (modo.modo == 0) return false;
    std::string protocolo, chave;
    bool enviar = false;
    if (modo.modo == kNormal) {
      protocolo = Trim(bd::BuscarProtocolo(c_.banco, arq_, r.numord, r.tiponfe, kUsuario));
      chave = Trim(bd::BuscarChaveAcesso(c_.banco, arq_, r.numord, r.tiponfe, kUsuario));
      enviar = protocolo == "0" && (chave.size() < 35 || chave[34] != '1');
      if (chave.size() == 44) {
        // SEFAZ is asked about this key next: not before its consultation slot.
        const auto agora = c_.relogio ? c_.relogio() : std::chrono::system_clock::now();
        const auto p = bd::VerificarConsultaChave(c_.banco, arq_, r.numord, chave, agora);
        if (!p.permitida) {
          LogarAdiamento(c_, AreaLog::Contingencia, r.numord, chave, p);
          return false;
        }
      }
    }
    // A row already in "Z" is taken again each cycle for its consultation; a sending in
    // "Z" may be another instance's, still under way: sent again only when its history
    // has been quiet as long as the recovery waits, as a sending cut off would leave it.
    if (enviar && EmAndamentoRecente(r)) return false;
    // Its authorizer did not answer in this cycle: the row waits, untouched, for the next.
    if (modo.modo == kNormal && chave.size() == 44 &&
        AutorizadorForaDoArNoModo(c_.motor, enviar ? "NfeAutorizacao" : "NfeConsultaProtocolo", modo.modo))
      return false;
    // A certificate that does not load stops the cycle before the row is taken.
    if (modo.modo == kNormal && c_.exigirCertificado) ExigirCertificado(c_.motor);
    const std::string historico =
        std::string("NFe selecionada para envio com êxito[") + (modo.modo == kNormal ? "6" : "7") + "]";
    if (!Preambular(c_.banco, Tela(), arq_, lista_, r, {"ENVIO CONTINGÊNCIA", "envio", historico, "Z", "5", "Z"}))
      return false;
    if (modo.modo != kNormal) {
      const std::string m = "Erro ao enviar NFe. Mensagem: Operando em modo de contingência (DPEC/FS-DA)";
      Recusar(r, m, ". " + m, "T12", "H");
    } else if (enviar) {
      if (chave.size() == 44) {
        Executar(c_, r, arq_,
                 "NFE.contingencianfe(" + std::to_string(c_.cfg.ambienteWs) + "," + r.numord + "," +
                     cmd::ParametroCitado(chave) + ")");
      } else {
        const std::string m = "Erro ao enviar NFe. Mensagem: Chave de acesso para envio inválida";
        Recusar(r, m, ". " + m + ".", "T09", "G");
      }
    } else if (chave.size() == 44) {
      Executar(c_, r, arq_, "NFE.consultarnfe(" + cmd::ParametroCitado(chave) + ",99,criacao,0,')");
    } else {
      const std::string m = "Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: " + protocolo;
      Recusar(r, m, ". " + m, "T07", "G");
    }
    return true;
  }

  bool EmAndamentoRecente(const LinhaFila& r) {
    try {
      auto l = bd::PrimeiraLinha(c_.banco, "select situacaonfe from filanfe where numord = " + r.numord +
                                               " and situacaonfe = " + bd::Q("Z"));
      if (!l) return false;
      auto ultimo = LerUltimoHistorico(c_.banco, r.numord);
      return ultimo && ultimo->minutos <= kMinutosEnvioEmAndamento;
    } catch (const std::exception& e) {
      AnexarArquivoLog(arq_, "Erro ao verificar o andamento da nota " + r.numord + ".Erro: " + bd::MensagemErro(e));
      return true;  // not known: not sent twice
    }
  }

  ContextoFila& c_;
  std::string arq_, lista_;
};

// The preamble and the command of a row of a contingency mode, taken from "1".
void Passo(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe, const std::string& titulo,
           const std::string& marca, const std::string& arqLog, const std::string& comando) {
  const LinhaFila r{numord, tiponfe, ""};
  if (!Preambular(ctx.banco, ctx.logs.memos.mCriacao, arqLog, ListaDoFiltro(ctx.cfg.filial), r,
                  {titulo, "envio", "NFe selecionada para envio com êxito[" + marca + "]", "2", "1"}))
    return;
  Executar(ctx, r, arqLog, comando);
}

}  // namespace

void PassoDpecEpec(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe, int modo) {
  const bool dpec = modo == kDpec;
  Passo(ctx, numord, tiponfe, dpec ? "ENVIO DPEC" : "ENVIO EPEC", "8", ctx.logs.arquivos.arqLogDpec,
        std::string("NFE.") + (dpec ? "enviardpecnfe(" : "enviarepecnfe(") + std::to_string(ctx.cfg.ambienteWs) + ")");
}

void PassoFsda(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe) {
  Passo(ctx, numord, tiponfe, "ENVIO FS-DA", "9", ctx.logs.arquivos.arqLogFsda,
        "NFE.criararquivofsda(" + std::to_string(ctx.cfg.ambienteWs) + "," + cmd::ParametroCitado(ctx.cfg.localNfe) +
            ")");
}

void ProcessarFilaContingencia(ContextoFila& ctx) { Contingencia(ctx).Passar(); }

}  // namespace zeb::fila
