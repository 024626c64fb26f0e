// Oracle (through ODBC). Dates given by callers travel as text and go through to_date.
#include "database/dialeto.hpp"
#include "database/valores.hpp"

namespace zeb::bd {
namespace {

// Oracle texts for Dialeto: values join the SQL through Q, parameters keep the colon form, and
// scalar selects read from dual.
class Oracle : public Dialeto {
 public:
  std::string ConsultaFuncao(const std::string& nome) const override {
    // Prefix match on the name as given; Oracle stores unquoted names in upper case, so only an
    // upper-case prefix finds them.
    return "SELECT OBJECT_NAME FROM USER_OBJECTS WHERE OBJECT_NAME LIKE " + Q(nome + "%");
  }
  std::string ConsultaTabela(const std::string& tabela) const override {
    // Only the dictionary side is upper-cased. A table yields one row per column, and any row
    // means it exists.
    return "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = " + Q(tabela);
  }
  std::string ConsultaColuna(const std::string& coluna, const std::string& tabela) const override {
    return "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = " + Q(tabela) +
           " and UPPER(column_name) = " + Q(coluna);
  }

  // The caller binds :_dataOcorrencia as day-first text with a 24-hour clock for to_date, which is
  // why DataComoTexto returns true.
  std::string ParametroData() const override { return "to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss')"; }
  std::string AgoraDoServidor() const override { return "select sysdate as agora from dual"; }
  // Oracle has no statement that releases a savepoint.
  std::string LiberarPonto(const std::string&) const override { return ""; }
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
    // numord goes in unquoted; Validar runs this only after ExigirNumero accepts numord.
    return "select fValidaRegimeEspecial( " + numord + " ) AS RETORNO FROM DUAL";
  }
  std::string ValidarDevolucaoVenda(const std::string& numord) const override {
    return "select fValidaDevolucaoDeVenda( " + numord + " ) AS RETORNO FROM DUAL";
  }
  std::string InserirNotaXml() const override {
    return "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
           "VALUES(SYSDATE,:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)";
  }

  // --- queue processors ----------------------------------------------------------------
  std::string ClausulaFaixa(const std::string& faixa) const override {
    // For numord 12345, substr(numord, -1, 1) gives '5', and the row is kept when faixa lists it.
    return " and substr(numord, -1, 1) in ( " + faixa + ")";
  }
  std::string ChaveTempoFila() const override {
    // Year-first text sorts in time order; a null date becomes '0', which sorts before any year
    // from 1000 on.
    return "coalesce(to_char(dataprocessamentonfe, 'YYYY-MM-DD HH24:MI:SS'), '0')";
  }
  std::string PrimeirasLinhas(const std::string& selecao, int linhas) const override {
    return selecao + " fetch first " + std::to_string(linhas) + " rows only";
  }
  std::string MinutosDesde(const std::string& coluna) const override {
    // Date subtraction gives days, and times 1440 gives minutes: 0.0025 day is 3.6 minutes.
    return "((SYSDATE - " + coluna + ") * (24*60))";
  }
  std::string SelecionarEnviosInterrompidos() const override {
    // State '2' from '1', a zero protocol in either complement table, more than 2 minutes after
    // dataprocessamentonfe, and not the receipt-without-protocol rows that
    // SelecionarRecibosSemProtocolo takes.
    return "select numord, tiponfe from filanfe where situacaonfe = " + Q("2") + " and sitanterior = " + Q("1") +
           " and ( numord in (select numord from complementonfsaida where numeroprotocolo = " + Q("0") +
           ") OR  numord in (select numord from complementonfentra where numeroprotocolo = " + Q("0") +
           ") ) and ((SYSDATE - dataprocessamentonfe) * (24*60)) > 2 and not " + ComReciboSemProtocolo();
  }
  std::string SelecionarRecibosSemProtocolo() const override {
    // States '2' or 'Z' from '1' or '5' with a receipt but no protocol, after more than 3 minutes.
    return "select numord from filanfe where situacaonfe in ( " + Q("2") + ", " + Q("Z") + ") and sitanterior in (" +
           Q("1") + ", " + Q("5") + ") and " + ComReciboSemProtocolo() + " and ((SYSDATE - dataprocessamentonfe) * (24*60)) > 3";
  }
  std::string AtualizarConsultaStatus(const std::string& codigo, const std::string& texto,
                                      const std::string& id) const override {
    return "update consultastatusservicosefaz set dataretorno = sysdate, codigoretorno = " + Q(codigo) +
           ", textoretorno = " + Q(texto) + " where id = " + id;
  }

