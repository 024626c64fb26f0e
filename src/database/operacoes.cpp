/*
 * Records NF-e processing outcomes. Each operation takes its statement from the dialect
 * (bd.Sql()), checks required arguments, usually passes numbers through ExigirNumero before
 * executing, and turns failures into an inconsistencianfe row, a historiconfe row and a log line
 * instead of throwing. InserirInconsistencia and InserirHistorico first ask AdiadoPorFalha. Once
 * the transaction has failed, a report written inside a Relato scope is deferred to after the
 * rollback, while any other write throws TransacaoCondenada. Queue counts, the queue status line
 * and XML copies read from disk complete the file.
 */
#include "database/operacoes.hpp"

#include <iconv.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "base/log.hpp"
#include "base/texto.hpp"
#include "database/comando.hpp"
#include "database/operacoes_interno.hpp"
#include "database/transacao.hpp"

namespace zeb::bd {
namespace interno {

// Runs inside each caller's try block, after the SQL text is built but before Executar, so a
// rejected value never reaches the database and is reported like a database error.
void ExigirNumero(std::string_view campo, const std::string& valor, bool comSinal) {
  if (!ValorNumerico(valor, comSinal)) throw ValorRecusado(MensagemValorInvalido(campo, valor));
}

// Counts UTF-8 characters by lead byte: 0xxxxxxx is 1 byte, 110xxxxx 2, 1110xxxx 3, 11110xxx 4,
// and a stray continuation byte counts as one character. For "ação" and n 2, 'a' takes 1 byte and
// 'ç' 2, giving "aç".
std::string CortarCaracteres(const std::string& s, size_t n) {
  size_t i = 0, contados = 0;
  while (i < s.size() && contados < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++contados;
  }
  // A lead byte near the end can push i past the string; min keeps the cut within it.
  return s.substr(0, std::min(i, s.size()));
}

// The scope of an operation's report of its own failure (see Banco::relatando).
class Relato {
 public:
  // Saves the previous flag and restores it on destruction, so a nested scope leaves it set for
  // the outer one.
  explicit Relato(Banco& bd) : bd_(bd), antes_(bd.relatando) { bd.relatando = true; }
  ~Relato() { bd_.relatando = antes_; }
  Relato(const Relato&) = delete;
  Relato& operator=(const Relato&) = delete;

