/*
 * Builds each queue processor's filanfe selection and walks it page by page. PercorrerFila asks
 * PaginasFila::Proxima for rows; Proxima counts the matching rows once, then fetches each page
 * after the last row read, ordered by the dialect's time key, numord and tiponfe. Each row's
 * numord is checked before the handler sees it, and an invalid one is logged only when
 * banco.PrimeiroAviso accepts the warning text. Preambular claims a row before writing its
 * history. AvisarLinhasParadas reads the last history line of rows in progress and reports those
 * idle past kMinutosParada.
 */
#include "queue/selecao.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/parada.hpp"
#include "base/texto.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"
#include "database/valores.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::fila {

bool NumordProcessavel(std::string_view numord) {
  // ValorNumerico checks the digits. An all-zero value such as "000" is refused because
  // find_first_not_of('0') finds nothing.
  return bd::ValorNumerico(numord) && numord.find_first_not_of('0') != std::string_view::npos;
}

std::string AvisoNumordInvalido(bd::Banco& banco, const std::string& numord, const std::string& tiponfe) {
  const std::string linha = "Linha da fila com numord inválido: " + bd::Q(numord) + " (tiponfe " + bd::Q(tiponfe) +
                            "). Não identifica nenhuma nota: fica na fila, sem processamento, até ser corrigida "
                            "no ERP.";
  // When PrimeiroAviso turns the text down, the result is empty and the callers log nothing.
  return banco.PrimeiroAviso(linha) ? linha : std::string();
}

bool PularNumordInvalido(bd::Banco& banco, Logs& logs, AreaLog area, const std::string& numord,
                         const std::string& tiponfe) {
  // True tells the caller to skip the row; a valid numord returns false without touching the logs.
  if (NumordProcessavel(numord)) return false;
  const std::string aviso = AvisoNumordInvalido(banco, numord, tiponfe);
  if (!aviso.empty()) logs.GravarLog(area, "ERRO", aviso);
  return true;
}

void ExigirCertificado(nfe::TMotorNFe& motor) {
  try {
    motor.SSL.CarregarCertificadoSeNecessario();
  } catch (const std::exception& e) {
    // Any failure of the load is rethrown as CertificadoNaoCarregado with the original message
    // appended, so callers can tell it from other errors.
    throw CertificadoNaoCarregado("Certificado digital não carregado: " + std::string(e.what()));
  }
}

namespace {

// The columns of a processor's selection and the filters after "from filanfe".
std::pair<std::string, std::string> PartesSelecao(Processador p, const bd::Dialeto& d, const std::string& filial,
                                                  const std::string& faixa) {
  using bd::Q;
  std::string cabeca, filtros;
  // The queue codes each processor serves: Envio "1", Contingencia "5" and "Z", Cancelamento "4",
  // Inutilizacao "3". Only the first two also read sitanterior.
  switch (p) {
    case Processador::Envio:
      cabeca = "numord, tiponfe, sitanterior, filial";
      filtros = " where situacaonfe in ( " + Q("1") + " )";
      break;
    case Processador::Contingencia:
      cabeca = "numord, tiponfe, sitanterior, filial";
      filtros = " where situacaonfe in ( " + Q("5") + "," + Q("Z") + " )";
      break;
    case Processador::Cancelamento:
      cabeca = "numord, tiponfe, filial";
      filtros = " where situacaonfe = " + Q("4");
      break;
    case Processador::Inutilizacao:
      cabeca = "numord, tiponfe, filial";
      filtros = " where situacaonfe = " + Q("3");
      break;
  }
  if (!filial.empty()) filtros += " and filial in " + FormatarListaFiliais(filial);
  // Leaves out branches listed in statusfilanfe and rows whose datahoraenvio is still in the
  // future. The dialect's faixa clause comes last.
  filtros += " and filial not in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= "
             "getdate()) ";
  if (!faixa.empty()) filtros += d.ClausulaFaixa(faixa);
  return {cabeca, filtros};
}

// "The row comes after (v1, v2, ...)" in the order of `colunas`, nulls first; the values
// are bound as :_pos0, :_pos1, ...
std::string DepoisDe(const std::vector<std::string>& colunas, const std::vector<bool>& nulos, size_t i = 0) {
  // Past the last column the rows are equal, and equal is not after, so the chain closes with a
  // condition that is never true.
  if (i == colunas.size()) return "1 = 0";
  const std::string& c = colunas[i];
  const std::string v = ":_pos" + std::to_string(i);
  // For a null column, only non-null values sort after it, and "equal" means also null. E.g. {k,
  // numord} with numord null gives (k > :_pos0 or (k = :_pos0 and (numord is not null or (numord
  // is null and 1 = 0)))).
  const std::string maior = nulos[i] ? c + " is not null" : c + " > " + v;
  const std::string igual = nulos[i] ? c + " is null" : c + " = " + v;
  return "(" + maior + " or (" + igual + " and " + DepoisDe(colunas, nulos, i + 1) + "))";
}

}  // namespace

