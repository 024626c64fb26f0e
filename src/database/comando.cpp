#include "database/comando.hpp"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <stdexcept>

#include "base/texto.hpp"
#include "database/banco.hpp"
#include "database/transacao.hpp"
#include "database/dialeto.hpp"
#include "database/preparados.hpp"
#include "database/valores.hpp"

namespace zeb::bd {

void Linha::Definir(const std::string& coluna, Valor v) { valores_[Maiusculas(coluna)] = std::move(v); }

bool Linha::Existe(const std::string& coluna) const { return valores_.count(Maiusculas(coluna)) > 0; }

const Linha::Valor& Linha::Obter(const std::string& coluna) const {
  auto it = valores_.find(Maiusculas(coluna));
  if (it == valores_.end()) throw std::runtime_error("Campo não encontrado: " + coluna);
  return it->second;
}

void Linha::MarcarNaoNumerico(const std::string& coluna) { naoNumericos_.insert(Maiusculas(coluna)); }

bool Linha::NaoNumerico(const std::string& coluna) const { return naoNumericos_.count(Maiusculas(coluna)) > 0; }

bool Linha::Nulo(const std::string& coluna) const {
  return std::holds_alternative<std::monostate>(Obter(coluna));
}

namespace {

std::string NumeroComoTexto(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e17) return DecimalFixo(d, 0);
  // A REAL column may hold binary noise such as 5.55e-17: plain digits, which the
  // decimal readers take.
  return DecimalSemExpoente(d);
}

}  // namespace

Parametro ParametroDataHora(const Dialeto& d, const std::tm& t) {
  if (d.DataComoTexto()) return {"_dataOcorrencia", DataHoraTexto(t)};
  return {"_dataOcorrencia", t};
}

std::string Linha::Texto(const std::string& coluna) const {
  const Valor& v = Obter(coluna);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) return NumeroComoTexto(*d);
  if (auto t = std::get_if<std::tm>(&v)) return DataHoraTexto(*t);
  return "";
}

long long Linha::Inteiro(const std::string& coluna) const {
  const Valor& v = Obter(coluna);
  if (auto i = std::get_if<long long>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) {
    if (*d != std::floor(*d) || std::fabs(*d) >= 9.2e18)
      throw std::runtime_error(ValorInvalidoNaColuna(coluna, NumeroComoTexto(*d), "inteiro"));
    return static_cast<long long>(*d);
  }
  if (auto s = std::get_if<std::string>(&v)) {
    std::string t = Trim(*s);
    if (t.empty()) return 0;
    size_t pos = 0;
    long long r = 0;
    try {
      r = std::stoll(t, &pos);
    } catch (const std::exception&) {
      pos = 0;
    }
    if (pos != t.size()) throw std::runtime_error(ValorInvalidoNaColuna(coluna, *s, "inteiro"));
    return r;
  }
  if (std::holds_alternative<std::monostate>(v)) return 0;
  throw std::runtime_error("Campo " + coluna + " não é um valor inteiro");
}