 private:
  Banco& bd_;
  bool antes_;
};

// Inside a condemned transaction: a report is kept for after the rollback (true); any other
// row is not written, and the rest of the outcome is skipped.
bool AdiadoPorFalha(Banco& bd, std::function<void()> relato) {
  // A healthy transaction lets the caller write now.
  if (!bd.TransacaoFalhou()) return false;
  // Outside a report scope the write is abandoned by throwing, which also skips whatever the
  // caller would do next.
  if (!bd.relatando) throw TransacaoCondenada{};
  // Kept for after the rollback; returning true makes the caller return without writing.
  bd.AdiarRelato(std::move(relato));
  return true;
}

// The inconsistency gets the message followed by the script, history gets the same text, then the
// log line follows.
void RelatarFalha(Banco& bd, const std::string& arqLog, const std::string& usuario, const std::string& numord,
                  const std::string& mensagem, const std::string& sql, const std::string& codigo,
                  const std::string& prefixo, const char* separador) {
  // The scope makes the three reports deferrable if the transaction has already failed. The log
  // line is prefixo, sql, separador and mensagem, in that order.
  Relato relato(bd);
  InserirInconsistencia(bd, arqLog, usuario, numord, mensagem + sql, codigo);
  InserirHistorico(bd, arqLog, usuario, numord, mensagem + sql);
  AnexarArquivoLog(arqLog, prefixo + sql + separador + mensagem);
}

}  // namespace interno

namespace {

using interno::CortarCaracteres;
using interno::ExigirNumero;
using interno::RelatarFalha;
using interno::ValorRecusado;

const std::string kVazio;

// CRLF pairs go first, then lone LFs: "a\r\nb\nc" becomes "abc", and a lone CR stays.
std::string SemQuebras(std::string s) {
  s = SubstituirTodos(std::move(s), "\r\n", "");
  return SubstituirTodos(std::move(s), "\n", "");
}

// Required value missing: inconsistency, history, log line (texts may differ).
void RelatarFalta(Banco& bd, const std::string& arqLog, const std::string& usuario, const std::string& numord,
                  const std::string& codigo, const std::string& textoInconsistencia, const std::string& textoHistorico,
                  const std::string& textoLog) {
  // Same order as RelatarFalha, with a separate text for each destination.
  interno::Relato relato(bd);
  InserirInconsistencia(bd, arqLog, usuario, numord, textoInconsistencia, codigo);
  InserirHistorico(bd, arqLog, usuario, numord, textoHistorico);
  AnexarArquivoLog(arqLog, textoLog);
}

void RelatarFalta(Banco& bd, const std::string& arqLog, const std::string& usuario, const std::string& numord,
                  const std::string& codigo, const std::string& texto) {
  RelatarFalta(bd, arqLog, usuario, numord, codigo, texto, texto, texto);
}

}  // namespace

// 1
void InserirInconsistencia(Banco& bd, const std::string& arqLog, const std::string& usuario,
                           const std::string& numord, const std::string& descricao, const std::string& codigo) {
  // bd is taken by reference and every string by copy, so the deferred call re-enters this
  // function with its own values after the rollback.
  if (interno::AdiadoPorFalha(bd, [&bd, arqLog, usuario, numord, descricao, codigo] {
        InserirInconsistencia(bd, arqLog, usuario, numord, descricao, codigo);
      }))
    return;
  // All three are required; the failure goes to history and log, not back here.
  if (codigo.empty() || numord.empty() || descricao.empty()) {
    InserirHistorico(bd, arqLog, usuario, numord,
                     "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos codMensagem, "
                     "descricao e/ou numOrd vazios.");
    AnexarArquivoLog(arqLog,
                     "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos  codMensagem, "
                     "descricao e/ou numOrd vazios.");
    return;
  }
  // Single quotes are dropped, line breaks removed, and the text cut to 500 characters.
  std::string texto = CortarCaracteres(SemQuebras(SubstituirTodos(descricao, "'", "")), 500);
  const std::string sql = bd.Sql().InserirInconsistencia();
  try {
    // Values travel as named parameters, not inside the SQL text.
    Executar(bd, sql, {{"_numOrd", numord}, {"_codMensagem", codigo}, {"_descricao", texto}});
  } catch (const std::exception& e) {
    const std::string msg = MensagemErro(e);
    // Makes the history write deferrable if this failure has condemned the transaction.
    interno::Relato relato(bd);
    InserirHistorico(bd, arqLog, usuario, numord, msg + sql);
    AnexarArquivoLog(arqLog, "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Script:" + sql +
                                 ".Erro: " + msg);
  }
}

// 2
void InserirHistorico(Banco& bd, const std::string& arqLog, const std::string& usuario, const std::string& numord,
                      const std::string& descricao) {
  if (interno::AdiadoPorFalha(bd, [&bd, arqLog, usuario, numord, descricao] {
        InserirHistorico(bd, arqLog, usuario, numord, descricao);
      }))
    return;
  // Only the log is written: InserirInconsistencia reports its empty fields through this function,
  // so reporting back would loop.
  if (numord.empty() || descricao.empty() || usuario.empty()) {
    AnexarArquivoLog(arqLog,
                     "Erro ao tentar inserir registro na tabela [historiconfe]. Erro: campos numOrd, descricao e/ou "
                     "usuario vazios.");
    return;
  }
  // Quotes are doubled before counting. Over 255 characters the text keeps 254, so 300 become 254.
  std::string texto = SemQuebras(SubstituirTodos(descricao, "'", "''"));
  if (CaracteresUtf8(texto) > 255) texto = CortarCaracteres(texto, 254);
  const std::string sql = bd.Sql().InserirHistorico();
  try {
    Executar(bd, sql, {{"_numOrd", numord}, {"_descricao", texto}, {"_usuario", usuario}});
  } catch (const std::exception& e) {
    // A failing history row is only logged.
    AnexarArquivoLog(arqLog,
                     "Erro ao tentar inserir registro na tabela [historiconfe]. Script:" + sql + ".Erro: " + MensagemErro(e));
  }
}

// 3
void AtualizarFilaNFe(Banco& bd, const std::string& arqLog, const std::string& situacao,
                      const std::string& sitAnterior, const std::string& numord, const std::string& lista,
                      const std::string& tiponfe, const std::string& usuario) {
  // sitAnterior and lista may be empty; they are handed to the dialect as given.
  if (situacao.empty() || numord.empty() || tiponfe.empty()) {
    RelatarFalta(bd, arqLog, usuario, numord, "01",
                 "Erro ao tentar atualizar registro na tabela [filanfe]. Erro: campos situacaoNfe, tipoNfe e/ou "
                 "numOrd vazios.");
    return;
  }
  // The text is built before numord is checked, so the failure report can show the script even
  // when the check rejects it.
  const std::string sql = bd.Sql().AtualizarFilaNFe(situacao, sitAnterior, numord, lista, tiponfe);
  try {
    ExigirNumero("numord", numord);
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "01",
                 "Erro ao tentar atualizar registro na tabela [filanfe]. Script:");
  }
}

// Returns true only when the update reports at least one affected row. Empty arguments, a rejected
// numord and a failing statement all give false.
bool ReivindicarFilaNFe(Banco& bd, const std::string& arqLog, const std::string& situacao,
                        const std::string& sitAnterior, const std::string& numord, const std::string& lista,
                        const std::string& tiponfe, const std::string& usuario, const std::string& situacaoAtual) {
  if (situacao.empty() || numord.empty() || tiponfe.empty()) {
    RelatarFalta(bd, arqLog, usuario, numord, "01",
                 "Erro ao tentar atualizar registro na tabela [filanfe]. Erro: campos situacaoNfe, tipoNfe e/ou "
                 "numOrd vazios.");
    return false;
  }
  const std::string sql = bd.Sql().ReivindicarFilaNFe(situacao, sitAnterior, numord, lista, tiponfe, situacaoAtual);
  try {
    ExigirNumero("numord", numord);
    return Executar(bd, sql) > 0;
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "01",
                 "Erro ao tentar atualizar registro na tabela [filanfe]. Script:");
    return false;
  }
}

// 4
void ExcluirFilaNFe(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& lista,
                    const std::string& tiponfe, const std::string& usuario) {
  // Code 02 marks queue deletions, both for missing fields and for failures.
  if (numord.empty() || tiponfe.empty()) {
    RelatarFalta(bd, arqLog, usuario, numord, "02",
                 "Erro ao tentar excluir registro na tabela [filanfe]. Erro: campos tipoNfe e/ou numOrd vazios.");
    return;
  }
  const std::string sql = bd.Sql().ExcluirFilaNFe(numord, lista, tiponfe);
  try {
    ExigirNumero("numord", numord);
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "02",
                 "Erro ao tentar excluir registro na tabela [filanfe]. Script:");
  }
}

