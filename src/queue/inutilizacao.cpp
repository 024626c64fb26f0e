/*
 * Processes the queue of numbers to be voided, one pass per call. Each pass first warns about rows
 * still sitting in "Y", then walks the queue rows. For each row it checks the branch's emission
 * mode, the authorizer and the certificate, and claims the row through Preambular. It then checks
 * the stored document data with ConferirDadosInutilizacao and hands an NFE.inutilizarnfe command
 * to the dispatcher. ConferirDadosInutilizacao and RecusarInutilizacao are also called from the
 * sending processor, without a justification. Any refusal is recorded with its code and a queue
 * situation.
 */
#include "queue/inutilizacao.hpp"

#include <cstdio>

#include "base/texto.hpp"
#include "builder/funcoes.hpp"
#include "command/nfe_cmd.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"
#include "queue/autorizador.hpp"
#include "nfe/motor/motor.hpp"
#include "registro/registro.hpp"

namespace zeb::fila {

// Fields are checked in a fixed order, and the first failure wins: no row I08, CNPJ I01, date I02,
// model I03, series I04, number I05, and justification I06 only when comJustificativa. A null
// column reads as an empty text.
std::variant<DadosInutilizacao, RecusaInutilizacao> ConferirDadosInutilizacao(const std::optional<bd::Linha>& l,
                                                                             bool comJustificativa) {
  const std::string semDados = "Dados necessários para a inutilização não encontrados";
  if (!l) return RecusaInutilizacao{"I08", semDados, semDados};
  auto texto = [&](const char* coluna) { return l->Nulo(coluna) ? std::string() : Trim(l->Texto(coluna)); };
  DadosInutilizacao d;
  d.cnpj = texto("cnpj");
  if (d.cnpj.empty()) return RecusaInutilizacao{"I01", "CNPJ do Emitente inválido", "CNPJ do Emitente inválido"};
  std::optional<std::tm> demi;
  try {
    demi = l->Data("demi");
  } catch (const std::exception&) {
    // A text that is no date says no more than a blank one.
  }
  if (!demi) {
    const char* t = "Data de emissão da nota fiscal eletrônica inválida";
    return RecusaInutilizacao{"I02", t, t};
  }
  char ano[8];
  // The year is reduced to two digits. For example, an issue date in 2024 has tm_year 124, so 124
  // + 1900 = 2024, and 2024 % 100 gives "24".
  std::snprintf(ano, sizeof ano, "%02d", (demi->tm_year + 1900) % 100);
  d.ano = ano;
  d.modelo = texto("mod");
  if (d.modelo.empty())
    return RecusaInutilizacao{"I03", "Modelo da nota fiscal eletrônica inválido",
                              "Modelo da nota fiscal eletrônica inválido"};
  d.serie = texto("serie");
  if (d.serie.empty())
    return RecusaInutilizacao{"I04", "Série da nota fiscal eletrônica inválida",
                              "Série da nota fiscal eletrônica inválida"};
  d.inicial = texto("nnf");
  if (d.inicial.empty())
    return RecusaInutilizacao{"I05", "Número da nota fiscal eletrônica inválido",
                              "Número nota fiscal eletrônica inválido"};
  if (comJustificativa) {
    d.justificativa = texto("justificativainutilizacao");
    // Characters are counted as UTF-8, not as bytes, so an accented text of 14 characters is
    // refused even when it takes more than 14 bytes.
    if (CaracteresUtf8(d.justificativa) <= 14)
      return RecusaInutilizacao{"I06", "Justificativa com menos de 15 caracteres",
                                "Justificativa com menos de 15 caracteres"};
  }
  const std::string final_ = texto("nnffinal");
  // An empty nnffinal, or one of only zeros, means a single number. For example, "000" gives faixa
  // false and final_ equal to inicial, while "120" gives a range ending at 120.
  d.faixa = final_.find_first_not_of('0') != std::string::npos;
  d.final_ = d.faixa ? final_ : d.inicial;
  return d;
}

void RecusarInutilizacao(ContextoFila& ctx, Memo& tela, const std::string& arqLog, const std::string& lista,
                         const LinhaFila& linha, const RecusaInutilizacao& r, const std::string& situacao) {
  // The rejection is written with user "1", and the caller's situation becomes the row's outcome.
  registro::RegistrarErro(ctx.banco, linha.numord, tela, "Erro ao inutilizar NFe.",
                          "Erro ao inutilizar NFe. Mensagem: " + r.textoBanco,
                          LinhaLog("ERRO", "Numord: " + linha.numord + ". Erro ao inutilizar NFe. Mensagem: " +
                                               r.textoLog),
                          r.codigo, situacao, arqLog, "1", lista, linha.tiponfe);
}

namespace {

const std::string kUsuario = "1";
const std::string kHistorico = "NFe selecionada para inutilização com êxito";

class Inutilizacao {
 public:
  explicit Inutilizacao(ContextoFila& c)
      : c_(c),
        arq_(c.logs.arquivos.arqLogInutilizacao),
        lista_(ListaDoFiltro(c.cfg.filial)) {}