std::string MontarSelecaoFila(Processador p, const bd::Dialeto& d, const std::string& filial,
                              const std::string& faixa) {
  auto [cabeca, filtros] = PartesSelecao(p, d, filial, faixa);
  // Orders by processing date, whereas the paged reader orders by the dialect's time key.
  return "select " + cabeca + " from filanfe" + filtros + " order by dataprocessamentonfe";
}

PaginasFila::PaginasFila(Processador p, const std::string& filial, const std::string& faixa, int porPagina)
    : p_(p), filial_(filial), faixa_(faixa), porPagina_(std::max(1, porPagina)) {}

std::string PaginasFila::Pagina(const bd::Dialeto& d, bool aposUltima) const {
  auto [cabeca, filtros] = PartesSelecao(p_, d, filial_, faixa_);
  const std::string chave = d.ChaveTempoFila();
  std::string s = "select " + chave + " as zeb_chave, " + cabeca + " from filanfe" + filtros;
  if (aposUltima) {
    // The null flags come from the last row read, matching Proxima, which binds no :_posN for a
    // null column.
    s += " and " + DepoisDe({chave, "numord", "tiponfe"},
                            {false, ultima_->Nulo("numord"), ultima_->Nulo("tiponfe")});
  }
  // Null numord and tiponfe sort first on every engine, as the page condition expects.
  s += " order by " + chave + ", case when numord is null then 0 else 1 end, numord, "
       "case when tiponfe is null then 0 else 1 end, tiponfe";
  return d.PrimeirasLinhas(s, porPagina_);
}

std::optional<bd::Linha> PaginasFila::Proxima(bd::Banco& banco) {
  // Rows of the current page are handed out first; a query runs only once the page is used up.
  if (proxima_ < pagina_.size()) return std::move(pagina_[proxima_++]);
  if (fim_) return std::nullopt;
  const bd::Dialeto& d = banco.Sql();
  // total_ below zero means not counted yet, so the count runs once per reader, on the first
  // fetch.
  if (total_ < 0) {
    auto n = bd::PrimeiraLinha(banco, "select count(*) as n from filanfe" + PartesSelecao(p_, d, filial_, faixa_).second);
    total_ = n ? n->Inteiro("n") : 0;
  }
  // The count taken at the start caps the walk, so rows that entered the queue later are not
  // returned. E.g. total 5 with pages of 3: the second page is cut to 2 rows and fim_ is set.
  const long long restantes = total_ - lidas_;
  if (restantes <= 0) {
    fim_ = true;
    return std::nullopt;
  }
  bd::Parametros pos;
  if (ultima_) {
    pos.push_back({"_pos0", ultima_->Texto("zeb_chave")});
    if (!ultima_->Nulo("numord")) pos.push_back({"_pos1", ultima_->Texto("numord")});
    if (!ultima_->Nulo("tiponfe")) pos.push_back({"_pos2", ultima_->Texto("tiponfe")});
  }
  pagina_ = bd::TodasLinhas(banco, Pagina(d, ultima_.has_value()), pos);
  proxima_ = 0;
  if (static_cast<long long>(pagina_.size()) > restantes) pagina_.resize(static_cast<size_t>(restantes));
  lidas_ += static_cast<long long>(pagina_.size());
  // A short page, or reaching the count, ends the walk without a further query.
  if (static_cast<int>(pagina_.size()) < porPagina_ || lidas_ >= total_) fim_ = true;
  if (pagina_.empty()) return std::nullopt;
  // The last row kept is the position the next page starts after.
  ultima_ = pagina_.back();
  return std::move(pagina_[proxima_++]);
}

std::string ListaDoFiltro(const std::string& filial) {
  // An empty filter gives an empty list instead of a formatted one.
  return filial.empty() ? std::string() : FormatarListaFiliais(filial);
}

void ParaCadaLinha(bd::Banco& banco, const std::string& sql, const std::function<void(const bd::Linha&)>& tratar) {
  // The whole result is read before the first handler runs. Between rows, a stop request is
  // checked and pending messages are processed.
  for (const auto& l : bd::TodasLinhas(banco, sql)) {
    InterromperSeParada();
    banco.ProcessarMensagens();
    tratar(l);
  }
}

bool UsaSvcAn(int cUF) {
  switch (cUF) {
    // The cUF values for which FormaDaMudanca picks form 6 instead of 7. Any other value,
    // including an unknown one, gives false.
    case 11: case 12: case 14: case 15: case 16: case 17: case 22: case 23: case 24: case 25:
    case 27: case 28: case 31: case 32: case 33: case 35: case 42: case 43: case 53:
      return true;
    default:
      return false;
  }
}