// 5
void GravarFilaRetorno(Banco& bd, const std::string& arqLog, const std::string& situacao, const std::string& numord,
                       const std::string& tiponfe, const std::string& usuario) {
  if (situacao.empty() || numord.empty() || tiponfe.empty()) {
    RelatarFalta(bd, arqLog, usuario, numord, "03",
                 "Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Erro: campos situacaoNfe, "
                 "tipoNfe e/ou numOrd vazios.");
    return;
  }
  // An existing row is updated and a missing one inserted; the select comes first so the choice is
  // made before writing.
  const std::string consulta = bd.Sql().SelecionarFilaRetorno(numord, tiponfe);
  bool existe;
  try {
    ExigirNumero("numord", numord);
    existe = PrimeiraLinha(bd, consulta).has_value();
  } catch (const std::exception& e) {
    // A rejected numord or a failing select reports with the select's own text and stops before
    // any write.
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), consulta, "03",
                 "Erro ao tentar selecionar registro na tabela [filaretornonfe]. Script:");
    return;
  }
  const std::string sql = existe ? bd.Sql().AtualizarFilaRetorno(situacao, numord, tiponfe)
                                 : bd.Sql().InserirFilaRetorno(numord, tiponfe, situacao);
  try {
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "03",
                 "Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Script:");
  }
}

// 6
void AtualizarSituacaoComplemento(Banco& bd, const std::string& arqLog, const std::string& situacao,
                                  const std::string& numord, const std::string& tiponfe, const std::string& usuario) {
  // Resolved before the check so the missing-field message can name the table.
  const std::string tabela = TabelaComplemento(tiponfe);
  if (situacao.empty() || numord.empty() || tiponfe.empty()) {
    RelatarFalta(bd, arqLog, usuario, numord, "G04",
                 "Erro ao tentar atualizar registro na tabela [" + tabela +
                     "]. Erro: campos situacaoNfe, tipoNfe e/ou numOrd vazios.");
    return;
  }
  // The previous situation is read and written to history before the update; if the read fails,
  // the history line shows it as empty.
  const std::string anterior = BuscarSituacaoComplemento(bd, arqLog, numord, tiponfe, usuario);
  InserirHistorico(bd, arqLog, usuario, numord, "Situacao anterior: " + anterior + " atual: " + situacao);
  // The update runs whatever the read returned.
  const std::string sql = bd.Sql().AtualizarSituacaoComplemento(tabela, situacao, numord);
  try {
    ExigirNumero("numord", numord);
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G04",
                 "Erro ao tentar atualizar registro na tabela [" + tabela + "]. Script:");
  }
}

// 7
std::string BuscarSituacaoComplemento(Banco& bd, const std::string& arqLog, const std::string& numord,
                                      const std::string& tiponfe, const std::string& usuario) {
  const std::string tabela = TabelaComplemento(tiponfe);
  if (numord.empty() || tiponfe.empty()) {
    // Missing fields report G26, while a failing query reports G25.
    RelatarFalta(bd, arqLog, usuario, numord, "G26",
                 "Erro ao tentar recuperar registro na tabela [" + tabela +
                     "]. Erro: campos tipoNfe e/ou numOrd vazios.");
    return "";
  }
  const std::string sql = bd.Sql().BuscarCampoComplemento("situacaonfe", tabela, numord);
  try {
    ExigirNumero("numord", numord);
    auto linha = PrimeiraLinha(bd, sql);
    // No row gives empty text.
    return linha ? linha->Texto("situacaonfe") : "";
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G25",
                 "Erro ao tentar recuperar registro na tabela [" + tabela + "]. Script:");
    return "";
  }
}

// 8
std::string BuscarChaveAcesso(Banco& bd, const std::string& arqLog, const std::string& numord,
                              const std::string& tiponfe, const std::string& usuario) {
  const std::string tabela = TabelaComplemento(tiponfe);
  if (numord.empty() || tiponfe.empty()) {
    const std::string base = "Erro ao tentar selecionar registro na tabela [" + tabela + "]. Erro: ";
    // The log line names only numOrd, unlike the other two texts.
    RelatarFalta(bd, arqLog, usuario, numord, "G06", base + "campos tipoNfe e/ou numOrd vazios.",
                 base + "campos tipoNfe e/ou numOrd vazios.", base + "campo numOrd vazio.");
    return "";
  }
  const std::string sql = bd.Sql().BuscarCampoComplemento("chavedeacessonfe", tabela, numord);
  try {
    ExigirNumero("numord", numord);
    auto linha = PrimeiraLinha(bd, sql);
    return linha ? linha->Texto("chavedeacessonfe") : "";
  } catch (const std::exception& e) {
    // The ". Erro: " separator makes the log line read prefix, script, ". Erro: ", message.
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G06",
                 "Erro ao tentar selecionar registro na tabela [" + tabela + "]. Script:", ". Erro: ");
    return "";
  }
}

// 9
std::string BuscarRecibo(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& tiponfe,
                         const std::string& usuario) {
  const std::string tabela = TabelaComplemento(tiponfe);
  if (numord.empty() || tiponfe.empty()) {
    const std::string base = "Erro ao tentar selecionar registro [recibonfe] na tabela [" + tabela + "]. Erro: ";
    RelatarFalta(bd, arqLog, usuario, numord, "G13", base + "campos tipoNfe e/ou numOrd vazios.",
                 base + "campos tipoNfe e/ou numOrd vazios.", base + "campo numOrd vazio.");
    return "";
  }
  const std::string sql = bd.Sql().BuscarCampoComplemento("recibonfe", tabela, numord);
  try {
    ExigirNumero("numord", numord);
    auto linha = PrimeiraLinha(bd, sql);
    if (linha) {
      std::string r = linha->Texto("recibonfe");
      // A missing row or a blank receipt gives "0"; only a failure gives empty text.
      if (!Trim(r).empty()) return r;
    }
    return "0";
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G13",
                 "Erro ao tentar selecionar registro [recibonfe] na tabela [" + tabela + "]. Script:", ". Erro: ");
    return "";
  }
}