namespace {

// A date kept as text: "YYYY-MM-DD", then "HH:MM:SS" after a blank or a "T" (as SQLite's
// functions and ISO 8601 write it), fractions of a second ignored. Anything else, a zone
// included, is no date: a time must never be read as another one.
std::string DataInvalidaNaColuna(const std::string& coluna, const std::string& valor) {
  return "Coluna " + coluna + ": '" + valor + "' não é uma data válida (AAAA-MM-DD HH:MM:SS)";
}

std::optional<std::tm> DataDeTexto(std::string_view texto) {
  const std::string t = Trim(texto);
  size_t p = 0;
  auto numero = [&](size_t digitos, int& v) {
    if (p + digitos > t.size()) return false;
    v = 0;
    for (size_t i = 0; i < digitos; ++i) {
      const char c = t[p + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    p += digitos;
    return true;
  };
  auto sinal = [&](char c) { return p < t.size() && t[p] == c ? (++p, true) : false; };
  int a, m, d, h = 0, mi = 0, se = 0;
  if (!numero(4, a) || !sinal('-') || !numero(2, m) || !sinal('-') || !numero(2, d)) return std::nullopt;
  if (p < t.size()) {
    if (t[p] != ' ' && t[p] != 'T') return std::nullopt;
    ++p;
    if (!numero(2, h) || !sinal(':') || !numero(2, mi) || !sinal(':') || !numero(2, se)) return std::nullopt;
    if (sinal('.') || sinal(','))
      while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
  }
  if (p != t.size() || m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::tm r{};
  r.tm_year = a - 1900, r.tm_mon = m - 1, r.tm_mday = d, r.tm_hour = h, r.tm_min = mi, r.tm_sec = se;
  r.tm_isdst = -1;
  return r;
}

}  // namespace

std::optional<std::tm> Linha::Data(const std::string& coluna) const {
  const Valor& v = Obter(coluna);
  if (auto t = std::get_if<std::tm>(&v)) return *t;
  if (auto s = std::get_if<std::string>(&v)) {
    if (auto t = DataDeTexto(*s)) return t;
    if (Trim(*s).empty()) return std::nullopt;
    throw std::runtime_error(DataInvalidaNaColuna(coluna, *s));
  }
  return std::nullopt;
}

std::string ValorInvalidoNaColuna(const std::string& coluna, const std::string& valor, const std::string& tipo) {
  return "Coluna " + coluna + ": '" + valor + "' não é um valor " + tipo + " válido";
}

std::string MensagemErro(const std::exception& e) {
  auto s = dynamic_cast<const soci::soci_error*>(&e);
  // Engines answer in several lines (PostgreSQL's LINE/HINT): the logs keep one line each.
  return UmaLinha(s ? s->get_error_message() : e.what());
}

namespace {

// Binds the parameters to copies kept in `v` for the statement's life.
void Vincular(soci::statement& st, const Parametros& parametros, Vinculos& v) {
  for (const auto& p : parametros) {
    v.guarda.push_back(p);
    Parametro& g = v.guarda.back();
    if (std::holds_alternative<std::monostate>(g.valor)) {
      v.vazios.emplace_back();
      v.indicadores.push_back(soci::i_null);
      st.exchange(soci::use(v.vazios.back(), v.indicadores.back(), g.nome));
    } else if (auto s = std::get_if<std::string>(&g.valor))
      st.exchange(soci::use(*s, g.nome));
    else if (auto i = std::get_if<int>(&g.valor))
      st.exchange(soci::use(*i, g.nome));
    else
      st.exchange(soci::use(std::get<std::tm>(g.valor), g.nome));
  }
}

// SQLite keeps any value in any column, and SOCI converts by the declared type: a text
// by its leading digits ('12,50' as 12, '2002abc' as 2002), a real in an integer column
// by truncation (2002.5 as 2002). The statement's current row, which SOCI has just
// copied, gives such values as they are.
sqlite_api::sqlite3_stmt* LinhaSqlite(Banco& banco, soci::statement& st) {
  if (banco.Sessao().get_backend_name() != "sqlite3") return nullptr;
  return static_cast<soci::sqlite3_statement_backend*>(st.get_backend())->stmt_;
}

std::optional<Linha::Valor> ValorSqlite(sqlite_api::sqlite3_stmt* linha, std::size_t i, soci::data_type tipo) {
  if (!linha) return std::nullopt;
  const int c = static_cast<int>(i);
  const bool inteiro = tipo == soci::dt_integer || tipo == soci::dt_long_long || tipo == soci::dt_unsigned_long_long;
  switch (sqlite_api::sqlite3_column_type(linha, c)) {
    case SQLITE_TEXT:
      if (inteiro || tipo == soci::dt_double || tipo == soci::dt_date) {
        const auto* t = sqlite_api::sqlite3_column_text(linha, c);
        std::string texto(t ? reinterpret_cast<const char*>(t) : "");
        // SOCI reads only "YYYY-MM-DD HH:MM:SS" and takes the leading digits of the rest
        // ("…T10:00:00" as midnight); a text that is no date stays text, refused when read.
        if (tipo == soci::dt_date)
          if (auto d = DataDeTexto(texto)) return *d;
        return texto;
      }
      break;
    case SQLITE_FLOAT:
      if (inteiro) return sqlite_api::sqlite3_column_double(linha, c);
      break;
    default:
      break;
  }
  return std::nullopt;
}

// A column name that repeats (joins bring numord and nitem twice) keeps its first value,
// as reading by name does on the ERP's own drivers.
Linha Copiar(const soci::row& r, sqlite_api::sqlite3_stmt* linhaSqlite) {
  Linha l;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const soci::column_properties& p = r.get_properties(i);
    if (l.Existe(p.get_name())) continue;
    if (r.get_indicator(i) == soci::i_null) {
      l.Definir(p.get_name(), std::monostate{});
      continue;
    }
    if (auto v = ValorSqlite(linhaSqlite, i, p.get_data_type())) {
      if (std::holds_alternative<std::string>(*v)) l.MarcarNaoNumerico(p.get_name());
      l.Definir(p.get_name(), std::move(*v));
      continue;
    }
    switch (p.get_data_type()) {
      case soci::dt_string:
      case soci::dt_xml:
      case soci::dt_blob:
        l.Definir(p.get_name(), r.get<std::string>(i));
        break;
      case soci::dt_integer:
        l.Definir(p.get_name(), static_cast<long long>(r.get<int>(i)));
        break;
      case soci::dt_long_long:
        l.Definir(p.get_name(), r.get<long long>(i));
        break;
      case soci::dt_unsigned_long_long:
        l.Definir(p.get_name(), static_cast<long long>(r.get<unsigned long long>(i)));
        break;
      case soci::dt_double:
        l.Definir(p.get_name(), r.get<double>(i));
        break;
      case soci::dt_date:
        l.Definir(p.get_name(), r.get<std::tm>(i));
        break;
    }
  }
  return l;
}

void Preparar(soci::statement& st, const std::string& sql, const Parametros& parametros, Vinculos& v) {
  Vincular(st, parametros, v);
  st.alloc();
  // Each statement runs once: on PostgreSQL a named prepared statement costs two more round
  // trips (prepare, then deallocate). Without parameters the one-time form is a simple
  // query, which would run several commands, so a text with a ';' anywhere keeps the
  // prepared form, which refuses them.
  const bool umComando = !parametros.empty() || sql.find(';') == std::string::npos;
  st.prepare(sql, umComando ? soci::details::st_one_time_query : soci::details::st_repeatable_query);
  st.define_and_bind();
}

// Inside an outcome's transaction a failed statement condemns it, and nothing runs on a
// condemned one (on PostgreSQL it could not anyway).
template <class F>
auto NaTransacao(Banco& banco, F executar) {
  if (banco.TransacaoFalhou()) throw TransacaoCondenada{};
  try {
    return executar();
  } catch (...) {
    banco.MarcarFalhaNaTransacao();
    throw;
  }
}

}  // namespace

long long Executar(Banco& banco, const std::string& sql, const Parametros& parametros) {
  return NaTransacao(banco, [&] {
    banco.ReservarEscrita();
    FimDeEscrita fim(banco);
    soci::statement st(banco.Sessao());
    Vinculos v;
    Preparar(st, sql, parametros, v);
    st.execute(true);
    return static_cast<long long>(st.get_affected_rows());
  });
}

namespace {

// SOCI names a SQLite statement's columns when it prepares it, from what the connection
// knows of the schema. If another connection changed the table since (the ERP rebuilt it,
// its columns in another order), the first step prepares the statement again and the
// values come in the new order under the old names: the columns the step found must be
// those SOCI named.
struct ColunasMudaram {};

void ConferirColunas(const soci::row& r, sqlite_api::sqlite3_stmt* linha) {
  if (!linha) return;
  const int n = sqlite_api::sqlite3_column_count(linha);
  if (static_cast<std::size_t>(n) != r.size()) throw ColunasMudaram{};
  for (int i = 0; i < n; ++i) {
    const char* nome = sqlite_api::sqlite3_column_name(linha, i);
    if (!nome || r.get_properties(static_cast<std::size_t>(i)).get_name() != nome) throw ColunasMudaram{};
  }
}

// SOCI refuses a SQLite date text it cannot read ("2024-03-15 10:20", "15/03/2024") in
// English and without the column: the row it stopped on names it.
[[noreturn]] void DataIlegivel(const soci::soci_error& e, sqlite_api::sqlite3_stmt* linha) {
  if (linha && std::string_view(e.get_error_message()).find("date/time") != std::string_view::npos) {
    for (int i = 0; i < sqlite_api::sqlite3_column_count(linha); ++i) {
      const char* declarado = sqlite_api::sqlite3_column_decltype(linha, i);
      const std::string tipo = Minusculas(declarado ? declarado : "");
      if (sqlite_api::sqlite3_column_type(linha, i) != SQLITE_TEXT ||
          (tipo.find("date") == std::string::npos && tipo.find("time") == std::string::npos))
        continue;
      const auto* t = sqlite_api::sqlite3_column_text(linha, i);
      const std::string texto = t ? reinterpret_cast<const char*>(t) : "";
      if (!DataDeTexto(texto))
        throw std::runtime_error(DataInvalidaNaColuna(sqlite_api::sqlite3_column_name(linha, i), texto));
    }
  }
  throw;
}

// The rows of a statement just prepared: the first, or all of them.
std::vector<Linha> Executadas(soci::statement& st, soci::row& r, sqlite_api::sqlite3_stmt* linhaSqlite, bool todas) {
  std::vector<Linha> linhas;
  try {
    if (st.execute(true)) {
      ConferirColunas(r, linhaSqlite);
      do {
        linhas.push_back(Copiar(r, linhaSqlite));
      } while (todas && st.fetch());
    }
  } catch (const soci::soci_error& e) {
    DataIlegivel(e, linhaSqlite);
  }
  return linhas;
}

constexpr std::size_t kMaxPreparados = 64;

// Text and parameter kinds: a kept statement is bound to values of those kinds.
std::string ChavePreparado(const std::string& sql, const Parametros& parametros) {
  std::string k = sql;
  for (const auto& p : parametros) {
    k += '\0';
    k += p.nome;
    k += static_cast<char>('0' + p.valor.index());
  }
  return k;
}

// New values into the kept copies, in place: the statement stays bound to them.
void Atribuir(Vinculos& v, const Parametros& parametros) {
  for (std::size_t i = 0; i < parametros.size(); ++i) {
    std::visit(
        [&](const auto& valor) {
          using T = std::decay_t<decltype(valor)>;
          if constexpr (!std::is_same_v<T, std::monostate>) std::get<T>(v.guarda[i].valor) = valor;
        },
        parametros[i].valor);
  }
}

// Only PostgreSQL keeps statements, so a kept one has its backend.
soci::postgresql_statement_backend* NoServidor(soci::statement& st) {
  return static_cast<soci::postgresql_statement_backend*>(st.get_backend());
}

// Forgets a kept statement; outside a transaction the server drops it too (whatever went
// wrong with it may have taken it already).
void Descartar(Banco& banco, std::map<std::string, std::unique_ptr<ComandoPreparado>>::iterator it) {
  auto* b = NoServidor(it->second->st);
  const std::string nome = b ? b->statementName_ : std::string();
  if (!nome.empty() && !banco.EmTransacao()) {
    try {
      banco.Sessao() << "deallocate " + nome;
    } catch (...) {
    }
  }
  banco.ComandosPreparados().porChave.erase(it);
}

std::vector<Linha> Preparada(Banco& banco, const std::string& sql, const Parametros& parametros, bool todas) {
  auto& mantidos = banco.ComandosPreparados().porChave;
  const std::string chave = ChavePreparado(sql, parametros);
  auto it = mantidos.find(chave);
  if (it == mantidos.end()) {
    while (mantidos.size() >= kMaxPreparados) Descartar(banco, mantidos.begin());
    auto novo = std::make_unique<ComandoPreparado>(banco.Sessao());
    novo->st.exchange(soci::into(novo->linha));
    Vincular(novo->st, parametros, novo->vinculos);
    novo->st.alloc();
    novo->st.prepare(sql, soci::details::st_repeatable_query);
    novo->st.define_and_bind();
    it = mantidos.emplace(chave, std::move(novo)).first;
  } else {
    Atribuir(it->second->vinculos, parametros);
  }
  try {
    return Executadas(it->second->st, it->second->linha, nullptr, todas);
  } catch (...) {
    Descartar(banco, it);
    throw;
  }
}

std::vector<Linha> Consultar(Banco& banco, const std::string& sql, const Parametros& parametros, Reuso reuso,
                             bool todas) {
  return NaTransacao(banco, [&] {
    if (reuso == Reuso::Repetida && banco.MantemPreparados()) {
      try {
        return Preparada(banco, sql, parametros, todas);
      } catch (const std::exception&) {
        // A kept statement may no longer fit: its table changed columns since it was
        // prepared, or a pooler in between lost it. Outside a transaction the query runs
        // again as a one-time statement, which gives the true rows or the true error.
        if (banco.EmTransacao()) throw;
      }
    }
    auto umaVez = [&] {
      soci::row r;
      soci::statement st(banco.Sessao());
      st.exchange(soci::into(r));
      Vinculos v;
      Preparar(st, sql, parametros, v);
      return Executadas(st, r, LinhaSqlite(banco, st), todas);
    };
    // Prepared again, the statement knows the table as it is now.
    for (int vez = 1;; ++vez) {
      try {
        return umaVez();
      } catch (const ColunasMudaram&) {
        if (vez == 2) throw std::runtime_error("As colunas da consulta mudaram durante a leitura: " + UmaLinha(sql));
      }
    }
  });
}

}  // namespace

ComandoPreparado::~ComandoPreparado() {
  if (auto* b = NoServidor(st)) b->statementName_.clear();
}

std::optional<Linha> PrimeiraLinha(Banco& banco, const std::string& sql, const Parametros& parametros, Reuso reuso) {
  auto linhas = Consultar(banco, sql, parametros, reuso, false);
  if (linhas.empty()) return std::nullopt;
  return std::move(linhas.front());
}

std::vector<Linha> TodasLinhas(Banco& banco, const std::string& sql, const Parametros& parametros, Reuso reuso) {
  return Consultar(banco, sql, parametros, reuso, true);
}

NumordNaConsulta NumordDaConsulta(const Banco& banco, const std::string& numord) {
  if (banco.MantemPreparados()) return {":numord", {{"numord", numord}}, Reuso::Repetida};
  return {Q(numord), {}, Reuso::Unica};
}

}  // namespace zeb::bd