  // --- e-mail dispatch and correction letters -------------------------------------------
  // The order's contacts are not asked for on Oracle.
  std::string BuscarEmailPedido(const std::string&) const override { return ""; }
  std::string GravarProtocoloCarta(const std::string& protocolo, const std::string& situacao,
                                   const std::string& oid) const override {
    // protocolo is quoted, while situacao and oid go in as written; only rows whose RSITUACAO is
    // still 35912 change.
    return "UPDATE CARTACORRECAO SET PROTOCOLO = " + Q(protocolo) + ", RSITUACAO = " + situacao +
           ", DATAPROTOCOLO = to_date(:_sDataProtocolo,'dd/mm/yyyy hh24:mi:ss') WHERE OID = " + oid +
           " AND RSITUACAO = 35912 ";
  }

  // --- NF-e construction ---------------------------------------------------------------
  std::string ConsultaReferenciasNFe(const std::string& n, const std::string& proprio) const override {
    // Any proprio but complementonfentra makes complementonfentra the other table.
    const std::string outro = proprio == "complementonfentra" ? "complementonfsaida" : "complementonfentra";
    auto juncao = [](const std::string& t) {
      return t == "complementonfentra" ? std::string("numordnfentra") : std::string("numordnfsaida");
    };
    const std::string sel =
        "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF";
    // A non-blank RefNfe joins the document's own table; Nvl turns the null length of a blank into
    // 0, as Oracle holds empty text as NULL.
    std::string s = sel + " from referencianfcomplementar r left join " + proprio + " c on c.numord = r." +
                    juncao(proprio) + " where  Nvl(Length(Trim(r.RefNfe)),0) > 0 and r.numordnfcomplementar = " + n +
                    "\n";
    // A blank RefNfe joins the other complement table.
    s += "UNION " + sel + " from referencianfcomplementar r left join " + outro + " c on c.numord = r." +
         juncao(outro) + " where Nvl(Length(Trim(r.RefNfe)),0) = 0 and r.numordnfcomplementar = " + n + "\n";
    // 'RefECF' references of outgoing document n, joined through numordnfentra; UNION also drops
    // duplicate rows.
    s += "UNION " + sel +
         " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra where "
         "trim(r.RefNfe) = 'RefECF' and r.numordnfsaida = " +
         n;
    return s;
  }

 protected:
  std::string FuncaoNula() const override { return "nvl"; }
  std::string SemBloqueio() const override { return ""; }
  std::string AgoraItemCarta() const override { return "  SYSDATE "; }
  // CODIGO 123 gives 000000000000123; a code over 15 characters keeps only its last 15.
  std::string CodigoComZeros() const override { return "SubStr(" + Q("000000000000000") + "||CODIGO, -15)"; }
  std::string Comprimento() const override { return "LENGTH"; }
  // Oracle reads start position 0 as 1, so this is the first character.
  std::string PrimeiraLetraTpo() const override { return "SUBSTR(S.TPO ,0, 1)"; }
  std::string OrdemCartasCorrecao() const override { return " ORDER BY 6,2"; }
  std::string OrdemCartasEmail() const override { return "ORDER BY 7"; }
  // An empty text is NULL on Oracle: a blank stands for "no identification".
  std::string VazioTransportadora() const override { return Q(" "); }
};

}  // namespace

const Dialeto& DialetoOracle() {
  // Built once on the first call, thread-safe by the language, and shared by every caller.
  static const Oracle d;
  return d;
}

}  // namespace zeb::bd