namespace {

// BuscarProtocolo and BuscarReciboDpec differ only in column, code, texts and trimming.
std::string BuscarValorComplemento(Banco& bd, const std::string& arqLog, const std::string& numord,
                                   const std::string& tiponfe, const std::string& usuario, const std::string& coluna,
                                   const std::string& nome, const std::string& codigo, bool aparar) {
  // Returns "" for missing arguments, and "0" for a blank value, a failing query or an absent row;
  // aparar trims the value found.
  const std::string tabela = TabelaComplemento(tiponfe);
  if (numord.empty() || tiponfe.empty()) {
    const std::string fim = " na tabela [" + tabela + "]. Erro: ";
    RelatarFalta(bd, arqLog, usuario, numord, codigo,
                 "Erro ao tentar buscar registro [" + coluna + "]" + fim + "campos tipoNfe e/ou numOrd vazios.",
                 "Erro ao tentar atualizar registro [" + coluna + "]" + fim + "campos tipoNfe e/ou numOrd vazios.",
                 "Erro ao tentar atualizar registro [" + coluna + "]" + fim + "campo numOrd vazio.");
    return "";
  }
  const std::string sql = bd.Sql().BuscarCampoComplemento(coluna, tabela, numord);
  const std::string prefixo = "Erro ao tentar buscar registro de " + nome + " na tabela [" + tabela + "]. Script:";
  std::optional<Linha> linha;
  try {
    ExigirNumero("numord", numord);
    linha = PrimeiraLinha(bd, sql);
    if (linha) {
      std::string v = linha->Texto(coluna);
      if (Trim(v).empty()) return "0";
      return aparar ? Trim(v) : v;
    }
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, codigo, prefixo);
    return "0";
  }
  // Reached only when the query ran and found no row; it is reported like a failure but with its
  // own texts.
  InserirInconsistencia(bd, arqLog, usuario, numord, "Buscar registro de " + nome + " na tabela [" + tabela + "]" + sql,
                        codigo);
  InserirHistorico(bd, arqLog, usuario, numord, "Registro não encontrado. " + sql);
  AnexarArquivoLog(arqLog, prefixo + sql + ".Erro: Registro não encontrado.");
  return "0";
}

}  // namespace

// 10
std::string BuscarProtocolo(Banco& bd, const std::string& arqLog, const std::string& numord,
                            const std::string& tiponfe, const std::string& usuario) {
  // The protocol is returned trimmed.
  return BuscarValorComplemento(bd, arqLog, numord, tiponfe, usuario, "numeroprotocolo", "protocolo", "G11", true);
}

// 11
std::string BuscarReciboDpec(Banco& bd, const std::string& arqLog, const std::string& numord,
                             const std::string& tiponfe, const std::string& usuario) {
  // The DPEC receipt is returned as stored, untrimmed.
  return BuscarValorComplemento(bd, arqLog, numord, tiponfe, usuario, "recibodpec", "recibodpec", "G24", false);
}

// 12
std::string BuscarFlagContingencia(Banco& bd, const std::string& arqLog, const std::string& numord,
                                   const std::string& tiponfe, const std::string& usuario) {
  const std::string tabela = TabelaComplemento(tiponfe);
  if (numord.empty() || tiponfe.empty()) {
    const std::string base = "Erro ao tentar buscar registro [flagemitcontingencia] na tabela [" + tabela + "]. Erro: ";
    RelatarFalta(bd, arqLog, usuario, numord, "G17", base + "campos tipoNfe e/ou numOrd vazios.",
                 base + "campos tipoNfe e/ou numOrd vazios.", base + "campo numOrd vazio.");
    return "";
  }
  const std::string sql = bd.Sql().BuscarCampoComplemento("flagemitcontingencia", tabela, numord);
  try {
    ExigirNumero("numord", numord);
    auto linha = PrimeiraLinha(bd, sql);
    return linha ? linha->Texto("flagemitcontingencia") : "";
  } catch (const std::exception& e) {
    // Missing fields report G17, and a failing query G15.
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G15",
                 "Erro ao tentar buscar registro [flagemitcontingencia] na tabela [" + tabela + "]. Script:");
    return "";
  }
}

// 13
std::string BuscarNumeroNota(Banco& bd, const std::string& arqLog, const std::string& numord,
                             const std::string& usuario) {
  if (numord.empty()) {
    RelatarFalta(bd, arqLog, usuario, numord, "G27",
                 "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Erro: campo numOrd vazio.");
    return "";
  }
  const std::string sql = bd.Sql().BuscarNumeroNota(numord);
  try {
    ExigirNumero("numord", numord);
    auto linha = PrimeiraLinha(bd, sql);
    if (!linha) return "";
    char buf[32];
    // Zero-pads to nine digits: nnf 1234 gives 000001234, and a longer number is not cut.
    std::snprintf(buf, sizeof buf, "%09lld", linha->Inteiro("nnf"));
    return buf;
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G27",
                 "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Script:");
    return "";
  }
}

