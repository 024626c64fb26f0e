/*
 * Processes each queued cancellation row in turn. It rejects contingency modes and leaves the row
 * queued while the relevant authorizer is out. Otherwise it claims the row through Preambular,
 * checks the key and justification read from the complement table, and hands "NFE.CancelarNFe" to
 * the dispatcher. Every refusal goes through Recusar, which records an error code and a situation
 * letter for the row.
 */
#include "queue/cancelamento.hpp"

#include "base/texto.hpp"
#include "builder/funcoes.hpp"
#include "command/nfe_cmd.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/motor/motor.hpp"
#include "database/valores.hpp"
#include "registro/registro.hpp"
#include "queue/autorizador.hpp"
#include "queue/selecao.hpp"

namespace zeb::fila {

// Examples: "000123" gives "123", "000" gives an empty string, and "  " comes back as it is.
std::string RemoverZerosEsquerda(const std::string& texto) {
  if (Trim(texto).empty()) return texto;
  const size_t i = texto.find_first_not_of('0');
  return i == std::string::npos ? std::string() : texto.substr(i);
}

namespace {

const std::string kUsuario = "1";
const std::string kHistorico = "NFe selecionada para cancelamento com êxito";

class Cancelamento {
 public:
  explicit Cancelamento(ContextoFila& c)
      : c_(c),
        arq_(c.logs.arquivos.arqLogCancelamento),
        lista_(ListaDoFiltro(c.cfg.filial)) {}

  void Passar() {
    // Before the walk, rows left in "X" are reported.
    AvisarLinhasParadas(c_.banco, c_.logs, AreaLog::Cancelamento, "X", c_.cfg.filial, c_.cfg.faixa, "cancelamento");
    PercorrerFila(c_.banco, c_.logs, AreaLog::Cancelamento, Processador::Cancelamento, c_.cfg.filial, c_.cfg.faixa,
                  [this](const LinhaFila& r) { Tratar(r); });
  }

 private:
  Memo& Tela() { return c_.logs.memos.mCancelamento; }

  void Recusar(const LinhaFila& r, const std::string& codigo, const std::string& texto, const std::string& situacao) {
    const std::string m = "Erro ao cancelar NFe. Mensagem: " + texto;
    registro::RegistrarErro(c_.banco, r.numord, Tela(), "Erro ao cancelar NFe.", m,
                            LinhaLog("ERRO", "Numord: " + r.numord + ". " + m), codigo, situacao, arq_, kUsuario,
                            lista_, r.tiponfe);
  }

  void Tratar(const LinhaFila& r) {
    const int modo = bd::BuscarModoEmissao(c_.banco, arq_, r.filial, r.numord, kUsuario).modo;
    // Any mode other than normal or SVC still has the row claimed, then refused with C09 and
    // situation "J".
    if (modo != bd::kModoNormal && modo != kModoSvc) {
      Preambular(c_.banco, Tela(), arq_, lista_, r, {"CANCELAMENTO CONTINGÊNCIA", "cancelamento", kHistorico, "", ""});
      Recusar(r, "C09", "Operando em modo de contingência (DPEC/FS-DA)", "J");
      return;
    }
    // Its authorizer did not answer in this cycle: the row waits, untouched, for the next.
    // The key's authorizer consults and registers the event, whatever the branch's mode.
    auto lerDados = [&] {
      return bd::PrimeiraLinha(c_.banco, c_.banco.Sql().BuscarDadosCancelamento(bd::TabelaComplemento(r.tiponfe),
                                                                                  r.numord));
    };
    // This read happens before the claim so that the stored key can pick the authorizer to check.
    // A failure here is swallowed.
    std::optional<bd::Linha> dados;
    bool lidos = false;
    try {
      dados = lerDados();
      lidos = true;
    } catch (const std::exception&) {
      // Read again, and reported, once the row is taken.
    }
    const std::string chaveGuardada = dados ? Trim(dados->Texto("chavedeacessonfe")) : std::string();
    // A well-formed stored key needs both its consultation and event services up. Without one, the
    // event service of the row's mode is checked instead.
    if (nfe::ChaveComFormato(chaveGuardada)
            ? AutorizadorForaDoArNaChave(c_.motor, "NfeConsultaProtocolo", chaveGuardada) ||
                  AutorizadorForaDoArNaChave(c_.motor, "RecepcaoEvento", chaveGuardada)
            : AutorizadorForaDoArNoModo(c_.motor, "RecepcaoEvento", modo))
      return;
    // A certificate out of reach (token removed, wrong PIN or password) stops the cycle before the row is taken.
    if (c_.exigirCertificado) ExigirCertificado(c_.motor);
    c_.motor.SSL.ConferirCertificado();
    // When Preambular does not take the row, it is left alone.
    if (!Preambular(c_.banco, Tela(), arq_, lista_, r, {"CANCELAMENTO NORMAL", "cancelamento", kHistorico, "X", "4"}))
      return;
    // The claim took only a numeric numord.
    if (!lidos) dados = lerDados();
    // No complement row means there is nothing to cancel.
    if (!dados) {
      Recusar(r, "C05", "Dados necessários para o cancelamento não encontrados", "P");
      return;
    }
    const std::string chave = Trim(dados->Texto("chavedeacessonfe"));
    const std::string justificativa = Trim(dados->Texto("justificativa"));
    // The length is counted after stripping leading zeros, so a zero-padded key is refused. For
    // example, "00" plus 42 digits counts as 42 and gives C01. The key sent is still the
    // unstripped one.
    if (CaracteresUtf8(Trim(RemoverZerosEsquerda(dados->Texto("chavedeacessonfe")))) != 44) {
      Recusar(r, "C01",
              "Chave de acesso da nota fiscal eletrônica a ser cancelada com menos de 44 caracteres", "P");
      return;
    }
    // Counted in UTF-8 characters, so an accented letter counts once. Fourteen or fewer are
    // refused.
    if (CaracteresUtf8(justificativa) <= 14) {
      Recusar(r, "C02", "Justificativa com menos de 15 caracteres", "P");
      return;
    }
    Tela().Adicionar(LinhaLog("OK", "Dados recuperados: " + r.numord + ". Tipo: " + r.tiponfe));
    cmd::TNFeCmd comando;
    // The justification is normalized and trimmed before quoting. The key is quoted as stored.
    comando.SetComando("NFE.CancelarNFe(" + cmd::ParametroCitado(chave) + "," +
                       cmd::ParametroCitado(Trim(builder::NormalizarTexto(justificativa))) + ")");
    ExecutarDaFila(c_, r.numord, r.tiponfe, arq_, comando);
  }

  ContextoFila& c_;
  std::string arq_, lista_;
};

}  // namespace

// Each pass builds a new processor, so the filter list is read afresh from the current branch
// setting.
void ProcessarFilaCancelamento(ContextoFila& ctx) { Cancelamento(ctx).Passar(); }

}  // namespace zeb::fila
