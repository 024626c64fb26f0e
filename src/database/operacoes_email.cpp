/*
 * Looks up the e-mail addresses for a document's customer or supplier, its order contacts and its
 * carrier, and stamps a correction letter's ITEM row. Each lookup first turns an empty numord into
 * a log line and an empty result. It then hands the statement built by bd.Sql() to Enderecos,
 * which reads the email column of the rows and joins the non-blank values with ";". Any exception
 * there is reported through RelatarFalha with the lookup's code and table message, and the result
 * is "", so an empty string stands both for no address and for a failure.
 */
#include "database/operacoes_email.hpp"

#include "base/log.hpp"
#include "base/texto.hpp"
#include "database/comando.hpp"
#include "database/operacoes_interno.hpp"
#include "database/valores.hpp"

namespace zeb::bd {
namespace {

const char* kTabelaCliente = "Erro ao tentar selecionar registro (email do cliente) na tabela [comunicacao].";
const char* kTabelaPedido = "Erro ao tentar selecionar registro (email do Pedido) na tabela [pediclicomplemento].";
const char* kTabelaTransportadora = "Erro ao tentar selecionar registro (email da transportadora) na tabela [comunicacao].";

// The addresses the statement returns (column email), the first only when `primeiro`.
std::string Enderecos(Banco& bd, const std::string& arqLog, const std::string& usuario, const std::string& numord,
                      const std::string& sql, bool primeiro, const std::string& codigo, const char* tabela) {
  std::string r;
  try {
    // The numord check runs inside the try, so a value that is not digits is reported like a
    // failed statement instead of escaping the function.
    interno::ExigirNumero("numord", numord);
    for (const auto& l : TodasLinhas(bd, sql)) {
      const std::string e = Trim(l.Texto("email"));
      // Blank or all-space addresses are skipped before the separator, so ";" never doubles and a
      // blank row never counts as the first: rows "", " a@x ", "b@y" give "a@x;b@y", or "a@x" when
      // primeiro.
      if (e.empty()) continue;
      if (!r.empty()) r += ";";
      r += e;
      if (primeiro) break;
    }
  } catch (const std::exception& e) {
    // The table message plus " Script:" is the prefix under which RelatarFalha writes the SQL and
    // the error.
    interno::RelatarFalha(bd, arqLog, usuario, numord, MensagemErro(e), sql, codigo, std::string(tabela) + " Script:");
    return "";
  }
  return r;
}

// True only for an empty numord, after one log line made of the table message and the empty-field
// note; the caller then returns "" without touching the database.
bool NumordVazio(const std::string& arqLog, const std::string& numord, const char* tabela) {
  if (!numord.empty()) return false;
  AnexarArquivoLog(arqLog, std::string(tabela) + " Erro: campo numOrd vazio.");
  return true;
}

}  // namespace

std::string BuscarEmailCliente(Banco& bd, const std::string& arqLog, int tpnf, const std::string& usuario,
                               const std::string& numord) {
  if (NumordVazio(arqLog, numord, kTabelaCliente)) return "";
  // tpnf 1 asks for the customer's statement, any other value for the supplier's; every non-blank
  // address is kept.
  return Enderecos(bd, arqLog, usuario, numord, bd.Sql().BuscarEmailCliente(tpnf == 1, numord), false, "E02",
                   kTabelaCliente);
}

std::string BuscarEmailPedido(Banco& bd, const std::string& arqLog, int tpnf, const std::string& usuario,
                              const std::string& numord) {
  if (NumordVazio(arqLog, numord, kTabelaCliente)) return "";
  const std::string sql = bd.Sql().BuscarEmailPedido(numord);
  // Only tpnf 1 with a non-empty statement text reaches the database; otherwise the result is ""
  // with no log line.
  if (tpnf != 1 || sql.empty()) return "";
  return Enderecos(bd, arqLog, usuario, numord, sql, true, "E02", kTabelaPedido);
}

std::string BuscarEmailTransportadora(Banco& bd, const std::string& arqLog, const std::string& usuario,
                                      const std::string& numord) {
  if (NumordVazio(arqLog, numord, kTabelaTransportadora)) return "";
  return Enderecos(bd, arqLog, usuario, numord, bd.Sql().BuscarEmailTransportadora(numord), true, "E08",
                   kTabelaTransportadora);
}

void AtualizarItemCarta(Banco& bd, const std::string& arqLog, const std::string& oid, const std::string& codigo,
                        const std::string& observacao) {
  // At most 18 digits keeps stoll inside long long, and the checks short-circuit so stoll only
  // sees digit strings; a refused OID returns silently.
  if (!ValorNumerico(oid) || oid.size() > 18 || std::stoll(oid) <= 7) return;
  const std::string sql = bd.Sql().AtualizarItemCarta(oid, interno::CortarCaracteres(codigo, 15),
                                                      interno::CortarCaracteres(observacao, 500));
  try {
    Executar(bd, sql);
  } catch (const std::exception& e) {
    // A failure here is only logged with the SQL and the message: nothing is raised and no
    // inconsistency or history is written.
    AnexarArquivoLog(arqLog, "Erro ao tentar ajustar item da carta de correção Script:" + sql + ".Erro: " + MensagemErro(e));
  }
}

}  // namespace zeb::bd