// 14
void GravarProtocolo(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& tiponfe,
                     std::string chave, const std::string& protocolo, const std::string& recibo,
                     const std::string& lote, const DataHora& dataHora, const std::string& usuario) {
  // A key whose number part is not this document's own is not stored.
  if (chave.size() > 1 && numord.size() > 1) {
    // The key is kept only if it contains the nine-digit number: for nnf 1234 it must contain
    // 000001234. No number found, including a failed lookup that BuscarNumeroNota reports itself,
    // also clears it.
    const std::string n = BuscarNumeroNota(bd, arqLog, numord, usuario);
    if (n.empty() || chave.find(n) == std::string::npos) chave.clear();
  }
  // Without a protocol, a normal-emission key of a document registered by DPEC/EPEC is not stored.
  if (!chave.empty() && protocolo.empty()) {
    const std::string r = BuscarReciboDpec(bd, arqLog, numord, tiponfe, usuario);
    // Position 34 is the key's 35th character. The receipt counts only with at least two non-blank
    // characters, so the "0" that BuscarReciboDpec returns for blank or absent counts as none.
    if (Trim(r).size() >= 2 && chave.size() >= 35 && chave[34] == '1') chave.clear();
  }
  // Never over a different key already stored.
  if (!Trim(chave).empty()) {
    const std::string k = Trim(BuscarChaveAcesso(bd, arqLog, numord, tiponfe, usuario));
    // A stored key of one character or none does not block the write.
    if (k.size() > 1 && k != Trim(chave)) chave.clear();
  }
  // An empty numord or tiponfe, or a key cleared by any filter above, ends the call with no
  // report.
  if (numord.empty() || tiponfe.empty() || Trim(chave).empty()) return;
  const std::string tabela = TabelaComplemento(tiponfe);
  // has_value tells the statement whether to expect a date parameter, matching the push below.
  const std::string sql =
      bd.Sql().GravarProtocolo(tabela, chave, protocolo, recibo, lote, dataHora.has_value(), numord);
  try {
    ExigirNumero("numord", numord);
    // Values of one character or none, such as "" or "0", skip the numeric check.
    if (protocolo.size() > 1) ExigirNumero("numeroprotocolo", protocolo);
    if (recibo.size() > 1) ExigirNumero("recibonfe", recibo);
    Parametros p;
    if (dataHora) p.push_back(ParametroDataHora(bd.Sql(), *dataHora));
    Executar(bd, sql, p);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G07",
                 "Erro ao tentar atualizar registro de protocolo, recibo e lote na tabela [" + tabela + "]. Script:");
  }
}

namespace {

// One column written with its date: codes for failures and for missing fields, message texts, and
// whether the value is quoted.
struct GravacaoComData {
  const char* coluna;
  const char* colunaData;
  const char* nome;  // as the messages name it
  const char* codigoFalha;
  const char* codigoFalta;
  const char* textoFalha;  // "Erro ao tentar atualizar registro de <textoFalha> na tabela ["
  // true passes the value through Q and skips the numeric check; false hands it over raw after
  // ExigirNumero.
  bool quotado;
};

void GravarComData(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& tiponfe,
                   const std::string& valor, const DataHora& dataHora, const std::string& usuario,
                   const GravacaoComData& g) {
  const std::string tabela = TabelaComplemento(tiponfe);
  // Missing fields report codigoFalta; failures report codigoFalha.
  if (numord.empty() || tiponfe.empty()) {
    const std::string base =
        "Erro ao tentar atualizar registro [" + std::string(g.nome) + "] na tabela [" + tabela + "]. Erro: ";
    RelatarFalta(bd, arqLog, usuario, numord, g.codigoFalta, base + "campos tipoNfe e/ou numOrd vazios.",
                 base + "campos tipoNfe e/ou numOrd vazios.", base + "campo numOrd vazio.");
    return;
  }
  // The date column gets a bound parameter only when dataHora has a value.
  const std::string sql = bd.Sql().GravarValorComData(tabela, g.coluna, g.quotado ? Q(valor) : valor, g.colunaData,
                                                      dataHora.has_value(), numord);
  try {
    ExigirNumero("numord", numord);
    // Only an unquoted value goes through ExigirNumero, under the column's name.
    if (!g.quotado) ExigirNumero(g.coluna, valor);
    Parametros p;
    if (dataHora) p.push_back(ParametroDataHora(bd.Sql(), *dataHora));
    Executar(bd, sql, p);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, g.codigoFalha,
                 "Erro ao tentar atualizar registro de " + std::string(g.textoFalha) + " na tabela [" + tabela +
                     "]. Script:");
  }
}

}  // namespace

// 15
void GravarProtocoloCancelamento(Banco& bd, const std::string& arqLog, const std::string& numord,
                                 const std::string& tiponfe, const std::string& protocolo, const DataHora& dataHora,
                                 const std::string& usuario) {
  // Failures report G13, and missing fields G14.
  GravarComData(bd, arqLog, numord, tiponfe, protocolo, dataHora, usuario,
                {"numeroprotocolocancelamento", "dhcancelamento", "protocolo de cancelamento", "G13", "G14",
                 "protocolo de cancelamento", false});
}

// 16
void GravarProtocoloInutilizacao(Banco& bd, const std::string& arqLog, const std::string& numord,
                                 const std::string& tiponfe, const std::string& protocolo, const DataHora& dataHora,
                                 const std::string& usuario) {
  // Failures report G15, and missing fields G16.
  GravarComData(bd, arqLog, numord, tiponfe, protocolo, dataHora, usuario,
                {"numeroprotocoloinutilizacao", "dhinutilizacao", "protocolo de inutilização", "G15", "G16",
                 "protocolo de inutilização", false});
}

