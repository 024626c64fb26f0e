#pragma once
// The one connection to the ERP's database: opened by the first cycle or heartbeat that
// needs it, kept open, closed on an error path or at exit. The first successful opening
// of the process verifies that the schema has what this version reads and writes.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/dialeto.hpp"

namespace soci {
class session;
}

namespace zeb {
class Memo;
struct Configuracao;
}

namespace zeb::bd {

struct ParametrosBanco {
  int tipoBd = 0;  // 0 SQL Server, 1 Oracle (ODBC), 2 SQLite, 3 PostgreSQL
  std::string hostBd, nomeBd, usuarioBd, senhaBd;
  std::string driverSqlServer = "FreeTDS", driverOracle = "Oracle";

  static ParametrosBanco De(const Configuracao& cfg);
  bool operator==(const ParametrosBanco&) const = default;
};

// The connection texts handed to the drivers (they hold the password: never log them).
std::string StringConexaoOdbc(const ParametrosBanco& p);
std::string StringConexaoPostgreSql(const ParametrosBanco& p);
// Statements run right after opening, in order (Oracle's numeric characters, isolation, ...).
std::vector<std::string> ComandosAposAbrir(int tipoBd);

class Banco {
 public:
  Banco();
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  // ConectarBanco. True at once when open. Opens and, the first time in the process,
  // verifies the schema: false when something is missing (lines in arqLog and mResp).
  // Connection errors propagate as exceptions. pastaBase holds Schemas/.
  bool Conectar(const ParametrosBanco& p, const std::string& pastaBase, const std::string& arqLog, Memo& mResp);
  // DesconectarBanco. Errors are logged and give false.
  bool Desconectar(const std::string& arqLog);
  bool Aberta() const;

  // The dialect of the last opening (or of the one set before opening).
  void DefinirTipoBd(int tipoBd) { tipoBd_ = tipoBd; }
  const Dialeto& Sql() const { return DialetoDe(tipoBd_); }
  // Throws when not open.
  soci::session& Sessao();

  // The statements kept prepared on this connection (PostgreSQL only: see Reuso in
  // comando.hpp). They go when the connection closes.
  struct Preparados;
  bool MantemPreparados() const { return tipoBd_ == 3; }
  Preparados& ComandosPreparados();

  // True the first time it is asked about `aviso`, false afterwards: a problem of the
  // database's data that no cycle can mend is told once, not every cycle.
  bool PrimeiroAviso(const std::string& aviso) { return avisos_.insert(aviso).second; }

  // Let pending window messages run (set by the front end; nothing by default). Not
  // inside a transaction: a heartbeat must not write into a document's outcome.
  std::function<void()> processarMensagens;
  void ProcessarMensagens() {
    if (processarMensagens && !EmTransacao()) processarMensagens();
  }

  // The transaction of one document's outcome (see transacao.hpp, which opens it).
  bool EmTransacao() const { return emTransacao_; }
  bool TransacaoFalhou() const { return falhou_; }
  // A statement that failed inside the transaction condemns all of it (a value refused
  // before reaching the database does not: no statement ran).
  void MarcarFalhaNaTransacao() {
    if (emTransacao_) falhou_ = true;
  }
  // A step of the outcome whose failure must not condemn the rest (the copy of the XML into
  // the database): run under a savepoint; when a statement of it fails, only it is undone
  // and its reports are written at once. Outside a transaction it simply runs.
  void SemCondenar(const std::function<void()>& passo);
  // The database reports of a failure inside a condemned transaction: written after the
  // rollback, so they are not undone with it.
  void AdiarRelato(std::function<void()> relato) { adiados_.push_back(std::move(relato)); }
  // Set while an operation reports its own failure (history, inconsistency): inside a
  // condemned transaction only those rows are kept for after the rollback; any other
  // step of the outcome is skipped.
  bool relatando = false;

  void IniciarTransacao();
  void ConfirmarTransacao();
  // Rolls back (errors ignored: the connection may be gone) and hands over the reports kept.
  std::vector<std::function<void()>> DesfazerTransacao();

  // SQLite: this process's connections to one file write in turns, through one lock taken
  // before a writing statement or transaction and given back once the connection holds no
  // transaction. A writer then starts as soon as the one before it ends, instead of
  // sleeping in the engine's busy handler while the others write. Another process still
  // meets the busy handler. Nothing on the other engines.
  void ReservarEscrita();
  void LiberarEscritaSeLivre();

  class TurnoEscrita;

 private:
  void Abrir(const ParametrosBanco& p);
  void Fechar();
  void DescartarPreparados();
  std::unique_ptr<soci::session> sessao_;
  std::unique_ptr<Preparados> preparados_;  // before sessao_ closes, always
  std::shared_ptr<TurnoEscrita> turno_;  // SQLite: the lock of the file's writers
  std::shared_ptr<void> cancelarNaParada_;  // PostgreSQL: the statement is cancelled on a stop request
  bool comTurno_ = false;
  int tipoBd_ = 0;
  bool emTransacao_ = false;
  bool falhou_ = false;
  std::vector<std::function<void()>> adiados_;
  std::set<std::string> avisos_;
};

// Gives the writers' turn back (Banco::LiberarEscritaSeLivre) when the scope ends.
class FimDeEscrita {
 public:
  explicit FimDeEscrita(Banco& banco) : banco_(banco) {}
  ~FimDeEscrita() { banco_.LiberarEscritaSeLivre(); }
  FimDeEscrita(const FimDeEscrita&) = delete;
  FimDeEscrita& operator=(const FimDeEscrita&) = delete;

 private:
  Banco& banco_;
};

// The schema checks, for the dialect of the connection. Errors count as "missing",
// with a line in arqLog.
bool ExisteFuncao(Banco& banco, const std::string& arqLog, const std::string& nome);
bool ExisteTabela(Banco& banco, const std::string& arqLog, const std::string& tabela);
bool ExisteColuna(Banco& banco, const std::string& arqLog, const std::string& coluna, const std::string& tabela);

// The process-wide schema-verified mark (tests reset it to verify again).
bool EsquemaVerificado();
void RedefinirEsquemaVerificado();

}  // namespace zeb::bd
