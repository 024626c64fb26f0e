// PostgreSQL. Unquoted names fold to lower case, as the ERP's DDL creates them.
#include "base/texto.hpp"
#include "database/dialeto.hpp"
#include "database/valores.hpp"

namespace zeb::bd {
namespace {

// The checks compare with the folded name, as the statements (all unquoted) reach it: a table
// created quoted in upper case ("FILANFE") is not the one they use.
class PostgreSql : public Dialeto {
 public:
  std::string ConsultaFuncao(const std::string& nome) const override {
    return "SELECT proname FROM pg_proc WHERE pg_function_is_visible(oid) AND proname LIKE " +
           Q(Minusculas(nome) + "%");
  }
  std::string ConsultaTabela(const std::string& tabela) const override {
    return "SELECT 1 FROM pg_class WHERE relkind IN ('r','p') AND pg_table_is_visible(oid) AND relname = " +
           Q(Minusculas(tabela));
  }
  // The columns of the table an unqualified name reaches through search_path, as the
  // table check finds it (not only those of the first schema).
  std::string ConsultaColuna(const std::string& coluna, const std::string& tabela) const override {
    return "SELECT 1 FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE c.relkind IN "
           "('r','p','v','m','f') AND pg_table_is_visible(c.oid) AND c.relname = " +
           Q(Minusculas(tabela)) + " AND a.attnum > 0 AND NOT a.attisdropped AND a.attname = " + Q(Minusculas(coluna));
  }

  std::string InserirInconsistencia() const override {
    return " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values ( :_numOrd , "
           ":_codMensagem, :_descricao, localtimestamp(0))";
  }
  std::string InserirHistorico() const override {
    return " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (localtimestamp(0), "
           ":_numOrd , :_descricao , :_usuario )";
  }
  std::string ValidarRegimeEspecial(const std::string& numord) const override {
    return "select fValidaRegimeEspecial( " + numord + " ) AS RETORNO";
  }
  std::string ValidarDevolucaoVenda(const std::string& numord) const override {
    return "select fValidaDevolucaoDeVenda( " + numord + " ) AS RETORNO";
  }
  std::string InserirNotaXml() const override {
    return "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
           "VALUES(localtimestamp(0),:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)";
  }

  // --- queue processors ----------------------------------------------------------------
  // numord is a number in this schema: its last digit is numord % 10.
  std::string ClausulaFaixa(const std::string& faixa) const override {
    return " and (numord % 10) in ( " + faixa + ")";
  }
  std::string ChaveTempoFila() const override {
    return "coalesce(to_char(dataprocessamentonfe, 'YYYY-MM-DD HH24:MI:SS.US'), '0')";
  }
  std::string PrimeirasLinhas(const std::string& selecao, int linhas) const override {
    return selecao + " limit " + std::to_string(linhas);
  }
  // Elapsed minutes, as Oracle counts them.
  std::string MinutosDesde(const std::string& coluna) const override {
    return "extract(epoch from (getdate() - " + coluna + ")) / 60";
  }

  // --- NF-e construction ---------------------------------------------------------------
  // The SQL Server statement with the standard null replacement.
  std::string ConsultaReferenciasNFe(const std::string& n, const std::string& proprio) const override {
    return ReferenciasComFuncaoNula(n, proprio, "coalesce");
  }

 protected:
  std::string FuncaoNula() const override { return "coalesce"; }
  std::string SemBloqueio() const override { return ""; }
  std::string CodigoComZeros() const override { return "right(" + Q("000000000000000") + "||CODIGO, 15)"; }
  std::string Comprimento() const override { return "length"; }
  // A compound select is ordered by its result columns: NOME, CODIGO and DATAPROTOCOLO.
  std::string OrdemCartasCorrecao() const override { return " ORDER BY 6,2"; }
  std::string OrdemCartasEmail() const override { return "ORDER BY 8"; }
};

}  // namespace

const Dialeto& DialetoPostgreSql() {
  static const PostgreSql d;
  return d;
}

}  // namespace zeb::bd