// 17
void GravarReciboDpec(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& tiponfe,
                      const std::string& recibo, const DataHora& dataHora, const std::string& usuario) {
  // The DPEC receipt is text, so it is quoted and not checked as a number.
  GravarComData(bd, arqLog, numord, tiponfe, recibo, dataHora, usuario,
                {"recibodpec", "dhrecibodpec", "protocolo de DPEC", "G20", "G21", "protocolo de DPEC", true});
}

// 18
void GravarJustificativaInutilizacao(Banco& bd, const std::string& arqLog, const std::string& numord,
                                     const std::string& justificativa, const std::string& usuario) {
  if (numord.empty()) {
    // A missing numord reports G19, and a failing statement G18.
    RelatarFalta(bd, arqLog, usuario, numord, "G19",
                 "Erro ao tentar atualizar registro [justificativa de inutilização] na tabela [dadosnotanfe]. Erro: "
                 "campo numOrd vazio.");
    return;
  }
  const std::string sql = bd.Sql().GravarJustificativaInutilizacao(justificativa, numord);
  try {
    ExigirNumero("numord", numord);
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G18",
                 "Erro ao tentar atualizar registro de justificativa de inutilização na tabela [dadosnotanfe]. "
                 "Script:");
  }
}

// 19
void AtualizarTempoMedio(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& valor,
                         const std::string& usuario) {
  if (numord.empty()) {
    RelatarFalta(bd, arqLog, usuario, numord, "G10",
                 "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Erro: campo numOrd vazio.");
    return;
  }
  const std::string sql = bd.Sql().AtualizarTempoMedio(valor, numord);
  try {
    ExigirNumero("numord", numord);
    // valor must be numeric too, under the name tempomedioestimado.
    ExigirNumero("tempomedioestimado", valor);
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G09",
                 "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Script:");
  }
}

// 20
void MarcarEmailEnviado(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& usuario,
                        std::string valor) {
  // An empty numord is only logged; no inconsistency or history row is written.
  if (numord.empty()) {
    AnexarArquivoLog(arqLog, "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio.");
    return;
  }
  if (valor == "1") {
    const std::string consulta = bd.Sql().SelecionarTpnfEntrada(numord);
    try {
      ExigirNumero("numord", numord);
      // A row changes value 1 to 7; if the select fails, 1 is kept and the update still runs.
      if (PrimeiraLinha(bd, consulta)) valor = "7";  // an incoming document
    } catch (const std::exception& e) {
      RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), consulta, "E07",
                   "Erro ao tentar selecionar registro tpnf na tabela [dadosnotanfe]. Script:");
    }
  }
  const std::string sql = bd.Sql().MarcarEmailEnviado(valor, numord);
  try {
    ExigirNumero("numord", numord);
    // The only check in this file with comSinal set.
    ExigirNumero("femail", valor, true);
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "E01",
                 "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:");
  }
}

// 21
void AtualizarTipoEmissao(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& valor,
                          const std::string& usuario) {
  // Empty values are only logged.
  if (valor.empty() || numord.empty()) {
    AnexarArquivoLog(arqLog,
                     "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campos situacaoNfe, tpEmis "
                     "e/ou numOrd vazios.");
    return;
  }
  const std::string sql = bd.Sql().AtualizarTipoEmissao(valor, numord);
  try {
    ExigirNumero("numord", numord);
    ExigirNumero("tpemis", valor);
    Executar(bd, sql);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G23",
                 "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:");
  }
}

// 22
void AtualizarJustificativaContingencia(Banco& bd, const std::string& arqLog, const std::string& numord,
                                        const std::string& justificativa, const DataHora& dataHora,
                                        const std::string& usuario) {
  if (numord.empty()) {
    AnexarArquivoLog(arqLog, "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio.");
    return;
  }
  const std::string sql = bd.Sql().AtualizarJustificativaContingencia(justificativa, numord);
  try {
    ExigirNumero("numord", numord);
    Parametros p;
    // The date parameter is bound either way, as null when no date is given.
    if (dataHora)
      p.push_back(ParametroDataHora(bd.Sql(), *dataHora));
    else
      p.push_back({"_dataOcorrencia", std::monostate{}});
    Executar(bd, sql, p);
  } catch (const std::exception& e) {
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G23",
                 "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:");
  }
}

// 23
ModoEmissao BuscarModoEmissao(Banco& bd, const std::string& arqLog, const std::string& filial,
                              const std::string& numord, const std::string& usuario) {
  ModoEmissao m;
  // An empty numord returns a default-constructed ModoEmissao, before modo is set to normal.
  if (numord.empty()) return m;
  m.modo = kModoNormal;
  // The query depends on filial alone; numord serves only the reports.
  const std::string sql = bd.Sql().BuscarModoEmissao(filial);
  try {
    auto linha = PrimeiraLinha(bd, sql);
    bd.ProcessarMensagens();
    // No row or a null rtipoemissao keeps normal issuing.
    if (linha && !linha->Nulo("rtipoemissao")) {
      m.modo = static_cast<int>(linha->Inteiro("rtipoemissao"));
      // A contingency start the row cannot give must not turn the branch back to normal issuing.
      try {
        m.xjust = linha->Texto("xjust");
        m.dhcont = linha->Data("dhcont");
      } catch (const std::exception& e) {
        RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G22",
                     "Erro ao tentar buscar registro [rtipoemissao] na tabela [DadosModoEmissaoNFe]. Script:");
      }
    }
  } catch (const std::exception& e) {
    // A failing query resets everything to normal issuing with no justification or date.
    m = ModoEmissao{kModoNormal, "", std::nullopt};
    RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, "G22",
                 "Erro ao tentar buscar registro [rtipoemissao] na tabela [DadosModoEmissaoNFe]. Script:");
  }
  return m;
}

