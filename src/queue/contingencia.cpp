#include "queue/contingencia.hpp"

#include <map>

#include "base/texto.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/consultas_chave.hpp"
#include "database/operacoes.hpp"
#include "queue/preambulo.hpp"
#include "queue/selecao.hpp"
#include "registro/registro.hpp"

namespace zeb::fila {
namespace {

const std::string kUsuario = "1";
enum : int { kNormal = 33963, kDpec = 33964 };

std::string Lista(const ContextoFila& ctx) {
  return ctx.cfg.filial.empty() ? std::string() : FormatarListaFiliais(ctx.cfg.filial);
}

void Executar(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe, const std::string& arqLog,
              const std::string& comando) {
  cmd::TNFeCmd c;
  c.SetComando(comando);
  cmd::ContextoComando cc{ctx.motor, ctx.banco, ctx.logs, ctx.cfg, ctx.danfe, numord, tiponfe, kUsuario,
                          ctx.cfg.filial, arqLog};
  cc.relogio = ctx.relogio;
  ctx.executar(cc, c);
}

// A held-back key is logged once per wait, not on every cycle.
void LogarAdiamento(ContextoFila& ctx, const std::string& numord, const std::string& chave,
                    const bd::PermissaoConsulta& p) {
  static std::map<std::string, bd::Instante> registrados;
  if (registrados.size() > 10000) registrados.clear();
  auto [it, novo] = registrados.try_emplace(chave, p.proxima);
  if (!novo && it->second == p.proxima) return;
  it->second = p.proxima;
  ctx.logs.GravarLog(AreaLog::Contingencia, "Atenção", "Numord: " + numord + ". " + bd::MensagemConsultaAdiada(chave, p));
}

class Contingencia {
 public:
  explicit Contingencia(ContextoFila& c) : c_(c), arq_(c.logs.arquivos.arqLogContingencia), lista_(Lista(c)) {}

  void Passar() {
    const std::string sql = MontarSelecaoFila(Processador::Contingencia, c_.banco.Sql(), c_.cfg.filial, c_.cfg.faixa);
    for (const auto& l : bd::TodasLinhas(c_.banco, sql)) {
      c_.banco.ProcessarMensagens();
      const std::string numord = Trim(l.Texto("numord"));
      if (Tratar(numord, Trim(l.Texto("tiponfe")), Trim(l.Texto("filial"))))
        Memo_().Adicionar(LinhaLog("", "Fim Contingência: " + numord));
    }
  }

 private:
  Memo& Memo_() { return c_.logs.memos.mContingencia; }

  void Recusar(const std::string& numord, const std::string& tiponfe, const std::string& mensagem,
               const std::string& textoLog, const std::string& codigo, const std::string& situacao) {
    registro::RegistrarErro(c_.banco, numord, Memo_(), "Erro ao enviar NFe.", mensagem,
                            LinhaLog("ERRO", "Numord: " + numord + textoLog), codigo, situacao, arq_, kUsuario, lista_,
                            tiponfe);
  }

  // False when the row was left as it is (held back or taken by another instance).
  bool Tratar(const std::string& numord, const std::string& tiponfe, const std::string& filial) {
    const bd::ModoEmissao modo = bd::BuscarModoEmissao(c_.banco, arq_, filial, numord, kUsuario);
    if (modo.modo == 0) return false;
    std::string protocolo, chave;
    bool enviar = false;
    if (modo.modo == kNormal) {
      protocolo = Trim(bd::BuscarProtocolo(c_.banco, arq_, numord, tiponfe, kUsuario));
      chave = Trim(bd::BuscarChaveAcesso(c_.banco, arq_, numord, tiponfe, kUsuario));
      enviar = protocolo == "0" && (chave.size() < 35 || chave[34] != '1');
      if (chave.size() == 44) {
        // SEFAZ is asked about this key next: not before its consultation slot.
        const auto agora = c_.relogio ? c_.relogio() : std::chrono::system_clock::now();
        const auto p = bd::VerificarConsultaChave(c_.banco, arq_, numord, chave, agora);
        if (!p.permitida) {
          LogarAdiamento(c_, numord, chave, p);
          return false;
        }
      }
    }
    const std::string historico =
        std::string("NFe selecionada para envio com êxito[") + (modo.modo == kNormal ? "6" : "7") + "]";
    if (!ExecutarPreambulo(c_.banco, Memo_(), arq_, lista_, kUsuario, numord, tiponfe,
                           {"ENVIO CONTINGÊNCIA", "envio", historico, "Z", "5", {"5", "Z"}}))
      return false;
    if (modo.modo != kNormal) {
      const std::string m = "Erro ao enviar NFe. Mensagem: Operando em modo de contingência (DPEC/FS-DA)";
      Recusar(numord, tiponfe, m, ". " + m, "T12", "H");
    } else if (enviar) {
      if (chave.size() == 44) {
        Executar(c_, numord, tiponfe, arq_,
                 "NFE.contingencianfe(" + std::to_string(c_.cfg.ambienteWs) + "," + numord + "," + chave + ")");
      } else {
        const std::string m = "Erro ao enviar NFe. Mensagem: Chave de acesso para envio inválida";
        Recusar(numord, tiponfe, m, ". " + m + ".", "T09", "G");
      }
    } else if (chave.size() == 44) {
      Executar(c_, numord, tiponfe, arq_, "NFE.consultarnfe(" + chave + ",99,criacao,0,')");
    } else {
      const std::string m = "Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: " + protocolo;
      Recusar(numord, tiponfe, m, ". " + m, "T07", "G");
    }
    return true;
  }

  ContextoFila& c_;
  std::string arq_, lista_;
};

// The preamble and the command of a row of a contingency mode, taken from "1".
void Passo(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe, const std::string& titulo,
           const std::string& marca, const std::string& arqLog, const std::string& comando) {
  if (!ExecutarPreambulo(ctx.banco, ctx.logs.memos.mCriacao, arqLog, Lista(ctx), kUsuario, numord, tiponfe,
                         {titulo, "envio", "NFe selecionada para envio com êxito[" + marca + "]", "2", "1", {"1"}}))
    return;
  Executar(ctx, numord, tiponfe, arqLog, comando);
}

}  // namespace

void PassoDpecEpec(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe, int modo) {
  const bool dpec = modo == kDpec;
  Passo(ctx, numord, tiponfe, dpec ? "ENVIO DPEC" : "ENVIO EPEC", "8", ctx.logs.arquivos.arqLogDpec,
        std::string("NFE.") + (dpec ? "enviardpecnfe(" : "enviarepecnfe(") + std::to_string(ctx.cfg.ambienteWs) + ")");
}

void PassoFsda(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe) {
  Passo(ctx, numord, tiponfe, "ENVIO FS-DA", "9", ctx.logs.arquivos.arqLogFsda,
        "NFE.criararquivofsda(" + std::to_string(ctx.cfg.ambienteWs) + "," + ctx.cfg.localNfe + ")");
}

void ProcessarFilaContingencia(ContextoFila& ctx) { Contingencia(ctx).Passar(); }

}  // namespace zeb::fila
