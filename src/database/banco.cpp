#include "database/banco.hpp"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/odbc/soci-odbc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <stdexcept>
#include <utility>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "base/pastas.hpp"
#include "base/parada.hpp"
#include "database/comando.hpp"
#include "database/preparados.hpp"

namespace zeb::bd {
namespace fs = std::filesystem;

ParametrosBanco ParametrosBanco::De(const Configuracao& cfg) {
  ParametrosBanco p;
  p.tipoBd = cfg.tipoBd;
  p.hostBd = cfg.hostBd;
  p.nomeBd = cfg.nomeBd;
  p.usuarioBd = cfg.usuarioBd;
  p.senhaBd = cfg.senhaBd;
  p.driverSqlServer = cfg.driverSqlServer;
  p.driverOracle = cfg.driverOracle;
  return p;
}

namespace {

// An ODBC attribute value; braces when it holds characters the syntax gives a meaning.
std::string ValorOdbc(const std::string& v) {
  if (v.find_first_of(";{}=") == std::string::npos && (v.empty() || (v.front() != ' ' && v.back() != ' ')))
    return v;
  std::string r = "{";
  for (char c : v) {
    if (c == '}') r += '}';
    r += c;
  }
  return r + "}";
}

// A libpq connection value, always quoted.
std::string ValorPg(const std::string& v) {
  std::string r = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') r += '\\';
    r += c;
  }
  return r + "'";
}

}  // namespace

std::string StringConexaoOdbc(const ParametrosBanco& p) {
  if (p.tipoBd == 1)  // the Oracle connect name; hostBd has no meaning here
    return "DRIVER={" + p.driverOracle + "};DBQ=" + ValorOdbc(p.nomeBd) + ";UID=" + ValorOdbc(p.usuarioBd) +
           ";PWD=" + ValorOdbc(p.senhaBd) + ";";
  return "DRIVER={" + p.driverSqlServer + "};SERVER=" + ValorOdbc(p.hostBd) + ";DATABASE=" + ValorOdbc(p.nomeBd) +
         ";UID=" + ValorOdbc(p.usuarioBd) + ";PWD=" + ValorOdbc(p.senhaBd) + ";";
}

std::string StringConexaoPostgreSql(const ParametrosBanco& p) {
  // "host", "host:port", an IPv6 address alone ("::1", more than one colon) or with a port
  // in brackets ("[::1]:5432").
  std::string host = p.hostBd, porta;
  if (!host.empty() && host.front() == '[' && host.find(']') != std::string::npos) {
    const auto fecha = host.find(']');
    if (fecha + 1 < host.size() && host[fecha + 1] == ':') porta = host.substr(fecha + 2);
    host = host.substr(1, fecha - 1);
  } else if (std::count(host.begin(), host.end(), ':') == 1) {
    const auto dois = host.find(':');
    porta = host.substr(dois + 1);
    host = host.substr(0, dois);
  }
  std::string s = "host=" + ValorPg(host);
  if (!porta.empty()) s += " port=" + ValorPg(porta);
  s += " dbname=" + ValorPg(p.nomeBd) + " user=" + ValorPg(p.usuarioBd);
  if (!p.senhaBd.empty()) s += " password=" + ValorPg(p.senhaBd);
  return s + " connect_timeout='30' application_name='ZebNFe'";
}