std::optional<UltimoHistorico> LerUltimoHistorico(bd::Banco& banco, const std::string& numord) {
  auto l = bd::PrimeiraLinha(banco, banco.Sql().UltimoHistorico(numord));
  if (!l) return std::nullopt;
  // The engines give the age as an integer, a real or a decimal text.
  const std::string t = Trim(l->Texto("minutos"));
  UltimoHistorico u{l->Texto("historico"), 0};
  // A text that does not parse leaves minutos at 0, so an unreadable age counts as recent
  // activity.
  std::from_chars(t.data(), t.data() + t.size(), u.minutos);
  return u;
}

void PercorrerFila(bd::Banco& banco, Logs& logs, AreaLog area, Processador p, const std::string& filial,
                   const std::string& faixa, const std::function<void(const LinhaFila&)>& tratar) {
  PaginasFila paginas(p, filial, faixa);
  while (auto l = paginas.Proxima(banco)) {
    InterromperSeParada();
    banco.ProcessarMensagens();
    // Fields are trimmed before the numord check and before the handler receives them.
    LinhaFila r{Trim(l->Texto("numord")), Trim(l->Texto("tiponfe")), Trim(l->Texto("filial"))};
    if (!PularNumordInvalido(banco, logs, area, r.numord, r.tiponfe)) tratar(r);
  }
}

bool Preambular(bd::Banco& banco, Memo& tela, const std::string& arqLog, const std::string& lista,
                const LinhaFila& l, const Preambulo& p) {
  const std::string tipo = ". Tipo: " + l.tiponfe;
  tela.Adicionar(LinhaLog("OK", "---------------------------" + p.titulo + "--------------------"));
  tela.Adicionar(LinhaLog("OK", "Nota selecionada para " + p.operacao + ": " + l.numord + tipo));
  // Taking the row is a claim: another instance serving the same rows may have taken it.
  const bool marcar = !p.emAndamento.empty();
  auto tomar = [&](const std::string& atual) {
    return bd::ReivindicarFilaNFe(banco, arqLog, p.emAndamento, p.pedido, l.numord, lista, l.tiponfe, "1", atual);
  };
  // The row is claimed under pedido first and, failing that, under tambem when it is set. An empty
  // emAndamento skips the claim and goes straight to the history.
  if (marcar && !tomar(p.pedido) && (p.tambem.empty() || !tomar(p.tambem))) {
    tela.Adicionar(LinhaLog("Atenção", "Nota " + l.numord + " já foi tomada por outra instância."));
    return false;
  }
  // The history is written only after the claim, so a row taken by another instance gets no line
  // from this one.
  bd::InserirHistorico(banco, arqLog, "1", l.numord, p.historico);
  tela.Adicionar(LinhaLog("OK", "Histórico gravado: " + l.numord + tipo));
  if (marcar) tela.Adicionar(LinhaLog("OK", "Filanfe atualizada: " + l.numord + tipo));
  return true;
}

void AvisarLinhasParadas(bd::Banco& banco, Logs& logs, AreaLog area, const std::string& situacao,
                         const std::string& filial, const std::string& faixa, const std::string& operacao) {
  const auto& d = banco.Sql();
  // The text depends only on the situation and the operation, so the loop can spot a row already
  // reported by comparing its last history line with it.
  const std::string aviso = "Pedido de " + operacao + " interrompido: a nota está em \"" + situacao +
                            "\" sem andamento há mais de " + std::to_string(kMinutosParada) +
                            " minutos e não será retomada; confira a situação na SEFAZ e, se preciso, peça de novo.";
  std::string sql = d.SelecionarFilaEmAndamento(situacao, ListaDoFiltro(filial), faixa);
  try {
    // One indexed lookup of the history per row in progress.
    for (const auto& l : bd::TodasLinhas(banco, sql)) {
      const std::string numord = Trim(l.Texto("numord"));
      // A non-numeric numord is skipped here, before it can reach the history statement.
      if (!bd::ValorNumerico(numord)) continue;
      // sql is kept current so the catch logs the statement that failed.
      sql = d.UltimoHistorico(numord);
      auto ultimo = LerUltimoHistorico(banco, numord);
      // Reported already, or still moving (another instance may be on it right now).
      if (ultimo && (ultimo->texto == aviso || ultimo->minutos < kMinutosParada)) continue;
      const std::string linha = "Numord: " + numord + ". Tipo: " + Trim(l.Texto("tiponfe")) + ". " + aviso;
      logs.GravarLog(area, "Atenção", linha, Destino::Arquivo);
      logs.memos.mResp.Adicionar(LinhaLog("Atenção", linha));
      // Written as the row's history, the warning becomes its last line, so later passes skip the
      // row until something newer is written.
      bd::InserirHistorico(banco, logs.arquivos.De(area), "1", numord, aviso);
    }
  } catch (const std::exception& e) {
    // Any failure ends the whole pass; the remaining rows wait for the next call.
    AnexarArquivoLog(logs.arquivos.De(area),
                     "Erro ao tentar buscar notas em andamento na tabela [filanfe]. Script:" + sql + ".Erro: " +
                         bd::MensagemErro(e));
  }
}

}  // namespace zeb::fila