  void Passar() {
    AvisarLinhasParadas(c_.banco, c_.logs, AreaLog::Inutilizacao, "Y", c_.cfg.filial, c_.cfg.faixa, "inutilização");
    try {
      PercorrerFila(c_.banco, c_.logs, AreaLog::Inutilizacao, Processador::Inutilizacao, c_.cfg.filial, c_.cfg.faixa,
                    [this](const LinhaFila& r) { Tratar(r); });
    } catch (const nfe::ECertificadoIndisponivel&) {
      // The certificate exception passes straight through. Any other error is logged and ends the
      // rest of this pass, because the catch sits outside the walk over the rows.
      throw;  // no failure of this queue: processing stops until the certificate is back
    } catch (const std::exception& e) {
      const std::string m = bd::MensagemErro(e);
      AnexarArquivoLog(arq_, "Erro ao tentar executar função \"inutilizarNFe\". Erro: " + m);
      Tela().Adicionar("[" + CarimboTempo() + " Erro - " + m);
    }
  }

 private:
  Memo& Tela() { return c_.logs.memos.mInutilizacao; }

  void Tratar(const LinhaFila& r) {
    const int modo = bd::BuscarModoEmissao(c_.banco, arq_, r.filial, r.numord, kUsuario).modo;
    // Outside normal mode, the row is claimed with empty situation codes and then refused with I10
    // in situation "L", so it is never sent.
    if (modo != bd::kModoNormal) {
      Preambular(c_.banco, Tela(), arq_, lista_, r, {"INUTILIZAÇÃO CONTINGÊNCIA", "inutilização", kHistorico, "", ""});
      const std::string t = "Operando em modo de contingência (DPEC/FS-DA)";
      RecusarInutilizacao(c_, Tela(), arq_, lista_, r, {"I10", t, t}, "L");
      return;
    }
    // Its authorizer did not answer in this cycle: the row waits, untouched, for the next.
    if (AutorizadorForaDoArNoModo(c_.motor, "NfeInutilizacao", modo)) return;
    // A certificate out of reach (token removed, wrong PIN or password) stops the cycle before the row is taken.
    if (c_.exigirCertificado) ExigirCertificado(c_.motor);
    c_.motor.SSL.ConferirCertificado();
    // When the claim fails, for example because another instance took the row, nothing further is
    // done with it.
    if (!Preambular(c_.banco, Tela(), arq_, lista_, r, {"INUTILIZAÇÃO NORMAL", "inutilização", kHistorico, "Y", "3"}))
      return;
    // The claim took only a numeric numord.
    const auto conferido =
        ConferirDadosInutilizacao(bd::PrimeiraLinha(c_.banco, c_.banco.Sql().BuscarDadosInutilizacao(r.numord)), true);
    if (const auto* recusa = std::get_if<RecusaInutilizacao>(&conferido)) {
      RecusarInutilizacao(c_, Tela(), arq_, lista_, r, *recusa, "Q");
      return;
    }
    const auto& d = std::get<DadosInutilizacao>(conferido);
    Tela().Adicionar(LinhaLog("OK", "Dados recuperados: " + r.numord + ". Tipo: " + r.tiponfe));
    using cmd::ParametroCitado;
    std::string texto;
    // A range sends the justification as typed, with ", " between the parameters. A single number
    // sends the justification normalized and trimmed, and passes inicial both as the first and the
    // last number.
    if (d.faixa) {
      // The justification goes as typed, accents and all.
      texto = "NFE.inutilizarnfe(" + ParametroCitado(d.cnpj) + ", " + ParametroCitado(d.justificativa) + ", " +
              ParametroCitado(d.ano) + ", " + ParametroCitado(d.modelo) + ", " + ParametroCitado(d.serie) + ", " +
              ParametroCitado(d.inicial) + ", " + ParametroCitado(d.final_) + ")";
    } else {
      texto = "NFE.inutilizarnfe(" + ParametroCitado(d.cnpj) + "," +
              ParametroCitado(Trim(builder::NormalizarTexto(d.justificativa))) + "," + ParametroCitado(d.ano) + "," +
              ParametroCitado(d.modelo) + "," + ParametroCitado(d.serie) + "," + ParametroCitado(d.inicial) + "," +
              ParametroCitado(d.inicial) + ")";
    }
    cmd::TNFeCmd comando;
    comando.SetComando(texto);
    ExecutarDaFila(c_, r.numord, r.tiponfe, arq_, comando);
  }

  ContextoFila& c_;
  std::string arq_, lista_;
};

}  // namespace

// Each call builds a new Inutilizacao, so nothing carries over between passes except what the
// context holds.
void ProcessarFilaInutilizacao(ContextoFila& ctx) { Inutilizacao(ctx).Passar(); }

}  // namespace zeb::fila
