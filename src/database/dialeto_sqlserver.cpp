// SQL Server (through ODBC).
#include "database/dialeto.hpp"
#include "database/valores.hpp"

namespace zeb::bd {
namespace {

// SQL Server texts for Dialeto: savepoints are supported, scalar functions are called with their
// dbo schema, and the server clock is getdate().
class SqlServer : public Dialeto {
 public:
  std::string PontoDeRetorno(const std::string& nome) const override { return "SAVE TRANSACTION " + nome; }
  // Rolls back to the named savepoint without ending the transaction.
  std::string VoltarAoPonto(const std::string& nome) const override { return "ROLLBACK TRANSACTION " + nome; }
  // SQL Server has no statement that releases a savepoint; it ends with the transaction.
  std::string LiberarPonto(const std::string&) const override { return ""; }
  std::string ConsultaFuncao(const std::string& nome) const override {
    // Prefix match on any object type in SYSOBJECTS, functions included.
    return "SELECT NAME FROM SYSOBJECTS WHERE NAME LIKE " + Q(nome + "%");
  }
  std::string ConsultaTabela(const std::string& tabela) const override {
    // xtype 'U' limits the check to user tables.
    return "SELECT 1 FROM SYSOBJECTS WHERE xtype='U' AND name=" + Q(tabela);
  }
  std::string ConsultaColuna(const std::string& coluna, const std::string& tabela) const override {
    // The column must belong to a user table of that name.
    return "SELECT 1 FROM SYSCOLUMNS WHERE name = " + Q(coluna) +
           " and syscolumns.id IN (SELECT ID FROM SYSOBJECTS WHERE xtype='U' AND name=" + Q(tabela) + ")";
  }

  std::string InserirInconsistencia() const override {
    return " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values ( :_numOrd , "
           ":_codMensagem, :_descricao, getdate())";
  }
  std::string InserirHistorico() const override {
    return " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (getdate(), :_numOrd , "
           ":_descricao , :_usuario )";
  }
  std::string ValidarRegimeEspecial(const std::string& numord) const override {
    // SQL Server needs the schema prefix to call a scalar function; numord goes in unquoted.
    return "select dbo.fValidaRegimeEspecial( " + numord + " ) AS RETORNO";
  }
  std::string ValidarDevolucaoVenda(const std::string& numord) const override {
    return "select dbo.fValidaDevolucaoDeVenda( " + numord + " ) AS RETORNO";
  }
  std::string InserirNotaXml() const override {
    return "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
           "VALUES(GETDATE(),:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)";
  }
};

}  // namespace

const Dialeto& DialetoSqlServer() {
  // Built once on the first call and shared by every caller.
  static const SqlServer d;
  return d;
}

}  // namespace zeb::bd