std::vector<std::string> ComandosAposAbrir(int tipoBd) {
  switch (tipoBd) {
    case 0:
      return {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED"};
    case 1:
      return {"ALTER SESSION SET NLS_NUMERIC_CHARACTERS='.,'"};
    case 3:
      // A row the ERP keeps locked fails the statement after 30 s, as SQLite's wait does,
      // instead of holding the monitor for good.
      return {"SET client_encoding TO 'UTF8'", "SET lock_timeout TO '30s'"};
    default:
      return {};
  }
}

namespace {

bool g_esquemaVerificado = false;

// PostgreSQL: a stop request cancels the statement each open connection is running (a wait
// for a row lock, say), as SQLite's wait ends on it; the rest of the cycle then stops at its
// next check. One watcher for the process; PQcancel is made to be called from another thread.
class CancelarNaParada {
 public:
  static CancelarNaParada& Instancia() {
    static CancelarNaParada* c = new CancelarNaParada;  // outlives every connection
    return *c;
  }
  std::shared_ptr<void> Registrar(PGconn* conn) {
    PGcancel* c = conn ? PQgetCancel(conn) : nullptr;
    if (!c) return {};
    {
      std::lock_guard<std::mutex> t(m_);
      abertas_.insert(c);
      if (!vigia_.joinable()) vigia_ = std::thread([this] { Vigiar(); });
    }
    return std::shared_ptr<void>(c, [this](void* p) {
      std::lock_guard<std::mutex> t(m_);
      abertas_.erase(static_cast<PGcancel*>(p));
      PQfreeCancel(static_cast<PGcancel*>(p));
    });
  }

 private:
  void Vigiar() {
    for (;;) {
      if (!EsperarOuParar(60000)) continue;
      {
        std::lock_guard<std::mutex> t(m_);
        char erro[256];
        for (PGcancel* c : abertas_) PQcancel(c, erro, sizeof erro);
      }
      // Statements started after the request are cancelled too, while it stands.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  std::mutex m_;
  std::set<PGcancel*> abertas_;
  std::thread vigia_;
};

// SOCI's header wraps sqlite3.h in this namespace.
using namespace sqlite_api;

// getdate() for statement texts shared with SQL Server: local time as SQLite stores it.
void SqliteGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

constexpr int kEsperaBancoMs = 30000;

// sqlite3_busy_timeout(30 s), with its growing steps (a short write of another process
// ends long before 50 ms), except that a stop request ends the wait.
int EsperarBanco(void*, int tentativas) {
  static constexpr int kPassosMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
  constexpr int n = static_cast<int>(std::size(kPassosMs));
  int esperado = 0;
  for (int i = 0; i < std::min(tentativas, n); ++i) esperado += kPassosMs[i];
  if (tentativas > n) esperado += (tentativas - n) * kPassosMs[n - 1];
  if (esperado >= kEsperaBancoMs || ParadaSolicitada()) return 0;
  EsperarOuParar(kPassosMs[std::min(tentativas, n - 1)]);
  return 1;
}

void PrepararSqlite(soci::session& s) {
  auto* backend = static_cast<soci::sqlite3_session_backend*>(s.get_backend());
  sqlite3* db = backend->conn_;
  // Several instances may share the file: readers do not block the writer, and a
  // writer waits for another instead of failing at once.
  sqlite3_busy_handler(db, &EsperarBanco, nullptr);
  // WAL with NORMAL: a commit is safe from a killed process without a disk sync of its
  // own; the log is synced at checkpoints.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
    char* erro = nullptr;
    if (sqlite3_exec(db, pragma, nullptr, nullptr, &erro) != SQLITE_OK) {
      std::string msg = erro ? erro : pragma;
      sqlite3_free(erro);
      throw std::runtime_error(msg);
    }
  }
  sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, nullptr, &SqliteGetDate, nullptr, nullptr);
}

}  // namespace

// Not a std::mutex: the turn is given back by whichever thread uses the connection then.
class Banco::TurnoEscrita {
 public:
  // False after `limite` or a stop request without the turn.
  bool Tomar(std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> g(m_);
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (ocupado_) {
      if (ParadaSolicitada() || std::chrono::steady_clock::now() >= fim) return false;
      livre_.wait_for(g, std::chrono::milliseconds(100));
    }
    ocupado_ = true;
    return true;
  }
  void Devolver() {
    {
      std::lock_guard<std::mutex> g(m_);
      ocupado_ = false;
    }
    livre_.notify_one();
  }

  // The one turn of a database file in this process.
  static std::shared_ptr<TurnoEscrita> DoArquivo(const std::string& arquivo) {
    static std::mutex m;
    static std::map<std::string, std::weak_ptr<TurnoEscrita>> turnos;
    std::lock_guard<std::mutex> g(m);
    auto& w = turnos[arquivo];
    auto t = w.lock();
    if (!t) w = t = std::make_shared<TurnoEscrita>();
    return t;
  }

 private:
  std::mutex m_;
  std::condition_variable livre_;
  bool ocupado_ = false;
};

void Banco::ReservarEscrita() {
  if (!turno_ || comTurno_) return;
  // Past the engine's own limit (or on a stop request) the statement goes on without the
  // turn and the busy handler decides, as without it.
  comTurno_ = turno_->Tomar(std::chrono::milliseconds(kEsperaBancoMs));
}

void Banco::LiberarEscritaSeLivre() {
  if (!comTurno_) return;
  // Still inside a transaction: the turn stays until it ends.
  if (sessao_) {
    auto* backend = static_cast<soci::sqlite3_session_backend*>(sessao_->get_backend());
    if (backend && backend->conn_ && !sqlite3_get_autocommit(backend->conn_)) return;
  }
  comTurno_ = false;
  turno_->Devolver();
}

Banco::Banco() = default;
Banco::~Banco() { DescartarPreparados(); }

Banco::Preparados& Banco::ComandosPreparados() {
  if (!preparados_) preparados_ = std::make_unique<Preparados>();
  return *preparados_;
}

void Banco::DescartarPreparados() { preparados_.reset(); }

bool Banco::Aberta() const { return sessao_ != nullptr; }

soci::session& Banco::Sessao() {
  if (!sessao_) throw std::runtime_error("Conexão com o banco de dados não está aberta.");
  return *sessao_;
}

void Banco::Abrir(const ParametrosBanco& p) {
  std::unique_ptr<soci::session> s;
  switch (p.tipoBd) {
    case 0:
    case 1:
      s = std::make_unique<soci::session>(soci::odbc, StringConexaoOdbc(p));
      break;
    case 2: {
      // A mistyped path must not quietly create an empty database.
      if (!fs::is_regular_file(p.nomeBd))
        throw std::runtime_error("Arquivo do banco de dados não encontrado: " + p.nomeBd);
      std::string nome = p.nomeBd;
      if (nome.find('"') != std::string::npos)
        throw std::runtime_error("Caminho do banco de dados inválido: " + p.nomeBd);
      s = std::make_unique<soci::session>(soci::sqlite3, "db=\"" + nome + "\"");
      PrepararSqlite(*s);
      {
        auto* backend = static_cast<soci::sqlite3_session_backend*>(s->get_backend());
        const char* arquivo = sqlite3_db_filename(backend->conn_, "main");
        turno_ = TurnoEscrita::DoArquivo(arquivo && *arquivo ? arquivo : nome);
      }
      break;
    }
    case 3: {
      s = std::make_unique<soci::session>(soci::postgresql, StringConexaoPostgreSql(p));
      auto* backend = static_cast<soci::postgresql_session_backend*>(s->get_backend());
      cancelarNaParada_ = CancelarNaParada::Instancia().Registrar(backend->conn_);
      break;
    }
    default:
      throw std::runtime_error("Tipo de banco de dados desconhecido: " + std::to_string(p.tipoBd));
  }
  for (const auto& c : ComandosAposAbrir(p.tipoBd)) *s << c;
  sessao_ = std::move(s);
}

namespace {

enum class Tipo { Funcao, Tabela, Coluna, Arquivo };
struct Verificacao {
  Tipo tipo;
  const char* objeto;  // function, table or column
  const char* tabela;  // the column's table
  const char* textoLog;
  const char* textoMemo;  // null: as in the log
};

// In the instance's Schemas folder, or the installed one.
constexpr const char* kEsquema = "nfe_v4.00.xsd";

const Verificacao kVerificacoes[] = {
    {Tipo::Funcao, "FVALIDAREGIMEESPECIAL", nullptr,
     " ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. ", nullptr},
    {Tipo::Funcao, "FVALIDADEVOLUCAODEVENDA", nullptr,
     " ERRO] Erro na base de dados falta a function fValidaDevolucaoDeVenda. ", nullptr},
    {Tipo::Tabela, "DADOSNOTATRIBUTOS", nullptr, " ERRO] Erro na base de dados falta a tabela DADOSNOTATRIBUTOS. ",
     nullptr},
    {Tipo::Tabela, "DADOSITEMTRIBUTOS", nullptr, " ERRO] Erro na base de dados falta a tabela DADOSITEMTRIBUTOS. ",
     nullptr},
    {Tipo::Coluna, "VBCIRRF", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta a coluna VBCIRRF da tabela DADOSNOTANFE. ", nullptr},
    {Tipo::Coluna, "VIRRF", "DADOSNOTANFE", " ERRO] Erro na base de dados falta a coluna VIRRF da tabela DADOSNOTANFE. ",
     nullptr},
    {Tipo::Coluna, "QBCMONORET", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta a coluna QBCMONORET da tabela DADOSNOTANFE. ", nullptr},
    {Tipo::Coluna, "LOGODANFE", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta a coluna LOGODANFE da tabela DADOSNOTANFE. ", nullptr},
    {Tipo::Coluna, "DATAHORAENVIO", "FILANFE",
     " ERRO] Erro na base de dados falta a coluna DATAHORAENVIO da tabela FILANFE. ", nullptr},
    {Tipo::Coluna, "XNEMP", "DADOSITEMNFE", " ERRO] Erro na base de dados falta a coluna XNEMP da tabela DADOSITEMNFE. ",
     nullptr},
    {Tipo::Coluna, "VICMSEFET", "DADOSITEMNFE",
     " ERRO] Erro na base de dados falta a coluna VICMSEFET da tabela DADOSITEMNFE. ", nullptr},
    {Tipo::Coluna, "PDEVOL", "DADOSITEMNFE",
     " ERRO] Erro na base de dados falta a coluna PDEVOL da tabela DADOSITEMNFE. ", nullptr},
    {Tipo::Coluna, "NUMORD", "DADOSAUTORIZACAOXML", " ERRO] Erro na base de dados falta a tabela DADOSAUTORIZACAOXML. ",
     nullptr},
    {Tipo::Coluna, "NUMORD", "DADOSOBSERVACAO", " ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. ",
     nullptr},
    {Tipo::Coluna, "INFCPL_XML", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta coluna INFCPL_XML da tabela DADOSNOTANFE. ",
     " ERRO] Erro na base de dados falta a coluna INFCPL_XML da tabela DADOSNOTANFE. "},
    {Tipo::Coluna, "INDINTERMED", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta coluna INDINTERMED da tabela DADOSNOTANFE. ",
     " ERRO] Erro na base de dados falta a coluna INDINTERMED da tabela DADOSNOTANFE. "},
    {Tipo::Coluna, "XPAG", "DADOSPAGAMENTONFE", " ERRO] Erro na base de dados falta coluna XPAG da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna XPAG da tabela DADOSPAGAMENTONFE. "},
    {Tipo::Coluna, "DPAG", "DADOSPAGAMENTONFE", " ERRO] Erro na base de dados falta coluna DPAG da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna DPAG da tabela DADOSPAGAMENTONFE. "},
    {Tipo::Coluna, "IDTERMPAG", "DADOSPAGAMENTONFE",
     " ERRO] Erro na base de dados falta coluna IDTERMPAG da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna IDTERMPAG da tabela DADOSPAGAMENTONFE. "},
    {Tipo::Coluna, "CNPJRECEB", "DADOSPAGAMENTONFE",
     " ERRO] Erro na base de dados falta coluna CNPJRECEB da tabela DADOSPAGAMENTONFE. ",
     " ERRO] Erro na base de dados falta a coluna CNPJRECEB da tabela DADOSPAGAMENTONFE. "},
    {Tipo::Coluna, "INDDEDUZDESON", "DADOSITEMNFE",
     " ERRO] Erro na base de dados falta coluna INDDEDUZDESON da tabela DADOSITEMNFE. ",
     " ERRO] Erro na base de dados falta a coluna INDDEDUZDESON da tabela DADOSITEMNFE. "},
    {Tipo::Coluna, "CHAVEDEACESSONFE", "REFERENCIANFCOMPLEMENTAR",
     " ERRO] Erro na base de dados falta coluna CHAVEDEACESSONFE da tabela REFERENCIANFCOMPLEMENTAR. ",
     " ERRO] Erro na base de dados falta a coluna CHAVEDEACESSONFE da tabela REFERENCIANFCOMPLEMENTAR. "},
    {Tipo::Coluna, "BLOQUEIAIMPFATDUP", "DADOSCOBRANCANFE",
     " ERRO] Erro na base de dados falta coluna BLOQUEIAIMPFATDUP da tabela DADOSCOBRANCANFE. ",
     " ERRO] Erro na base de dados falta a coluna BLOQUEIAIMPFATDUP da tabela DADOSCOBRANCANFE. "},
    {Tipo::Coluna, "NFSIMPLESFATURAMENTO", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta coluna NFSIMPLESFATURAMENTO da tabela DADOSNOTANFE. ",
     " ERRO] Erro na base de dados falta a coluna NFSIMPLESFATURAMENTO da tabela DADOSNOTANFE. "},
    {Tipo::Coluna, "VRETPIS", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta a coluna VRETPIS da tabela DADOSNOTANFE. ", nullptr},
    {Tipo::Coluna, "VRETCOFINS", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta a coluna VRETCOFINS da tabela DADOSNOTANFE. ", nullptr},
    {Tipo::Coluna, "VRETCSLL", "DADOSNOTANFE",
     " ERRO] Erro na base de dados falta a coluna VRETCSLL da tabela DADOSNOTANFE. ", nullptr},
    {Tipo::Arquivo, kEsquema, nullptr, " ERRO] Esquema desatualizado.", " ERRO] Esquema desatualizado. "},
};
static_assert(std::size(kVerificacoes) == 28);

bool Passa(const Verificacao& v, Banco& banco, const std::string& pastaBase, const std::string& arqLog) {
  switch (v.tipo) {
    case Tipo::Funcao:
      return ExisteFuncao(banco, arqLog, v.objeto);
    case Tipo::Tabela:
      return ExisteTabela(banco, arqLog, v.objeto);
    case Tipo::Coluna:
      return ExisteColuna(banco, arqLog, v.objeto, v.tabela);
    case Tipo::Arquivo: {
      std::error_code ec;
      return fs::is_regular_file(fs::path(PastaDeDados(pastaBase, "Schemas")) / v.objeto, ec);
    }
  }
  return false;
}

std::string ComCarimbo(const char* texto) {
  std::string s(1, '[');
  s += CarimboTempo();
  s += texto;
  return s;
}

void DuasLinhas(const Verificacao& v, const std::string& arqLog, Memo& mResp) {
  AnexarArquivoLog(arqLog, ComCarimbo(v.textoLog));
  mResp.Adicionar(ComCarimbo(v.textoMemo ? v.textoMemo : v.textoLog));
}

// Runs a check statement; a row back means the object is there.
bool Consultar(Banco& banco, const std::string& arqLog, const std::string& sql, const char* prefixo) {
  try {
    return PrimeiraLinha(banco, sql).has_value();
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, prefixo + sql + "\r\n.Erro: " + MensagemErro(e));
    return false;
  }
}

}  // namespace

bool ExisteFuncao(Banco& banco, const std::string& arqLog, const std::string& nome) {
  return Consultar(banco, arqLog, banco.Sql().ConsultaFuncao(nome),
                   "Erro ao tentar consultar função no banco de dados. Script:");
}

bool ExisteTabela(Banco& banco, const std::string& arqLog, const std::string& tabela) {
  return Consultar(banco, arqLog, banco.Sql().ConsultaTabela(tabela),
                   "Erro ao tentar consultar a tabela no banco de dados. Script:");
}

bool ExisteColuna(Banco& banco, const std::string& arqLog, const std::string& coluna, const std::string& tabela) {
  return Consultar(banco, arqLog, banco.Sql().ConsultaColuna(coluna, tabela),
                   "Erro ao tentar consultar coluna da tabela no banco de dados. Script:");
}

bool EsquemaVerificado() { return g_esquemaVerificado; }
void RedefinirEsquemaVerificado() { g_esquemaVerificado = false; }

bool Banco::Conectar(const ParametrosBanco& p, const std::string& pastaBase, const std::string& arqLog, Memo& mResp) {
  if (Aberta()) return true;
  tipoBd_ = p.tipoBd;
  Abrir(p);
  if (g_esquemaVerificado) return true;

  // The two ERP functions come first: without them nothing else is worth checking.
  for (int i = 0; i < 2; ++i) {
    if (!Passa(kVerificacoes[i], *this, pastaBase, arqLog)) {
      DuasLinhas(kVerificacoes[i], arqLog, mResp);
      Fechar();
      return false;
    }
  }
  bool resultado = true;
  for (size_t i = 2; i < std::size(kVerificacoes); ++i) {
    if (!Passa(kVerificacoes[i], *this, pastaBase, arqLog)) {
      DuasLinhas(kVerificacoes[i], arqLog, mResp);
      resultado = false;
    }
  }
  // Only a schema that passed every check is taken as verified for later openings.
  if (resultado) g_esquemaVerificado = true;
  else Fechar();
  return resultado;
}

// A schema that failed verification is not left open: an open connection would make the
// next ConectarBanco (a heartbeat, say) answer true without verifying.
void Banco::Fechar() {
  DescartarPreparados();
  try {
    if (sessao_) sessao_->close();
  } catch (...) {
  }
  sessao_.reset();
  cancelarNaParada_.reset();
  if (comTurno_) turno_->Devolver();
  comTurno_ = false;
  turno_.reset();
  emTransacao_ = falhou_ = false;
}

void Banco::IniciarTransacao() {
  soci::session& s = Sessao();
  // SQLite takes the write lock at once: a transaction that only reads first could not
  // upgrade while another instance writes.
  if (tipoBd_ == 2) {
    ReservarEscrita();
    try {
      s << "BEGIN IMMEDIATE";
    } catch (...) {
      LiberarEscritaSeLivre();
      throw;
    }
  } else {
    s.begin();
  }
  emTransacao_ = true;
  falhou_ = false;
  adiados_.clear();
}

void Banco::SemCondenar(const std::function<void()>& passo) {
  if (!emTransacao_ || falhou_) return passo();
  const std::string ponto = "zeb_opcional";
  *sessao_ << Sql().PontoDeRetorno(ponto);
  const size_t relatos = adiados_.size();
  passo();
  if (!falhou_) {
    if (const std::string l = Sql().LiberarPonto(ponto); !l.empty()) *sessao_ << l;
    return;
  }
  *sessao_ << Sql().VoltarAoPonto(ponto);
  falhou_ = false;
  std::vector<std::function<void()>> seus(adiados_.begin() + static_cast<long>(relatos), adiados_.end());
  adiados_.resize(relatos);
  for (auto& r : seus) r();
}

void Banco::ConfirmarTransacao() {
  try {
    Sessao().commit();
  } catch (...) {
    LiberarEscritaSeLivre();
    throw;
  }
  emTransacao_ = false;
  LiberarEscritaSeLivre();
}

std::vector<std::function<void()>> Banco::DesfazerTransacao() {
  try {
    if (sessao_) sessao_->rollback();
  } catch (...) {
  }
  LiberarEscritaSeLivre();
  emTransacao_ = false;
  falhou_ = false;
  return std::exchange(adiados_, {});
}

bool Banco::Desconectar(const std::string& arqLog) {
  if (!sessao_) return true;
  emTransacao_ = falhou_ = false;
  DescartarPreparados();
  try {
    sessao_->close();
    sessao_.reset();
    cancelarNaParada_.reset();
    return true;
  } catch (const std::exception& e) {
    sessao_.reset();
    cancelarNaParada_.reset();
    AnexarArquivoLog(arqLog, LinhaLog("ERRO", "Erro ao tentar desconectar o banco de dados. Erro: " + MensagemErro(e)));
    return false;
  }
}

}  // namespace zeb::bd