namespace {

// Answers false only when a row comes back with RETORNO equal to 0. An empty numord, no row, any
// other RETORNO or a failing query all give true.
bool Validar(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& sql,
             const char* textoFalha, const char* textoVazio) {
  if (numord.empty()) {
    AnexarArquivoLog(arqLog, textoVazio);
    // An empty numord is logged and passes as valid.
    return true;
  }
  try {
    ExigirNumero("numord", numord);
    auto linha = PrimeiraLinha(bd, sql);
    return !(linha && linha->Inteiro("RETORNO") == 0);
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, textoFalha + sql + ".Erro: " + MensagemErro(e));
    // A failing query is only logged, and the document passes.
    return true;
  }
}

}  // namespace

// 24
bool ValidarRegimeEspecial(Banco& bd, const std::string& arqLog, const std::string& numord) {
  return Validar(bd, arqLog, numord, bd.Sql().ValidarRegimeEspecial(numord),
                 "Erro ao tentar validar regime especial. Script:",
                 "Erro ao tentar validar registro especial. Erro: campo numOrd vazio.");
}

bool ValidarDevolucaoVenda(Banco& bd, const std::string& arqLog, const std::string& numord) {
  return Validar(bd, arqLog, numord, bd.Sql().ValidarDevolucaoVenda(numord),
                 "Erro ao tentar validar devolução de venda. Script:",
                 "Erro ao tentar validar devolução de venda. Erro: campo numOrd vazio.");
}

// 25
namespace {

// Where each queue's rows and outcomes are counted (codes of the queue and of the
// complement rows; the date column of its success).
struct CodigosFila {
  // A member pointer picks which ContagemFila of the result a code adds to.
  ContagemFila ContagemFilas::*fila;
  // aguardando and emAndamento are compared with the trimmed queue code; sucesso and falhas are
  // already quoted SQL lists.
  const char *aguardando, *emAndamento, *sucesso, *colunaData, *falhas;
};
// A queue row with code X and n 3 adds 3 to cancelamento.emAndamento.
constexpr CodigosFila kCodigosFilas[] = {
    {&ContagemFilas::envio, "1", "2", "'6'", "dhprotocolo", "'A','B','C'"},
    {&ContagemFilas::cancelamento, "4", "X", "'8'", "dhcancelamento", "'J','N','P'"},
    {&ContagemFilas::inutilizacao, "3", "Y", "'7'", "dhinutilizacao", "'L','Q'"},
    {&ContagemFilas::contingencia, "5", "Z", "'9'", "dhprotocolo", "'G','H'"},
};

}  // namespace

// Nothing here is caught: a failing query throws to the caller.
ContagemFilas ContarFilas(Banco& bd, const std::string& lista, const std::tm& inicioDoDia) {
  ContagemFilas r;
  // Each row is a count n per situacaonfe; a code that no queue lists is ignored.
  for (const auto& l : TodasLinhas(bd, bd.Sql().ContarFila(lista))) {
    const std::string codigo = Trim(l.Texto("situacaonfe"));
    for (const auto& c : kCodigosFilas) {
      if (codigo == c.aguardando) (r.*c.fila).aguardando += l.Inteiro("n");
      if (codigo == c.emAndamento) (r.*c.fila).emAndamento += l.Inteiro("n");
    }
  }
  // One start-of-day parameter serves all 16 counts: two tables, four queues, successes and
  // failures.
  const Parametros desde{ParametroDataHora(bd.Sql(), inicioDoDia)};
  for (const char* tabela : {"complementonfsaida", "complementonfentra"}) {
    for (const auto& c : kCodigosFilas) {
      // Sums across both complement tables into the same queue total.
      for (const auto& l : TodasLinhas(bd, bd.Sql().ContarResultadosDesde(tabela, c.colunaData, c.sucesso), desde))
        (r.*c.fila).concluidasHoje += l.Inteiro("n");
      for (const auto& l : TodasLinhas(bd, bd.Sql().ContarFalhasDesde(tabela, c.falhas), desde))
        (r.*c.fila).falhasHoje += l.Inteiro("n");
    }
  }
  return r;
}

void AtualizarStatusFila(Banco& bd, const std::string& arqLog, const std::string& lista, Memo& mCriacao,
                         const ValidadeCertificado& validadeCertificado) {
  const std::string sql = bd.Sql().AtualizarStatusFila(lista);
  try {
    // No affected row means the queue is free; any affected row is reported as blocked.
    if (Executar(bd, sql) == 0)
      mCriacao.Adicionar(LinhaLog("Ok", "****** Fila liberada ******"));
    else
      mCriacao.Adicionar(LinhaLog("Atenção", "***** Fila bloqueada ******"));
    // An empty validity callback skips the certificate check; an expiry before now adds the
    // expired line.
    if (validadeCertificado && validadeCertificado() < std::chrono::system_clock::now())
      mCriacao.Adicionar(LinhaLog("Ok", "*********** CERTIFICADO VENCIDO ***********"));
  } catch (const std::exception& e) {
    // Failures are only logged.
    AnexarArquivoLog(arqLog,
                     "Erro ao tentar atualizar registro na tabela [statusfilanfe]. Script:" + sql + ".Erro: " +
                         MensagemErro(e));
  }
}

