// SQLite, the embedded engine. The ERP's two validation functions are views named like
// them (columns numord, retorno), so the rules stay in the ERP's database file; the
// connection also offers getdate() for texts shared with SQL Server.
#include "database/dialeto.hpp"
#include "database/valores.hpp"

namespace zeb::bd {
namespace {

class Sqlite : public Dialeto {
 public:
  std::string ConsultaFuncao(const std::string& nome) const override {
    return "SELECT name FROM sqlite_master WHERE type = 'view' AND upper(name) LIKE " + Q(nome + "%");
  }
  std::string ConsultaTabela(const std::string& tabela) const override {
    return "SELECT 1 FROM sqlite_master WHERE type = 'table' AND upper(name) = " + Q(tabela);
  }
  std::string ConsultaColuna(const std::string& coluna, const std::string& tabela) const override {
    return "SELECT 1 FROM sqlite_master m JOIN pragma_table_info(m.name) c WHERE m.type = 'table' AND "
           "upper(m.name) = " +
           Q(tabela) + " AND upper(c.name) = " + Q(coluna);
  }

  std::string InserirInconsistencia() const override {
    return " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values ( :_numOrd , "
           ":_codMensagem, :_descricao, datetime('now','localtime'))";
  }
  std::string InserirHistorico() const override {
    return " insert into historiconfe (dataprocessamento, numord, historico, usuario) values "
           "(datetime('now','localtime'), :_numOrd , :_descricao , :_usuario )";
  }
  std::string ValidarRegimeEspecial(const std::string& numord) const override {
    return "select retorno AS RETORNO from fValidaRegimeEspecial where numord = " + numord;
  }
  std::string ValidarDevolucaoVenda(const std::string& numord) const override {
    return "select retorno AS RETORNO from fValidaDevolucaoDeVenda where numord = " + numord;
  }
  std::string InserirNotaXml() const override {
    return "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
           "VALUES(datetime('now','localtime'),:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,"
           ":_arq_xml)";
  }

  // --- queue processors ----------------------------------------------------------------
  // numord is a number in this schema: its last digit is numord % 10.
  std::string ClausulaFaixa(const std::string& faixa) const override {
    return " and (numord % 10) in ( " + faixa + ")";
  }
  std::string ChaveTempoFila() const override {
    return "coalesce(cast(dataprocessamentonfe as text), '0')";
  }
  std::string PrimeirasLinhas(const std::string& selecao, int linhas) const override {
    return selecao + " limit " + std::to_string(linhas);
  }
  // Elapsed minutes, as Oracle counts them.
  std::string MinutosDesde(const std::string& coluna) const override {
    return "(julianday(getdate()) - julianday(" + coluna + ")) * 1440";
  }

  // --- NF-e construction ---------------------------------------------------------------
  // The SQL Server statement with the standard null replacement.
  std::string ConsultaReferenciasNFe(const std::string& n, const std::string& proprio) const override {
    return ReferenciasComFuncaoNula(n, proprio, "coalesce");
  }

 protected:
  std::string FuncaoNula() const override { return "coalesce"; }
  std::string SemBloqueio() const override { return ""; }
  std::string PrimeiraLetraTpo() const override { return "substr(S.TPO, 1, 1)"; }
  std::string CodigoComZeros() const override { return "substr(" + Q("000000000000000") + "||CODIGO, -15)"; }
  std::string Comprimento() const override { return "length"; }
  // A compound select is ordered by its result columns: NOME, CODIGO and DATAPROTOCOLO.
  std::string OrdemCartasCorrecao() const override { return " ORDER BY 6,2"; }
  std::string OrdemCartasEmail() const override { return "ORDER BY 8"; }
};

}  // namespace

const Dialeto& DialetoSqlite() {
  static const Sqlite d;
  return d;
}

}  // namespace zeb::bd
