#pragma once
// The one connection to the ERP's database: opened by the first cycle or heartbeat that
// needs it, kept open, closed on an error path or at exit. The first successful opening
// of the process verifies that the schema has what this version reads and writes.
#include <functional>
#include <memory>
#include <set>
#include <string>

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

  // True the first time it is asked about `aviso`, false afterwards: a problem of the
  // database's data that no cycle can mend is told once, not every cycle.
  bool PrimeiroAviso(const std::string& aviso) { return avisos_.insert(aviso).second; }

  // Let pending window messages run (set by the front end; nothing by default).
  std::function<void()> processarMensagens;
  void ProcessarMensagens() {
    if (processarMensagens) processarMensagens();
  }

 private:
  void Abrir(const ParametrosBanco& p);
  void Fechar();
  std::unique_ptr<soci::session> sessao_;
  int tipoBd_ = 0;
  std::set<std::string> avisos_;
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