namespace {

// Converts from the encoding named by de to UTF-8. The buffer starts at twice the input plus 16
// bytes, 36 for 10 input bytes, and doubles on E2BIG while keeping what was written.
std::string Converter(const std::string& dados, const char* de) {
  iconv_t cd = iconv_open("UTF-8", de);
  // An encoding iconv cannot open throws instead of returning text.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv: ") + de);
  std::string saida(dados.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(dados.data());
  size_t inLeft = dados.size();
  char* out = saida.data();
  size_t outLeft = saida.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        size_t usado = out - saida.data();
        saida.resize(saida.size() * 2);
        out = saida.data() + usado;
        outLeft = saida.size() - usado;
        continue;
      }
      // An invalid or incomplete sequence ends the conversion.
      break;  // a broken tail is dropped
    }
  }
  iconv_close(cd);
  // Shrinks to the bytes actually written, dropping unused buffer space.
  saida.resize(out - saida.data());
  return saida;
}

}  // namespace

// Returns empty text for a file that cannot be opened.
std::string LerTextoArquivo(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bruto = ss.str();
  std::string texto;
  // A byte-order mark picks the encoding: UTF-8's is stripped and UTF-16's lead to conversion.
  // Text without one is kept if it is valid UTF-8, and otherwise converted from ANSI.
  if (bruto.rfind("\xEF\xBB\xBF", 0) == 0)
    texto = bruto.substr(3);
  else if (bruto.rfind("\xFF\xFE", 0) == 0)
    texto = Converter(bruto.substr(2), "UTF-16LE");
  else if (bruto.rfind("\xFE\xFF", 0) == 0)
    texto = Converter(bruto.substr(2), "UTF-16BE");
  else if (Utf8Valido(bruto))  // our own XML files are UTF-8 without a mark
    texto = bruto;
  else
    texto = AnsiParaUtf8(bruto);
  std::string r;
  // Every line from DividirLinhas gets CRLF, the last one included, so line endings come out
  // uniform.
  for (const auto& linha : DividirLinhas(texto)) r += linha + "\r\n";
  return r;
}

// 26
void GravarXmlBanco(Banco& bd, const std::string& arqLog, int tipoXml, const std::string& numord,
                    const std::string& usuario, const std::string& chave, const std::string& tiponfe,
                    const std::string& arquivoXml, bool salvarXmlBd) {
  int gnre = 0;
  // The GNRE flag is read only when the XML would not be stored anyway, for types 1 and 2, with a
  // file and numord given.
  if (!salvarXmlBd && !arquivoXml.empty() && !numord.empty() && (tipoXml == 1 || tipoXml == 2)) {
    const std::string consulta = bd.Sql().BuscarEmitirGnre();
    try {
      // numord is bound as _numord rather than written into the text.
      auto linha = PrimeiraLinha(bd, consulta, {{"_numord", numord}});
      gnre = linha ? static_cast<int>(linha->Inteiro("EMITIRGNRE")) : 0;
    } catch (const std::exception& e) {
      // A failing lookup counts as no GNRE, so the copy is not stored.
      gnre = 0;
      RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), consulta, "02",
                   "Erro ao tentar buscar registro na tabela [dadosnotanfe]. Script:");
    }
  }
  // Stored when asked to, or when the flag is 1; a missing path stores nothing.
  if (!(salvarXmlBd || gnre == 1) || arquivoXml.empty()) return;
  const std::string texto = LerTextoArquivo(arquivoXml);
  // An empty or unreadable file ends here without writing.
  if (texto.empty()) return;
  const std::string sql = bd.Sql().InserirNotaXml();
  // A copy that cannot be written is reported; it never holds back the outcome it belongs to
  // (an authorization left unrecorded came back authorized at every recovery, and failed again).
  bd.SemCondenar([&] {
    // The catch inside reports the failure itself, so nothing escapes to the caller.
    try {
      // _tipo_operacao is 1 for tiponfe S and 0 for anything else.
      Executar(bd, sql,
               {{"_numord", numord},
                {"_tipo_operacao", tiponfe == "S" ? 1 : 0},
                {"_tipo_xml", tipoXml},
                {"_chave_sef", chave},
                {"_nome_arquivo", arquivoXml},
                {"_arq_xml", texto}});
    } catch (const std::exception& e) {
      const std::string msg = MensagemErro(e);
      // Only history and log record this failure; no inconsistency row is written.
      interno::Relato relato(bd);
      InserirHistorico(bd, arqLog, usuario, numord, msg + sql);
      AnexarArquivoLog(arqLog,
                       "Erro ao tentar atualizar gravar a Nota Eletronica no Banco. Script:" + sql + ".Erro: " + msg);
    }
  });
}

// 27
void AtualizarMonitoramento(Banco& bd, const std::string& arqLog, const std::string& usuarioBd,
                            const std::string& nomeAppMonitoramento) {
  const std::string sql = bd.Sql().AtualizarMonitoramento();
  try {
    // The application name is the only bound value.
    Executar(bd, sql, {{"_NOME", nomeAppMonitoramento}});
  } catch (const std::exception& e) {
    const std::string msg = MensagemErro(e);
    // The history row is filed under numord "1".
    InserirHistorico(bd, arqLog, usuarioBd, "1", msg + sql);
    AnexarArquivoLog(arqLog,
                     "Erro ao tentar atualizar a tabela de monitoramento de aplicativo. Script:" + sql + ".Erro: " + msg);
  }
}

}  // namespace zeb::bd
