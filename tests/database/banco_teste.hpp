#pragma once
// An ERP database made from data/erp-*.sql for one test, on SQLite (a temporary file)
// or on the test PostgreSQL server (a database of its own), with an instance folder
// holding Schemas/nfe_v4.00.xsd.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "base/log.hpp"
#include "base/texto.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/postgres.hpp"

namespace teste {

inline std::string NomeMotor(int tipoBd) { return tipoBd == 2 ? "SQLite" : "PostgreSQL"; }

class BancoErp {
 public:
  explicit BancoErp(int tipoBd) : tipoBd_(tipoBd) {
    namespace fs = std::filesystem;
    fs::create_directories(pasta.Caminho("Schemas"));
    Gravar(pasta.Caminho("Schemas/nfe_v4.00.xsd"), "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
    log = pasta.Caminho("ZEBNFeGeral.txt");
    params.tipoBd = tipoBd;
    if (tipoBd == 2) {
      params.nomeBd = pasta.Caminho("erp.db");
      // SQLite creates the file and runs the whole script in one go.
      soci::session s(soci::sqlite3, "db=\"" + params.nomeBd + "\"");
      auto* b = static_cast<soci::sqlite3_session_backend*>(s.get_backend());
      char* erro = nullptr;
      std::string ddl = "BEGIN;\n" + Ler(std::string(ZEBNFE_SOURCE_DIR) + "/data/erp-sqlite.sql") + "\nCOMMIT;";
      if (sqlite_api::sqlite3_exec(b->conn_, ddl.c_str(), nullptr, nullptr, &erro) != 0)
        throw std::runtime_error(std::string("DDL SQLite: ") + (erro ? erro : "?"));
    } else {
      static std::atomic<int> contador{0};
      auto& pg = Postgres();
      nomePg_ = "erp_" + std::to_string(getpid()) + "_" + std::to_string(++contador);
      pg.CriarBanco(nomePg_);
      pg.ExecutarArquivo(nomePg_, std::string(ZEBNFE_SOURCE_DIR) + "/data/erp-postgresql.sql");
      params.hostBd = pg.HostPorta();
      params.nomeBd = nomePg_;
      params.usuarioBd = pg.Usuario();
      params.senhaBd = pg.Senha();
    }
    banco.DefinirTipoBd(tipoBd);
  }
  ~BancoErp() {
    banco.Desconectar("");
    if (!nomePg_.empty()) {
      try {
        Postgres().ApagarBanco(nomePg_);
      } catch (...) {
      }
    }
  }

  bool Conectar() { return banco.Conectar(params, pasta.Caminho(), log, mResp); }

  // A statement on a connection of its own, before or beside the monitor's.
  void SqlDireto(const std::string& sql) {
    if (tipoBd_ == 2) {
      soci::session s(soci::sqlite3, "db=\"" + params.nomeBd + "\"");
      s << sql;
    } else {
      Postgres().Executar(nomePg_, sql);
    }
  }

  // Runs a statement of the test's own (setup or schema change).
  void Sql(const std::string& sql) { zeb::bd::Executar(banco, sql); }
  std::optional<zeb::bd::Linha> Linha(const std::string& sql) { return zeb::bd::PrimeiraLinha(banco, sql); }
  std::string Texto(const std::string& sql) {
    auto l = Linha(sql);
    if (!l) return "<sem linha>";
    return l->Texto(PrimeiraColuna(sql));
  }
  long long Contar(const std::string& tabela, const std::string& where = "") {
    auto l = Linha("select count(*) as n from " + tabela + (where.empty() ? "" : " where " + where));
    return l ? l->Inteiro("n") : -1;
  }
  std::string Log() const { return zeb::AnsiParaUtf8(Ler(log)); }

  int tipoBd() const { return tipoBd_; }

  PastaTemp pasta;
  std::string log;
  zeb::bd::ParametrosBanco params;
  zeb::bd::Banco banco;
  zeb::Memo mResp;

 private:
  static std::string PrimeiraColuna(const std::string& sql) {
    // "select <col> from ..." or "... as <col> from"
    auto de = sql.find(" from ");
    std::string cab = sql.substr(7, de - 7);
    auto as = cab.rfind(" as ");
    if (as != std::string::npos) return cab.substr(as + 4);
    auto ponto = cab.rfind('.');
    return ponto == std::string::npos ? cab : cab.substr(ponto + 1);
  }
  int tipoBd_;
  std::string nomePg_;
};

}  // namespace teste
