#pragma once
// An ERP database with the example documents of data/documentos-exemplo-sqlite.sql and
// an instance folder holding the MunIBGE files made from the shared IBGE list.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "builder/funcoes.hpp"
#include "builder/gerar_nfe.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "tests/database/banco_teste.hpp"
#include "tests/support/schemas.hpp"

namespace teste {


// Runs a script of several statements on the test database.
inline void ExecutarScript(BancoErp& erp, const std::string& sql) {
  if (erp.tipoBd() == 2) {
    soci::session s(soci::sqlite3, "db=\"" + erp.params.nomeBd + "\"");
    auto* b = static_cast<soci::sqlite3_session_backend*>(s.get_backend());
    char* erro = nullptr;
    if (sqlite_api::sqlite3_exec(b->conn_, sql.c_str(), nullptr, nullptr, &erro) != 0)
      throw std::runtime_error(std::string("SQLite: ") + (erro ? erro : "?"));
  } else {
    erp.SqlDireto(sql);
  }
}

class ErpComDocumentos {
 public:
  explicit ErpComDocumentos(int tipoBd) : erp(tipoBd), notas(&motor) {
    ExecutarScript(erp, Ler(std::string(ZEBNFE_SOURCE_DIR) + "/data/documentos-exemplo-sqlite.sql"));
    zeb::builder::GravarArquivosMunicipios(PastaShared() + "/ibge-municipios.tsv",
                                           erp.pasta.Caminho("MunIBGE"));
    if (!erp.Conectar()) throw std::runtime_error("conexão: " + erp.Log());
    motor.WebServices.Ambiente = zeb::nfe::TTipoAmbiente::taHomologacao;
  }

  bool Gerar(const std::string& numord, const std::string& metodo = "criarenviarnfe", const std::string& tiponfe = "S") {
    zeb::builder::ParametrosGerar p;
    p.metodo = metodo;
    p.numord = numord;
    p.tpAmb = "2";
    p.arqLog = erp.log;
    p.tiponfe = tiponfe;
    p.pastaBase = erp.pasta.Caminho();
    p.respTec = {"11222333000181", "Suporte ZebNFe", "suporte@zeb.com.br", "1140040000"};
    return zeb::builder::GerarNFeDoBanco(notas, motor, erp.banco, p, mCriacao, mContingencia);
  }
  zeb::nfe::TNFe& NFe() { return notas[0].NFe; }
  void Sql(const std::string& sql) { erp.Sql(sql); }

  // Queues outgoing documents of branch 01 as the ERP does, complement rows reset to "1".
  // A key already stored stays: 1002 refers to the key of 1001.
  void Enfileirar(const std::vector<std::string>& numords) {
    for (const auto& n : numords) {
      Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" + n +
          ", 'S', '01', '1', '', getdate())");
      if (erp.Contar("complementonfsaida", "numord = " + n) == 0)
        Sql("insert into complementonfsaida (numord) values (" + n + ")");
      Sql("update complementonfsaida set situacaonfe = '1', numeroprotocolo = 0, recibonfe = 0 where numord = " + n);
    }
  }

  BancoErp erp;
  zeb::nfe::Configuracoes motor;
  zeb::nfe::TNotasFiscais notas;
  zeb::Memo mCriacao, mContingencia;
};

}  // namespace teste
