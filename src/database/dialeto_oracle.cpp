// Oracle (through ODBC). Dates given by callers travel as text and go through to_date.
#include "database/dialeto.hpp"
#include "database/valores.hpp"

namespace zeb::bd {
namespace {

class Oracle : public Dialeto {
 public:
  Motor Tipo() const override { return Motor::Oracle; }

  std::string ConsultaFuncao(const std::string& nome) const override {
    return "SELECT OBJECT_NAME FROM USER_OBJECTS WHERE OBJECT_NAME LIKE " + Q(nome + "%");
  }
  std::string ConsultaTabela(const std::string& tabela) const override {
    return "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = " + Q(tabela);
  }
  std::string ConsultaColuna(const std::string& coluna, const std::string& tabela) const override {
    return "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = " + Q(tabela) +
           " and UPPER(column_name) = " + Q(coluna);
  }

  std::string ParametroData() const override { return "to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss')"; }
  bool DataComoTexto() const override { return true; }

  std::string InserirInconsistencia() const override {
    return " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values (:_numOrd , "
           ":_codMensagem, :_descricao, sysdate)";
  }
  std::string InserirHistorico() const override {
    return " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (sysdate, :_numOrd , "
           ":_descricao , :_usuario )";
  }
  std::string ValidarRegimeEspecial(const std::string& numord) const override {
    return "select fValidaRegimeEspecial( " + numord + " ) AS RETORNO FROM DUAL";
  }
  std::string ValidarDevolucaoVenda(const std::string& numord) const override {
    return "select fValidaDevolucaoDeVenda( " + numord + " ) AS RETORNO FROM DUAL";
  }
  std::string InserirNotaXml() const override {
    return "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
           "VALUES(SYSDATE,:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)";
  }
};

}  // namespace

const Dialeto& DialetoOracle() {
  static const Oracle d;
  return d;
}

}  // namespace zeb::bd
